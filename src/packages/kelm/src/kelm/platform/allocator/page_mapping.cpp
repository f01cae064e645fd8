/*
 * Maps zeroed memory on a 2 MiB boundary by reserving too much and unmapping both ends, so the
 * returned span is exactly what `unmap_pages` must give back.
 */
#include "kelm/platform/allocator/page_mapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace kelm::platform {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

std::span<std::uint8_t> map_anonymous_pages(std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // `mmap` rejects a length of zero, so an empty request still gets one page.
  const std::size_t length = round_up(bytes == 0 ? 1 : bytes, page);
  // Mapped with a large page to spare, then trimmed to the aligned part.
  const std::size_t reserved = length + kLargePage;
  void* at = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  auto* start = static_cast<std::uint8_t*>(at);
  // With a start at 3 MiB and a length of 1 MiB, 3 to 6 MiB is reserved, 4 to 5 is kept, and 1 MiB
  // is cut from each end.
  auto* aligned = reinterpret_cast<std::uint8_t*>(round_up(reinterpret_cast<std::uintptr_t>(start), kLargePage));
  if (aligned != start) ::munmap(start, static_cast<std::size_t>(aligned - start));
  std::uint8_t* end = aligned + length;
  const auto tail = static_cast<std::size_t>((start + reserved) - end);
  if (tail != 0) ::munmap(end, tail);
  return {aligned, length};
}

void unmap_pages(std::span<std::uint8_t> pages) {
  if (!pages.empty()) ::munmap(pages.data(), pages.size());
}

}  // namespace kelm::platform
