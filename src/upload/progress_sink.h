#pragma once

#include <functional>
#include <memory>

#include "app/app_handle.h"
#include "models/upload.h"

namespace upload {

// Where an upload reports its progress. Copies share one callable; it may be called from any
// thread (the thread that sends a body reports its chunks), once per record, never throttled.
// A default-made sink drops every record.
class ProgressSink {
 public:
  using Callback = std::function<void(models::UploadProgress)>;

  ProgressSink() = default;
  explicit ProgressSink(Callback callback)
      : callback_(std::make_shared<const Callback>(std::move(callback))) {}

  // Emits each record as "upload-progress" to every window. A failed delivery is ignored and
  // the upload goes on.
  static ProgressSink for_app(app::AppHandlePtr app);

  void operator()(models::UploadProgress progress) const {
    if (callback_ && *callback_) (*callback_)(std::move(progress));
  }

 private:
  std::shared_ptr<const Callback> callback_;
};

}  // namespace upload
