#pragma once
// One edit of a decoded source text: replace `length` bytes at `start` with `replacement`
// (an insertion when `length` is 0). Offsets are those of parse spans.

#include <cstdint>
#include <iosfwd>
#include <string>

namespace kelm::game::eu4::script::parser {

struct RepairTextEdit {
  std::string replacement;
  std::uint64_t start = 0;
  std::uint64_t length = 0;

  friend bool operator==(const RepairTextEdit&, const RepairTextEdit&) = default;
};

std::ostream& operator<<(std::ostream& os, const RepairTextEdit& edit);

}  // namespace kelm::game::eu4::script::parser
