#pragma once
// Large buffers held as private mappings of their own rather than taken from the heap: their
// pages go back to the system whole when freed, and nothing else lives in them, so a buffer
// whose bytes also lie in a file can later have its pages replaced by the file's
// (`fs::map_file_over`).

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelm::platform {

// At least `bytes` of fresh zeroed memory, starting on a 2 MiB boundary so that it can be backed
// by large pages; throws std::bad_alloc when the system has no room. The span covers the whole
// mapping (`bytes` rounded up to whole pages).
std::span<std::uint8_t> map_anonymous_pages(std::size_t bytes);

// Returns a mapping that `map_anonymous_pages` gave.
void unmap_pages(std::span<std::uint8_t> pages);

}  // namespace kelm::platform
