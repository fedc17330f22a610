#pragma once

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands_e2e/driver_process.h"
#include "support/test_pki.h"

namespace commands_e2e {

// A fresh user for every test: private data and cache folders (the driver's XDG_DATA_HOME and
// XDG_CACHE_HOME), a folder for the test's own files, and trust in the test CA.
class E2eTest : public ::testing::Test {
 protected:
  E2eTest()
      : root_(std::filesystem::temp_directory_path() /
              ("parvela-e2e-" + std::to_string(::getpid()) + "-" +
               std::to_string(std::random_device{}()))) {
    for (auto folder : {"data", "cache", "files"})
      std::filesystem::create_directories(root_ / folder);
  }
  // Whatever the test did, every line the driver wrote must be one whole JSON object: answers and
  // events never interleave.
  void TearDown() override {
    if (!driver_) return;
    for (const auto& line : driver_->raw_lines()) {
      auto parsed = nlohmann::json::parse(line, nullptr, false);
      EXPECT_TRUE(parsed.is_object()) << line;
    }
  }
  ~E2eTest() override {
    driver_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Starts the driver with `arguments` (memory credentials unless the test passes its own
  // choice) and returns it; it stays up until the test ends or finish() is called.
  DriverProcess& start(std::vector<std::string> arguments = {"--memory-credentials"}) {
    arguments.insert(arguments.begin(), PARVELA_COMMANDS_DRIVER);
    driver_ = std::make_unique<DriverProcess>(
        std::move(arguments),
        std::map<std::string, std::string>{
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CACHE_HOME", (root_ / "cache").string()},
            {"SSL_CERT_FILE", test_support::TestPki::get().ca_certificate().string()}});
    return *driver_;
  }

  std::filesystem::path database_path() const {
    return root_ / "data" / "com.tolvane.parvela" / "parvela.sqlite3";
  }
  std::filesystem::path drafts_folder() const {
    return root_ / "cache" / "com.tolvane.parvela" / "drafts";
  }
  // A file of the test's own (outside the application's folders).
  std::filesystem::path write_file(const std::string& relative, const std::string& content);

  std::filesystem::path root_;
  std::unique_ptr<DriverProcess> driver_;
};

}  // namespace commands_e2e
