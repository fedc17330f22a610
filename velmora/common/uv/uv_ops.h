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

// Requests of this kind: uv_connect_t (TCP and pipe connects), uv_write_t.
template <typename Owner, typename Request>
class UvRequest {
 public:
  using Completion = void (Owner::*)(int status);

  UvRequest(Owner* owner, Completion completion) : owner_(owner), callback_(completion) {
    DISCORD_CHECK(callback_ != nullptr);
  }
  ~UvRequest() { Abandon(request_, isPending_); }
  UvRequest(const UvRequest&) = delete;
  UvRequest& operator=(const UvRequest&) = delete;

  // The member that the next start reports to.
  void SetCompletion(Completion completion) {
    DISCORD_CHECK(completion != nullptr);
    callback_ = completion;
  }
  bool IsPending() const { return isPending_; }

  void Connect(uv_tcp_t* tcp,
               const sockaddr* address) requires std::is_same_v<Request, uv_connect_t> {
    Finish(uv_tcp_connect(Begin(), tcp, address, &OnCompletionStatic));
  }

  // A pipe connect has no immediate result: its outcome always comes through the callback.
  void PipeConnect(uv_pipe_t* pipe,
                   const char* name) requires std::is_same_v<Request, uv_connect_t> {
    uv_pipe_connect(Begin(), pipe, name, &OnCompletionStatic);
  }

  void Write(uv_stream_t* stream, const uv_buf_t* buffers,
             unsigned count) requires std::is_same_v<Request, uv_write_t> {
    Finish(uv_write(Begin(), stream, buffers, count, &OnCompletionStatic));
  }

  static void OnCompletionStatic(Request* request, int status) {
    auto* self = static_cast<UvRequest*>(request->data);
    if (self == nullptr) {
      std::free(request);
      return;
    }
    self->isPending_ = false;
    (self->owner_->*self->callback_)(status);
  }

 private:
  static void Abandon(Request* request, bool pending) {
    if (request == nullptr) {
      return;
    }
    if (pending) {
      request->data = nullptr;
    } else {
      std::free(request);
    }
  }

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

  void Finish(int rc) {
    if (rc < 0) {
      isPending_ = false;
      (owner_->*callback_)(rc);
    }
  }

  Owner* owner_;
  Completion callback_;
  Request* request_ = nullptr;
  bool isPending_ = false;
};

// Host-name resolution on the loop's worker pool. The owner's member gets the status and the
// address list, which is freed as soon as the member returns: copy what is needed.
template <typename Owner>
class UvGetAddrInfo {
 public:
  using Completion = void (Owner::*)(int status, addrinfo* addresses);

  UvGetAddrInfo(Owner* owner, Completion completion) : owner_(owner), callback_(completion) {
    DISCORD_CHECK(callback_ != nullptr);
  }
  ~UvGetAddrInfo() {
    if (request_ == nullptr) {
      return;
    }
    if (isPending_) {
      request_->data = nullptr;
    } else {
      std::free(request_);
    }
  }
  UvGetAddrInfo(const UvGetAddrInfo&) = delete;
  UvGetAddrInfo& operator=(const UvGetAddrInfo&) = delete;

  void SetCompletion(Completion completion) {
    DISCORD_CHECK(completion != nullptr);
    callback_ = completion;
  }
  bool IsPending() const { return isPending_; }

  void Start(uv_loop_t* loop, const char* host, const char* service,
             const addrinfo* hints = nullptr) {
    DISCORD_CHECK(!isPending_);
    isPending_ = true;
    if (request_ == nullptr) {
      request_ = static_cast<uv_getaddrinfo_t*>(std::malloc(sizeof(uv_getaddrinfo_t)));
      DISCORD_CHECK(request_ != nullptr);
    }
    request_->data = this;
    const int rc =
        uv_getaddrinfo(loop, request_, &GetAddrInfoCompletionCallback, host, service, hints);
    if (rc < 0) {
      isPending_ = false;
      (owner_->*callback_)(rc, nullptr);
    }
  }

  static void GetAddrInfoCompletionCallback(uv_getaddrinfo_t* request, int status,
                                            addrinfo* addresses) {
    auto* self = static_cast<UvGetAddrInfo*>(request->data);
    if (self == nullptr) {
      std::free(request);
    } else {
      self->isPending_ = false;
      (self->owner_->*self->callback_)(status, addresses);
    }
    uv_freeaddrinfo(addresses);
  }

 private:
  Owner* owner_;
  Completion callback_;
  uv_getaddrinfo_t* request_ = nullptr;
  bool isPending_ = false;
};

}  // namespace discord::uv
