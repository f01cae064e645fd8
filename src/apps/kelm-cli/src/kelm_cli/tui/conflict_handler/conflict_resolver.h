#pragma once
// The conflict dialog's state, which is also the widget that draws it: where the conflict is, why
// it is open, an excerpt of each candidate and of the base game's text, and the selected row.
// Rows in selection order: the candidates, then defer, use a file, keep and abort.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kelm/merge/resolution/conflict_view.h"
#include "kelm_cli/tui/term/buffer.h"
#include "kelm_cli/tui/term/event.h"
#include "kelm_cli/tui/term/rect.h"

namespace kelm_cli::tui::conflict_handler {

struct CandidateRow {
  std::string label;   // the candidate's mod id
  std::string detail;  // its mod's name
  std::string text;    // excerpt of its script text, from where it differs from the base game's
  std::uint64_t precedence = 0;
  std::vector<std::string> lines;  // its whole script text, shown on request
  std::size_t change = 0;          // the first line where it leaves the base game's text
};

// What one key decides.
namespace outcome {
struct Choose {
  std::size_t index = 0;
  bool operator==(const Choose&) const = default;
};
struct Defer {
  bool operator==(const Defer&) const = default;
};
// An empty path: the path is still to be asked for.
struct UseFile {
  std::string path;
  bool operator==(const UseFile&) const = default;
};
struct Keep {
  bool operator==(const Keep&) const = default;
};
struct Abort {
  bool operator==(const Abort&) const = default;
};
// Ask about each conflict inside the definition instead.
struct MergeInside {
  bool operator==(const MergeInside&) const = default;
};
}  // namespace outcome
using ResolverOutcome =
    std::variant<outcome::Choose, outcome::Defer, outcome::UseFile, outcome::Keep, outcome::Abort, outcome::MergeInside>;

inline constexpr std::size_t kExcerptLines = 8;
inline constexpr std::size_t kExcerptChars = 80;
// Unchanged lines shown above the first change, where the block has room.
inline constexpr std::size_t kContextLines = 2;

// The first line a block of `rows` text rows shows of a text of `count` lines: the top when the
// whole text fits, else a little above `change`.
std::size_t excerpt_start(std::size_t count, std::size_t change, std::size_t rows);

// The excerpt of `lines` for a block of `rows` text rows, from `excerpt_start`.
std::string change_excerpt(const std::vector<std::string>& lines, std::size_t change, std::size_t rows);

// Where the question stands in the run: its number, how many there are, how many were deferred,
// and whether units still being analysed may add more.
struct QuestionPlace {
  std::uint64_t position = 1;
  std::uint64_t total = 1;
  std::uint64_t deferred = 0;
  bool complete = true;
};

class ConflictResolver {
 public:
  ConflictResolver(const kelm::merge::resolution::conflict_view::ConflictView& view, QuestionPlace place);

  // May move the selection; answers what the key decides, if anything. Modifiers are not looked
  // at, but for Ctrl-C, which aborts as the raw terminal sends no interrupt.
  std::optional<ResolverOutcome> handle_key(const term::KeyEvent& key);
  // Draws the whole dialog into `area` (the screen).
  void render(const term::Rect& area, term::Buffer& buffer) const;

  std::size_t selected() const { return selected_; }
  std::size_t candidate_count() const { return candidates_.size(); }
  std::size_t defer_row() const { return candidates_.size(); }
  // Whether the whole text of the selected candidate (or of the base game) fills the excerpts' place.
  bool expanded() const { return expanded_; }

 private:
  // Defer, use a file, keep, [merge inside,] abort.
  std::size_t option_count() const { return whole_definition_ ? 5 : 4; }
  std::size_t last_row() const { return candidates_.size() + option_count() - 1; }
  const std::vector<std::string>& expanded_lines() const;
  std::string expanded_title() const;
  bool compact_options(std::uint16_t between) const;
  std::optional<ResolverOutcome> confirm() const;
  void render_blocks(const term::Rect& section, term::Buffer& buffer) const;
  void render_expanded(const term::Rect& section, term::Buffer& buffer) const;
  void render_options(const term::Rect& area, term::Buffer& buffer) const;
  void render_compact_options(const term::Rect& area, term::Buffer& buffer) const;

  std::string counter_text() const;

  std::string file_;  // the game's own files of the definition
  std::vector<std::string> address_;
  std::string reason_;  // in a modder's words
  std::vector<CandidateRow> candidates_;
  std::optional<std::string> vanilla_;
  std::vector<std::string> vanilla_lines_;
  std::size_t vanilla_change_ = 0;
  bool vanilla_around_ = false;  // the base text encloses the place rather than stands at it
  bool whole_definition_ = false;
  bool expanded_ = false;
  std::size_t scroll_ = 0;  // first line of the expanded text
  QuestionPlace place_;
  std::size_t selected_;
};

}  // namespace kelm_cli::tui::conflict_handler
