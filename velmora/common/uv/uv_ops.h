// One reusable libuv request per owner, with the rule that makes owners safe to destroy.
//
// A wrapper keeps at most one request of its kind in flight (starting it again while pending is
// a fatal error) and reuses one request object for its whole life. The owner learns the outcome
// through a member function, also when the operation fails at once: then the member runs before
// the start returns, with the pending flag already cleared. A wrapper destroyed while its
// request is pending leaves the request to libuv, which finishes it later without calling
// anybody. Loop thread only.
#pragma once

#include <uv.h>

#include <cstdlib>
#include <type_traits>

#include "common/checks.h"

namespace discord::uv {

// What every request wrapper shares: the owner, its completion member, the one request object
// and the pending flag.
template <typename Owner, typename Request, typename Completion>
class UvRequestBase {
 public:
  UvRequestBase(const UvRequestBase&) = delete;
  UvRequestBase& operator=(const UvRequestBase&) = delete;

  // The member that the next start reports to.
  void SetCompletion(Completion completion) {
    DISCORD_CHECK(completion != nullptr);
    callback_ = completion;
  }
  bool IsPending() const { return isPending_; }

 protected:
  UvRequestBase(Owner* owner, Completion completion) : owner_(owner), callback_(completion) {
    DISCORD_CHECK(callback_ != nullptr);
  }
  // A pending request is left to libuv, whose completion frees it and calls nobody.
  ~UvRequestBase() {
    if (request_ == nullptr) {
      return;
    }
    if (isPending_) {
      request_->data = nullptr;
    } else {
      std::free(request_);
    }
  }

  // Marks the wrapper pending and answers its request object, made at the first start.
  Request* Begin() {
    DISCORD_CHECK(!isPending_);
    isPending_ = true;
    if (request_ == nullptr) {
      request_ = static_cast<Request*>(std::malloc(sizeof(Request)));
      DISCORD_CHECK(request_ != nullptr);
    }
    request_->data = this;
    return request_;
  }

  // The wrapper a finished request reports to, no longer pending; null when the wrapper is gone
  // (the orphaned request is freed then).
  static UvRequestBase* Finished(Request* request) {
    auto* self = static_cast<UvRequestBase*>(request->data);
    if (self == nullptr) {
      std::free(request);
      return nullptr;
    }
    self->isPending_ = false;
    return self;
  }

  template <typename... Args>
  void Deliver(Args... args) {
    (owner_->*callback_)(args...);
  }

  void FailedAtOnce(auto... args) {
    isPending_ = false;
    Deliver(args...);
  }

 private:
  Owner* owner_;
  Completion callback_;
  Request* request_ = nullptr;
  bool isPending_ = false;
};

// Requests of this kind: uv_connect_t (TCP and pipe connects), uv_write_t.
template <typename Owner, typename Request>
class UvRequest : public UvRequestBase<Owner, Request, void (Owner::*)(int status)> {
  using Base = UvRequestBase<Owner, Request, void (Owner::*)(int status)>;

 public:
  using Completion = void (Owner::*)(int status);

  UvRequest(Owner* owner, Completion completion) : Base(owner, completion) {}

  void Connect(uv_tcp_t* tcp,
               const sockaddr* address) requires std::is_same_v<Request, uv_connect_t> {
    Finish(uv_tcp_connect(this->Begin(), tcp, address, &OnCompletionStatic));
  }

  // A pipe connect has no immediate result: its outcome always comes through the callback.
  void PipeConnect(uv_pipe_t* pipe,
                   const char* name) requires std::is_same_v<Request, uv_connect_t> {
    uv_pipe_connect(this->Begin(), pipe, name, &OnCompletionStatic);
  }

  void Write(uv_stream_t* stream, const uv_buf_t* buffers,
             unsigned count) requires std::is_same_v<Request, uv_write_t> {
    Finish(uv_write(this->Begin(), stream, buffers, count, &OnCompletionStatic));
  }

  static void OnCompletionStatic(Request* request, int status) {
    if (auto* self = static_cast<UvRequest*>(Base::Finished(request))) {
      self->Deliver(status);
    }
  }

 private:
  void Finish(int rc) {
    if (rc < 0) {
      this->FailedAtOnce(rc);
    }
  }
};

// Host-name resolution on the loop's worker pool. The owner's member gets the status and the
// address list, which is freed as soon as the member returns: copy what is needed.
template <typename Owner>
class UvGetAddrInfo
    : public UvRequestBase<Owner, uv_getaddrinfo_t, void (Owner::*)(int, addrinfo*)> {
  using Base = UvRequestBase<Owner, uv_getaddrinfo_t, void (Owner::*)(int, addrinfo*)>;

 public:
  using Completion = void (Owner::*)(int status, addrinfo* addresses);

  UvGetAddrInfo(Owner* owner, Completion completion) : Base(owner, completion) {}

  void Start(uv_loop_t* loop, const char* host, const char* service,
             const addrinfo* hints = nullptr) {
    const int rc =
        uv_getaddrinfo(loop, this->Begin(), &GetAddrInfoCompletionCallback, host, service, hints);
    if (rc < 0) {
      this->FailedAtOnce(rc, static_cast<addrinfo*>(nullptr));
    }
  }

  static void GetAddrInfoCompletionCallback(uv_getaddrinfo_t* request, int status,
                                            addrinfo* addresses) {
    if (auto* self = static_cast<UvGetAddrInfo*>(Base::Finished(request))) {
      self->Deliver(status, addresses);
    }
    uv_freeaddrinfo(addresses);
  }
};

}  // namespace discord::uv
