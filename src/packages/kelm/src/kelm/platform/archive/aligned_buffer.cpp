/*
 * A growable byte buffer with aligned storage: `append` grows through `resize`, which grows
 * through `reserve`, the one place that reallocates.
 */
#include "kelm/platform/archive/aligned_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kelm::platform::archive {

AlignedBuffer::AlignedBuffer(std::span<const std::uint8_t> bytes) { append(bytes); }

void AlignedBuffer::Free::operator()(std::uint8_t* p) const { std::free(p); }

void AlignedBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // `aligned_alloc` expects a size that is a multiple of the alignment.
  const std::size_t rounded = (capacity + kAlignment - 1) / kAlignment * kAlignment;
  auto* fresh = static_cast<std::uint8_t*>(std::aligned_alloc(kAlignment, rounded));
  if (fresh == nullptr) throw std::bad_alloc();
  if (size_ != 0) std::memcpy(fresh, data_.get(), size_);
  data_.reset(fresh);
  capacity_ = rounded;
}

void AlignedBuffer::resize(std::size_t size) {
  // At least doubling keeps many small appends from copying the contents each time.
  if (size > capacity_) reserve(std::max(size, capacity_ * 2));
  if (size > size_) std::memset(data_.get() + size_, 0, size - size_);
  size_ = size;
}

void AlignedBuffer::append(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  // Kept because `resize` advances `size_`, and the new bytes belong at the former end.
  const std::size_t old = size_;
  resize(size_ + bytes.size());
  std::memcpy(data_.get() + old, bytes.data(), bytes.size());
}

}  // namespace kelm::platform::archive
