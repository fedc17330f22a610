// An owned byte buffer, passed on by moving (binary WebSocket messages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace discord {

struct OwnedData {
  // A copy of `size` bytes at `bytes`.
  OwnedData(const uint8_t* bytes, size_t count)
      : data(std::make_unique_for_overwrite<uint8_t[]>(count)), size(count) {
    if (count > 0) {
      std::memcpy(data.get(), bytes, count);
    }
  }
  // `count` zero bytes.
  explicit OwnedData(size_t count) : data(std::make_unique<uint8_t[]>(count)), size(count) {}

  OwnedData(OwnedData&&) noexcept = default;
  OwnedData& operator=(OwnedData&&) noexcept = default;

  std::unique_ptr<uint8_t[]> data;
  size_t size;
};

}  // namespace discord
