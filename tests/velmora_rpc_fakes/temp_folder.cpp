/*
 * Ties a temporary folder and an environment variable to the lifetime of an object. The
 * environment belongs to the whole process, so nested changes to one variable must be undone in
 * reverse order.
 */
#include "velmora_rpc_fakes/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace velmora_fakes {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vrpc.XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing a filesystem error out of the
  // destructor.
  std::filesystem::remove_all(path_, ignored);
}

ScopedEnvironment::ScopedEnvironment(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    // Tells a variable that was unset from one that was empty.
    hadValue_ = true;
    oldValue_ = old;
  }
  if (value != nullptr) {
    setenv(name_.c_str(), value, 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  if (hadValue_) {
    setenv(name_.c_str(), oldValue_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace velmora_fakes
