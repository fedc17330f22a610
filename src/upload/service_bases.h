#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "upload/upload_service.h"

namespace upload {

// Replacement addresses of the upload services, given as https://host[:port] bases on a command
// line. Only tests and automation use them: the command driver, and the program started for
// automation.
struct ServiceBases {
  // The flags and what they take, for usage texts.
  static std::string usage();
  // Whether `name` is one of the flags.
  static bool is_flag(std::string_view name);

  // Records `base` for the flag `name`; the failure text names the flag and the refused base.
  tl::expected<void, std::string> set(std::string_view name, std::string_view base);
  bool empty() const;

  // `hosts` with the recorded replacements. A Tolvane Drop base alone stands for its share
  // links and object storage as well.
  UploadService::Hosts apply(UploadService::Hosts hosts = {}) const;

  // Hosts ("host[:port]") read from the bases.
  std::optional<std::string> tolvane;  // its API, and by default the two below
  std::optional<std::string> tolvane_share;
  std::optional<std::string> tolvane_storage;
  std::optional<std::string> gofile_upload;
  std::optional<std::string> gofile_api;
  std::optional<std::string> gofile_share;
};

}  // namespace upload
