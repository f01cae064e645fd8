#include "game/eu4/script/parser/compact_text.h"

#include <limits>

#include "util/assert.h"

namespace kelm::game::eu4::script::parser {

// Texts reach a tree only from parsed text, which is refused from 4 GiB on, so the size fits in
// 32 bits.
void CompactText::assign(std::string_view text, unsigned tag) {
  const unsigned tag_bits = (tag << kTagShift) & kTagMask;
  if (text.size() <= kInlineCapacity) {
    if (!text.empty()) std::memcpy(raw_, text.data(), text.size());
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
