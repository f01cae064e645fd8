#pragma once
// Whole-buffer gzip (one RFC 1952 member): written in parallel pieces (parallel_deflate.h),
// inflated by libdeflate. The header is fixed: no file name, comment or extra field,
// modification time 0, operating system 0xFF ("unknown"), so equal input gives equal bytes on
// every machine.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelm::platform::gzip {

using ByteView = std::span<const std::uint8_t>;

// Uninitialised bytes whose start is 16-byte aligned, so zero-copy records can be read in place.
// From `kOwnMappingBytes` on, the bytes are a private mapping of their own (platform/allocator/
// page_mapping.h), which a file holding the same bytes may later back instead.
class AlignedBytes {
 public:
  static constexpr std::size_t kOwnMappingBytes = std::size_t{1} << 20;

  AlignedBytes() = default;
  explicit AlignedBytes(std::size_t capacity);
  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  void set_size(std::size_t n);
  ByteView view() const { return {data_.get(), size_}; }
  bool own_mapping() const { return data_.get_deleter().mapped_bytes != 0; }

 private:
  struct Free {
    std::size_t mapped_bytes;  // the length of an own mapping, else 0 (value-initialised)
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t[], Free> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// One gzip member at `level` (1..9; 6 is the usual default).
std::expected<std::vector<std::uint8_t>, std::string> gzip_compress(ByteView input, int level);

struct InflatedMember {
  AlignedBytes bytes;
  std::size_t input_used = 0;  // the member's own length; what follows it is not examined
};
struct InflateError {
  bool past_limit = false;  // the member inflates to more than the limit
  std::string message;
};

// The content of the first gzip member of `input`, as below, with the member's length.
std::expected<InflatedMember, InflateError> gzip_inflate_member(ByteView input, std::uint64_t size_hint,
                                                               std::uint64_t limit);

// The content of the first gzip member of `input`; bytes after it are not examined. The output
// starts at `size_hint` bytes (capped at `limit` and at what the input can inflate to) and grows
// by doubling up to `limit`; a member that inflates to more than `limit` bytes is refused.
std::expected<AlignedBytes, std::string> gzip_decompress(ByteView input, std::uint64_t size_hint,
                                                         std::uint64_t limit);

}  // namespace kelm::platform::gzip
