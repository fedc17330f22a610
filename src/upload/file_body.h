#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "upload/https_client.h"

namespace upload {

// The prepared file as a request body, read through its descriptor straight into the sender's
// buffer (one system call per buffer) and then shown to `on_chunk` (hashing, counting,
// progress) in pieces of at most http::kChunkBytes, in order, before it goes out. Only regular
// files are accepted, so a FIFO or device cannot stall an upload.
class FileBody final : public http::BodySource {
 public:
  using ChunkStep = std::function<void(std::string_view chunk)>;

  // Fails with the system's text (or "not a regular file").
  static tl::expected<std::unique_ptr<FileBody>, std::string> open(
      const std::filesystem::path& path, ChunkStep on_chunk);
  ~FileBody() override;
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;

  tl::expected<std::size_t, std::string> read(std::span<char> out) override;

 private:
  FileBody(int fd, ChunkStep on_chunk) : fd_(fd), on_chunk_(std::move(on_chunk)) {}

  int fd_;
  ChunkStep on_chunk_;
};

}  // namespace upload
