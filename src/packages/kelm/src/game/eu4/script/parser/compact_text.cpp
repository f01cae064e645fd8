#include "game/eu4/script/parser/compact_text.h"

#include <limits>

#include "util/assert.h"

namespace kelm::game::eu4::script::parser {

namespace {

// Up to 15 bytes with fixed-size moves: two that may overlap cover any length of their range.
void copy_short_bytes(unsigned char* to, const char* from, std::size_t n) {
  if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<unsigned char>(from[i]);
  }
}

}  // namespace

// Texts reach a tree only from parsed text, which is refused from 4 GiB on, so the size fits in
// 32 bits.
void CompactText::assign(std::string_view text, unsigned tag) {
  const unsigned tag_bits = (tag << kTagShift) & kTagMask;
  if (text.size() <= kInlineCapacity) {
    copy_short_bytes(raw_, text.data(), text.size());
    raw_[kMetaByte] = static_cast<unsigned char>(text.size() | tag_bits);
    return;
  }
  KELM_ASSERT(text.size() <= std::numeric_limits<std::uint32_t>::max(), "a tree text is smaller than 4 GiB");
  char* buffer = new char[text.size()];
  std::memcpy(buffer, text.data(), text.size());
  const auto size = static_cast<std::uint32_t>(text.size());
  std::memcpy(raw_, &buffer, sizeof buffer);
  std::memcpy(raw_ + sizeof buffer, &size, sizeof size);
  raw_[kMetaByte] = static_cast<unsigned char>(kHeapMark | tag_bits);
}

}  // namespace kelm::game::eu4::script::parser
