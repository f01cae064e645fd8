#include "kelm/platform/gzip/gzip.h"

#include <fmt/format.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "kelm/platform/allocator/page_mapping.h"
#include "kelm/platform/allocator/prefault.h"
#include "kelm/platform/gzip/parallel_deflate.h"
#include "kelm/util/assert.h"

namespace kelm::platform::gzip {

namespace {

constexpr std::size_t kAlignment = 16;
// Level-1 archives inflate to about four times their size, more compressible data to more.
constexpr std::uint64_t kPrefaultRatio = 16;

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

const char* result_text(libdeflate_result r) {
  switch (r) {
    case LIBDEFLATE_BAD_DATA:
      return "invalid gzip data";
    case LIBDEFLATE_SHORT_OUTPUT:
      return "gzip data ended early";
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return "gzip data inflates past its limit";
    default:
      return "gzip decompression failed";
  }
}

}  // namespace

AlignedBytes::AlignedBytes(std::size_t capacity) : capacity_(capacity) {
  if (capacity >= kOwnMappingBytes) {
    const std::span<std::uint8_t> pages = platform::map_anonymous_pages(capacity);
    data_ = std::unique_ptr<std::uint8_t[], Free>(pages.data(), Free{pages.size()});
    return;
  }
  // Rounded up so aligned_alloc's size rule holds; at least one block so data() is never null.
  const std::size_t rounded = std::max<std::size_t>(kAlignment, (capacity + kAlignment - 1) / kAlignment * kAlignment);
  auto* p = static_cast<std::uint8_t*>(std::aligned_alloc(kAlignment, rounded));
  if (p == nullptr) throw std::bad_alloc();
  data_.reset(p);
}

void AlignedBytes::set_size(std::size_t n) {
  KELM_ASSERT(n <= capacity_, "an aligned buffer's size stays within its capacity");
  size_ = n;
}

void AlignedBytes::Free::operator()(std::uint8_t* p) const {
  if (mapped_bytes != 0) platform::unmap_pages({p, mapped_bytes});
  else std::free(p);
}

std::expected<std::vector<std::uint8_t>, std::string> gzip_compress(ByteView input, int level) {
  if (level < 1 || level > 9) return std::unexpected(fmt::format("cannot create a gzip compressor at level {}", level));
  return deflate_member(input, GzipMemberOptions{.level = level, .os = 0xFF});
}

std::expected<InflatedMember, InflateError> gzip_inflate_member(ByteView input, std::uint64_t size_hint,
                                                               std::uint64_t limit) {
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(libdeflate_alloc_decompressor());
  if (!d) return std::unexpected(InflateError{false, "cannot create a gzip decompressor"});
  // A claimed size is believed only as far as deflate's best ratio (about 1032:1) allows, so a
  // damaged or hostile hint never reserves more than the input can fill.
  const std::uint64_t reachable = static_cast<std::uint64_t>(input.size()) * 1032 + 1024;
  std::uint64_t capacity = std::min({size_hint, limit, reachable});
  for (;;) {
    AlignedBytes out(static_cast<std::size_t>(capacity));
    // The output's pages are faulted in on every core before the single-threaded inflate fills
    // them; only as far as the input plausibly reaches, so a lying hint commits nothing extra.
    platform::prefault(out.data(), static_cast<std::size_t>(std::min<std::uint64_t>(capacity, input.size() * kPrefaultRatio)));
    std::size_t in_used = 0;
    std::size_t out_used = 0;
    const libdeflate_result r = libdeflate_gzip_decompress_ex(d.get(), input.data(), input.size(), out.data(),
                                                              out.capacity(), &in_used, &out_used);
    if (r == LIBDEFLATE_SUCCESS) {
      out.set_size(out_used);
      return InflatedMember{std::move(out), in_used};
    }
    if (r != LIBDEFLATE_INSUFFICIENT_SPACE || capacity >= limit) {
      return std::unexpected(InflateError{r == LIBDEFLATE_INSUFFICIENT_SPACE, result_text(r)});
    }
    capacity = std::min(limit, std::max<std::uint64_t>(capacity * 2, 64 * 1024));
  }
}

std::expected<AlignedBytes, std::string> gzip_decompress(ByteView input, std::uint64_t size_hint,
                                                         std::uint64_t limit) {
  auto inflated = gzip_inflate_member(input, size_hint, limit);
  if (!inflated) return std::unexpected(std::move(inflated.error().message));
  return std::move(inflated->bytes);
}

}  // namespace kelm::platform::gzip
