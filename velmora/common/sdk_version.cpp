/*
 * The dotted version is built from the header's constants and BuildNumber(), while the watermark
 * spells it out, so a version change touches both.
 */
#include "common/sdk_version.h"

namespace discord {

uint32_t SdkVersion::BuildNumber() { return 17380; }

std::string SdkVersion::VersionString() {
  return std::to_string(kMajor) + "." + std::to_string(kMinor) + "." +
         std::to_string(BuildNumber());
}

const char* SdkVersion::BinaryWatermark() {
  return "Velmora Embedded SDK commit 299a8fbe2160195483c326c65ee493830c636d5f version 1.9.17380";
}

}  // namespace discord
