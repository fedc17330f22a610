// A private folder in the temporary folder (TMPDIR, else /tmp), removed with everything in it when
// the object goes. Its own name is short on purpose: Unix socket paths longer than 107 bytes are
// cut by the system.
#pragma once

#include <string>

namespace velmora_fakes {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Sets or unsets one environment variable for the life of the object, then restores it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const char* value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  bool hadValue_ = false;
  std::string oldValue_;
};

}  // namespace velmora_fakes
