// Turns a library callback into a queued call of the caller's C callback.
//
//   CallbackAdapter<Discord_ClientResult*, uint64_t> adapter(callback, holder);
//   client.SendUserMessage(id, text, adapter);  // the library later calls adapter(result, id)
//
// Each call copies its arguments into one heap record (a result into a new result object, a
// text into a fresh Discord_Alloc buffer) and queues a trampoline that calls the C callback
// with the record's fields and the user data last, then frees the record. What the callback
// receives is then the receiver's: it drops the result and frees the texts. The result pointer
// points into the record and is valid during the call only. A record dropped unrun (reset,
// exit) releases its result and wipes its texts. In free-threaded mode the C callback is
// called at once on the calling thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "common/client_result.h"
#include "public/c_interop.h"
#include "public/pending_callbacks.h"

namespace discord::cvelmora {

// How one argument of a C callback is kept in its record until delivery.
template <typename C>
struct CallbackSlot {
  using Stored = C;
  template <typename L>
  static Stored Make(L&& value) {
    return static_cast<C>(value);
  }
  static C Pass(Stored& stored) { return stored; }
  static void Release(Stored&) {}
};

template <>
struct CallbackSlot<Discord_ClientResult*> {
  using Stored = Discord_ClientResult;
  static Stored Make(ClientResult result) { return Stored{new ClientResult(std::move(result))}; }
  static Discord_ClientResult* Pass(Stored& stored) { return &stored; }
  static void Release(Stored& stored) { delete static_cast<ClientResult*>(stored.opaque); }
};

template <>
struct CallbackSlot<Discord_String> {
  using Stored = Discord_String;
  static Stored Make(std::string_view text) { return NewCString(text); }
  static Discord_String Pass(Stored& stored) { return stored; }
  static void Release(Stored& stored) { FreeCString(stored); }
};

template <typename... CArgs>
class CallbackAdapter {
 public:
  using CCallback = void (*)(CArgs..., void* userData);

  CallbackAdapter(CCallback callback, UserDataHolder holder)
      : callback_(callback), holder_(std::move(holder)) {}

  template <typename... LibArgs>
  void operator()(LibArgs&&... args) const noexcept {
    static_assert(sizeof...(LibArgs) == sizeof...(CArgs));
    try {
      auto record = std::make_unique<Record>(
          Record{{CallbackSlot<CArgs>::Make(std::forward<LibArgs>(args))...},
                 holder_.UserData(),
                 callback_});
      if (IsFreeThreaded()) {
        Deliver(record.release());
        return;
      }
      PostAsyncCallback(&Deliver, record.release(), holder_, &Discard);
    } catch (...) {
      ReportCaught("a callback adapter");
    }
  }

 private:
  struct Record {
    std::tuple<typename CallbackSlot<CArgs>::Stored...> fields;
    void* userData;
    CCallback callback;
  };

  static void Deliver(void* data) noexcept {
    std::unique_ptr<Record> record(static_cast<Record*>(data));
    try {
      std::apply(
          [&record](auto&... fields) {
            record->callback(CallbackSlot<CArgs>::Pass(fields)..., record->userData);
          },
          record->fields);
    } catch (...) {
      ReportCaught("a callback trampoline");
    }
  }

  static void Discard(void* data) noexcept {
    std::unique_ptr<Record> record(static_cast<Record*>(data));
    std::apply([](auto&... fields) { (CallbackSlot<CArgs>::Release(fields), ...); },
               record->fields);
  }

  CCallback callback_;
  UserDataHolder holder_;
};

}  // namespace discord::cvelmora
