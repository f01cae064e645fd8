/*
 * Compresses and inflates whole buffers in one call each, borrowing a libdeflate object that the
 * calling thread keeps until it exits, so threads share no state and need no lock.
 */
#include "kelm/platform/gzip/small_deflate.h"

#include <libdeflate.h>

#include <memory>
#include <new>

namespace kelm::platform::gzip {
namespace {

struct FreeSmallCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct FreeSmallDecompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Keeps one compressor per thread, for the last level asked for: levels 6, 6, 9 allocate twice,
// while alternating levels allocate on every call. The thread owns the result, and a call with
// another level frees it.
libdeflate_compressor* compressor(int level) {
  thread_local int made_for = 0;
  thread_local std::unique_ptr<libdeflate_compressor, FreeSmallCompressor> kept;
  if (!kept || made_for != level) {
    kept.reset(libdeflate_alloc_compressor(level));
    if (!kept) throw std::bad_alloc();
    made_for = level;
  }
  return kept.get();
}

libdeflate_decompressor* decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, FreeSmallDecompressor> kept(libdeflate_alloc_decompressor());
  if (!kept) throw std::bad_alloc();
  return kept.get();
}

}  // namespace

std::vector<std::uint8_t> deflate_small(std::span<const std::uint8_t> input, int level) {
  libdeflate_compressor* c = compressor(level);
  // Sized to the worst case, so the compressor cannot run out of room and return 0.
  std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(c, input.size()));
  out.resize(libdeflate_deflate_compress(c, input.data(), input.size(), out.data(), out.size()));
  out.shrink_to_fit();
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> inflate_small(std::span<const std::uint8_t> input, std::size_t size) {
  std::vector<std::uint8_t> out(size);
  // With a null actual-size pointer, libdeflate also fails on output shorter than `size`, not just
  // on longer output.
  if (libdeflate_deflate_decompress(decompressor(), input.data(), input.size(), out.data(), out.size(), nullptr) !=
      LIBDEFLATE_SUCCESS)
    return std::unexpected(std::string("deflate data does not inflate to its recorded size"));
  return out;
}

}  // namespace kelm::platform::gzip
