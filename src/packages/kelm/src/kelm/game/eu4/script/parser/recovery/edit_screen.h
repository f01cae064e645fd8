#pragma once
// Which trial parses of the recovery pass cannot read cleanly, told without parsing. A trial
// parse whose diagnostics all carry repairs opened a block at every `{` and closed one at every
// `}`, so its tokens never close more blocks than they opened and end with none open. And a
// definition that reads as one assignment has, at brace depth 0, no `{` and no value (a word
// right after `=`) once its first top-level block has closed: either would start a second
// statement or be an error without a repair. The pass skips the trial parses that fail these
// tests and charges its budget only for the others; an edit is tested in constant or
// logarithmic time, where a trial parse costs the whole definition.

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "kelm/game/eu4/script/parser/token.h"

namespace kelm::game::eu4::script::parser::recovery {

// One edit of a run: the tokens before `keep_until`, then an inserted brace if any, then the
// tokens from `resume_at` on.
struct RunEdit {
  std::size_t keep_until = 0;
  enum class Insert : std::uint8_t { None, OpenBrace, CloseBrace } insert = Insert::None;
  std::size_t resume_at = 0;
};

class EditScreen {
 public:
  explicit EditScreen(std::span<const Token> run);

  // Whether the tokens [begin, end) of the run never close more blocks than they open and end
  // with none open.
  bool balanced(std::size_t begin, std::size_t end) const;

  // Whether the edited run may read as one assignment with every diagnostic repaired; false
  // means it cannot.
  bool may_read_as_one_assignment(const RunEdit& edit) const;

 private:
  using Positions = std::vector<std::size_t>;
  // Whether `positions` holds one in [from, to).
  static bool any_in(const Positions* positions, std::size_t from, std::size_t to);
  const Positions* at_depth(const std::unordered_map<std::int64_t, Positions>& table, std::int64_t depth) const;

  std::span<const Token> run_;
  std::vector<std::int64_t> depth_;       // depth_[i]: depth before token i; size n + 1
  std::vector<std::int64_t> prefix_min_;  // least of depth_[0..i]
  std::vector<std::int64_t> suffix_min_;  // least of depth_[i..n]
  std::vector<std::size_t> first_below_;  // first j > i with depth_[j] < depth_[i], else n + 1
  // Positions, ascending, by the depth before them: of `{`, and of `{` and values together.
  std::unordered_map<std::int64_t, Positions> opens_;
  std::unordered_map<std::int64_t, Positions> markers_;
};

}  // namespace kelm::game::eu4::script::parser::recovery
