#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "models/file_identity.h"
#include "models/upload.h"

namespace upload {

// Shortest and longest link lifetimes the services accept, in seconds.
inline constexpr std::uint64_t kMinLifetimeSeconds = 3600;
inline constexpr std::uint64_t kMaxLifetimeSeconds = 604800;

// `seconds` raised to kMinLifetimeSeconds or lowered to kMaxLifetimeSeconds.
std::uint64_t clamp_lifetime(std::uint64_t seconds);

// Everything one upload needs. The GoFile client reads the job id, path, file name, content
// type and size; title, description and lifetime serve the Tolvane Drop client.
struct UploadInput {
  std::string job_id;  // UUID; the jobId of every progress record
  std::filesystem::path path;
  std::string file_name;
  std::string content_type;
  std::string title;
  std::string description;
  std::uint64_t size = 0;  // the body is exactly this long: a file that changed is not sent
  std::optional<models::FileIdentity> identity;          // when set, `path` must still be this file
  std::uint64_t lifetime_seconds = kMinLifetimeSeconds;  // already clamped by the caller
};

// A successful upload, whichever service took it.
struct UploadOutcome {
  std::string remote_id;
  std::string share_url;
  std::string mime_type;
  std::optional<std::string> credential_scope;  // GoFile: "gofile-fallback"
  std::optional<std::string> object_key;        // GoFile: the download code
  std::optional<std::string> expires_at;        // as the service wrote it; none for GoFile
  std::uint64_t size = 0;
  bool fallback_used = false;
  models::UploadServiceKind service = models::UploadServiceKind::tolvane;

  friend bool operator==(const UploadOutcome&, const UploadOutcome&) = default;
};

}  // namespace upload
