#include "kelm/game/eu4/script/parser/compact_text.h"

#include <limits>

#include "kelm/game/eu4/script/parser/tree_arena.h"
#include "kelm/util/assert.h"

namespace kelm::game::eu4::script::parser {

namespace {

// A heap text of this size or more keeps its size in front of its bytes, since the three size
// bytes of the object cannot hold it; shorter ones (nearly all) are stored without it.
constexpr std::uint32_t kSizeInBuffer = 0xFFFFFF;
constexpr std::size_t kSizePrefix = sizeof(std::uint64_t);

}  // namespace

std::string_view CompactText::heap_view() const {
  const char* buffer = heap_buffer();
  std::uint32_t size = 0;
  std::memcpy(&size, raw_ + sizeof buffer, 3);
  if (size != kSizeInBuffer) return std::string_view(buffer, size);
  std::uint64_t long_size;
  std::memcpy(&long_size, buffer, sizeof long_size);
  return std::string_view(buffer + kSizePrefix, long_size);
}

std::size_t CompactText::heap_bytes() const {
  if (!is_heap() || (meta() & kArenaMark) != 0) return 0;
  const std::size_t n = heap_view().size();
  return n >= kSizeInBuffer ? n + kSizePrefix : n;
}

// Texts reach a tree only from parsed text, which is refused from 4 GiB on.
void CompactText::assign_heap(std::string_view text, unsigned tag) {
  const unsigned tag_bits = (tag << kTagShift) & kTagMask;
  KELM_ASSERT(text.size() <= std::numeric_limits<std::uint32_t>::max(), "a tree text is smaller than 4 GiB");
  const bool size_in_buffer = text.size() >= kSizeInBuffer;
  if (TreeArena* arena = building_arena(); arena != nullptr && !size_in_buffer) {
    const char* stored = arena->store_text(text);
    const auto size_field = static_cast<std::uint32_t>(text.size());
    std::memcpy(raw_, &stored, sizeof stored);
    std::memcpy(raw_ + sizeof stored, &size_field, 3);
    raw_[kMetaByte] = static_cast<unsigned char>(kHeapMark | kArenaMark | tag_bits);
    return;
  }
  char* buffer = new char[text.size() + (size_in_buffer ? kSizePrefix : 0)];
  std::uint32_t size_field = static_cast<std::uint32_t>(text.size());
  if (size_in_buffer) {
    const std::uint64_t long_size = text.size();
    std::memcpy(buffer, &long_size, sizeof long_size);
    std::memcpy(buffer + kSizePrefix, text.data(), text.size());
    size_field = kSizeInBuffer;
  } else {
    std::memcpy(buffer, text.data(), text.size());
  }
  std::memcpy(raw_, &buffer, sizeof buffer);
  std::memcpy(raw_ + sizeof buffer, &size_field, 3);
  raw_[kMetaByte] = static_cast<unsigned char>(kHeapMark | tag_bits);
}

}  // namespace kelm::game::eu4::script::parser
