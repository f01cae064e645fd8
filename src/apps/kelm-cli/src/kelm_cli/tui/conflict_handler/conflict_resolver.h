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
  std::string text;    // excerpt of its script text
  std::uint64_t precedence = 0;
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
}  // namespace outcome
using ResolverOutcome = std::variant<outcome::Choose, outcome::Defer, outcome::UseFile, outcome::Keep, outcome::Abort>;

inline constexpr std::size_t kExcerptLines = 8;
inline constexpr std::size_t kExcerptChars = 80;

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

 private:
  std::size_t last_row() const { return candidates_.size() + 3; }
  std::optional<ResolverOutcome> confirm() const;
  void render_blocks(const term::Rect& section, term::Buffer& buffer) const;
  void render_options(const term::Rect& area, term::Buffer& buffer) const;

  std::string counter_text() const;

  std::string file_;  // the game's own files of the definition
  std::vector<std::string> address_;
  std::string reason_;  // in a modder's words
  std::vector<CandidateRow> candidates_;
  std::optional<std::string> vanilla_;
  bool vanilla_around_ = false;  // the base text encloses the place rather than stands at it
  QuestionPlace place_;
  std::size_t selected_;
};

}  // namespace kelm_cli::tui::conflict_handler
