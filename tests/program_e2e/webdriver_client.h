#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace program_e2e {

// A small W3C WebDriver client over HTTP to a driver on 127.0.0.1. Every call has a time limit.
class WebDriverClient {
 public:
  explicit WebDriverClient(int port) : port_(port) {}

  // True once the driver answers /status as ready, polling until `limit`.
  bool wait_ready(std::chrono::milliseconds limit);

  // Opens a session on `binary` started with `args`.
  tl::expected<void, std::string> new_session(const std::string& binary,
                                              const std::vector<std::string>& args);
  void delete_session();

  tl::expected<std::vector<std::string>, std::string> window_handles();
  tl::expected<void, std::string> switch_to(const std::string& handle);
  // Runs `script` as an asynchronous script: its last argument is the callback that ends it.
  tl::expected<nlohmann::json, std::string> execute_async(const std::string& script);
  tl::expected<nlohmann::json, std::string> execute(const std::string& script);
  // The current window's screenshot as PNG bytes.
  tl::expected<std::string, std::string> screenshot();

 private:
  tl::expected<nlohmann::json, std::string> request(const std::string& method,
                                                    const std::string& path,
                                                    const std::optional<nlohmann::json>& body,
                                                    long timeout_seconds = 30);

  int port_;
  std::string session_;
};

}  // namespace program_e2e
