#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "models/file_identity.h"
#include "upload/https_client.h"

namespace upload {

// Internal cause of FILE_READ_ERROR when the file on disk is no longer the one the draft
// recorded: another file or a link in its place, or a file that grew or shrank.
inline constexpr std::string_view kFileChangedText = "the file changed since it was added";

// The prepared file as a request body of exactly `size` bytes, read through its descriptor
// straight into the sender's buffer (one system call per buffer) and then shown to `on_chunk`
// (hashing, counting, progress) in pieces of at most http::kChunkBytes, in order, before it goes
// out.
//
// The path is opened without following a link and must name a regular file (so a FIFO or device
// cannot stall an upload) of `size` bytes and, when `identity` is given, that very file. While
// streaming, a file that ends early, or that still has bytes after the last one, fails the read
// before the last piece goes out, so a changed file never reaches a server whole; changed() then
// tells the caller why the transfer failed.
class FileBody final : public http::BodySource {
 public:
  using ChunkStep = std::function<void(std::string_view chunk)>;

  // Fails with kFileChangedText, "not a regular file" or the system's text.
  static tl::expected<std::unique_ptr<FileBody>, std::string> open(
      const std::filesystem::path& path, std::uint64_t size,
      const std::optional<models::FileIdentity>& identity, ChunkStep on_chunk);
  ~FileBody() override;
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;

  tl::expected<std::size_t, std::string> read(std::span<char> out) override;

  // True once a read found that the file no longer has the length it was opened with.
  bool changed() const { return changed_; }

 private:
  FileBody(int fd, std::uint64_t size, ChunkStep on_chunk)
      : fd_(fd), size_(size), on_chunk_(std::move(on_chunk)) {}

  tl::expected<std::size_t, std::string> changed_failure();

  int fd_;
  std::uint64_t size_;
  std::uint64_t sent_ = 0;
  bool changed_ = false;
  ChunkStep on_chunk_;
};

}  // namespace upload
