#include "upload/progress_sink.h"

namespace upload {

ProgressSink ProgressSink::for_app(app::AppHandlePtr app) {
  return ProgressSink([app = std::move(app)](models::UploadProgress progress) {
    try {
      app->emit("upload-progress", models::to_json_text(progress));
    } catch (...) {
      // Progress is best effort: losing a record must never end the upload.
    }
  });
}

}  // namespace upload
