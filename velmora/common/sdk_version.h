// The library's version, as the user agent, the super properties and the log banner carry it.
#pragma once

#include <cstdint>
#include <string>

namespace discord {

struct SdkVersion {
  static constexpr uint32_t kMajor = 1;
  static constexpr uint32_t kMinor = 9;

  static uint32_t BuildNumber();         // 17380
  static std::string VersionString();    // "1.9.17380"
  static const char* BinaryWatermark();  // fixed 86-character banner: library, commit, version
};

}  // namespace discord
