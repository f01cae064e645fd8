#pragma once
// The conflict dialog's state, which is also the widget that draws it: where the conflict is, why
// it is open, each candidate's text and the base game's with where their excerpts look, and the
// selected row.
// Rows in selection order: the candidates, then defer, use a file, keep and abort.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kelm/merge/resolution/conflict_view.h"
#include "kelm_cli/tui/conflict_handler/line_focus.h"
#include "kelm_cli/tui/term/buffer.h"
#include "kelm_cli/tui/term/event.h"
#include "kelm_cli/tui/term/rect.h"

namespace kelm_cli::tui::conflict_handler {

struct CandidateRow {
  std::string label;   // the candidate's mod id
  std::string detail;  // its mod's name
  std::uint64_t precedence = 0;
  std::vector<std::string> lines;  // its whole script text, shown whole on request
  LineFocus focus;                 // where its excerpt looks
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
// Ctrl-C, which the raw terminal hands over as a key: the merge ends as at an interrupt.
struct Interrupt {
  bool operator==(const Interrupt&) const = default;
};
// Ask about each conflict inside the definition instead.
struct MergeInside {
  bool operator==(const MergeInside&) const = default;
};
}  // namespace outcome
using ResolverOutcome = std::variant<outcome::Choose, outcome::Defer, outcome::UseFile, outcome::Keep, outcome::Abort,
                                     outcome::MergeInside, outcome::Interrupt>;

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
  // at, but for Ctrl-C, which interrupts as the raw terminal sends no signal.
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
  std::size_t option_count() const { return merge_inside_ ? 5 : 4; }
  std::size_t last_row() const { return candidates_.size() + option_count() - 1; }
  const std::vector<std::string>& expanded_lines() const;
  std::string expanded_title() const;
  bool compact_options(std::uint16_t between) const;
  std::uint16_t fewest_block_rows() const;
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
  bool has_vanilla_ = false;
  std::vector<std::string> vanilla_lines_;
  LineFocus vanilla_focus_;
  bool vanilla_around_ = false;  // the base text encloses the place rather than stands at it
  bool merge_inside_ = false;  // "merge inside" is an answer
  bool expanded_ = false;
  std::size_t scroll_ = 0;  // first line of the expanded text
  QuestionPlace place_;
  std::size_t selected_;
};

}  // namespace kelm_cli::tui::conflict_handler
