// The library's log lines of warning severity and above, collected while the object lives
// (error lines are all that the transport's failures write).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "websocket/sdk_logger.h"

namespace velmora_fakes {

class LogCapture {
 public:
  LogCapture()
      : sink_(
            [this](const std::string& line, discord::LoggingSeverity) {
              std::lock_guard lock(mutex_);
              lines_.push_back(line);
            },
            discord::LoggingSeverity::Warning) {}

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  discord::CallbackLogSink sink_;
};

}  // namespace velmora_fakes
