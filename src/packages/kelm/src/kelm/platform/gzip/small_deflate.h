#pragma once
// Raw deflate of small buffers held in memory (no gzip header, no check sum), for many pieces
// compressed and inflated side by side on the thread pool: libdeflate, with one compressor and
// one decompressor per thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace kelm::platform::gzip {

// `level` from 1 (fastest) to 12.
std::vector<std::uint8_t> deflate_small(std::span<const std::uint8_t> input, int level);

// The `size` bytes that `deflate_small` compressed; an error text for data that does not inflate
// to exactly that many bytes.
std::expected<std::vector<std::uint8_t>, std::string> inflate_small(std::span<const std::uint8_t> input, std::size_t size);

}  // namespace kelm::platform::gzip
