#pragma once
// A growable byte buffer whose start is 16-byte aligned, as in-place archive reads need.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kelm::platform::archive {

class AlignedBuffer {
 public:
  static constexpr std::size_t kAlignment = 16;

  AlignedBuffer() = default;
  explicit AlignedBuffer(std::span<const std::uint8_t> bytes);

  // Makes room for at least `capacity` bytes, keeping the content.
  void reserve(std::size_t capacity);
  // Sets the size; new bytes are zero.
  void resize(std::size_t size);
  void append(std::span<const std::uint8_t> bytes);

  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kelm::platform::archive
