#include "kelm_lsp/completion/event_id_completion.h"

#include "kelm_lsp/completion/fallback_candidates.h"
#include "kelm_lsp/workspace/workspace_candidates.h"
#include "kelm/game/eu4/editor/schema/interpret/cursor.h"
#include "kelm/game/eu4/script/reference/keyword_tests.h"

#include <optional>

namespace kelm_lsp {
namespace {

// How far back the opening brace of the block is looked for: `id` comes first in the blocks
// that fire events, a few lines below their brace at most.
constexpr std::size_t kMaxLookBack = 4096;

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == ':' || c == '@' || c == '$' || c == '-';
}

// The line's text before its comment (a `#` outside quotes).
std::string_view code_of(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == '#' && !quoted) return line.substr(0, i);
  }
  return line;
}

// The key of `key = {` whose brace stands at `brace`, blanks and line ends allowed around `=`.
std::string_view key_before_brace(std::string_view text, std::size_t brace) {
  std::size_t end = brace;
  const auto skip_blanks = [&] {
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n'))
      --end;
  };
  skip_blanks();
  if (end == 0 || text[end - 1] != '=') return {};
  --end;
  skip_blanks();
  std::size_t start = end;
  while (start > 0 && is_key_char(text[start - 1])) --start;
  return text.substr(start, end - start);
}

// The key of the innermost block still open at `offset`, looking back line by line past closed
// blocks, comments and quoted text.
std::optional<std::string_view> enclosing_block_key(std::string_view text, std::size_t offset) {
  const std::size_t floor = offset > kMaxLookBack ? offset - kMaxLookBack : 0;
  int closed = 0;
  std::size_t line_end = offset;
  while (line_end > floor) {
    const std::size_t newline = text.rfind('\n', line_end - 1);
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    const std::string_view code = code_of(text.substr(line_start, line_end - line_start));
    bool quoted = false;
    // Quotes pair up within a line; a brace between two of them is text.
    std::size_t quotes = 0;
    for (const char c : code) quotes += c == '"';
    for (std::size_t i = code.size(); i-- > 0;) {
      const char c = code[i];
      if (c == '"') quoted = !quoted;
      if (quoted && quotes % 2 == 0) continue;
      if (c == '}') ++closed;
      else if (c == '{' && closed-- == 0) return key_before_brace(text, line_start + i);
    }
    if (line_start == 0) break;
    line_end = line_start - 1;
  }
  return std::nullopt;
}

}  // namespace

bool at_event_id_value(std::string_view text, std::size_t offset) {
  if (offset == 0 || offset > text.size()) return false;
  const std::size_t newline = text.rfind('\n', offset - 1);
  const std::size_t from = newline == std::string_view::npos ? 0 : newline + 1;
  const auto key = kelm::game::eu4::editor::schema::interpret::key_before_equals(text.substr(from, offset - from));
  if (!key || *key != "id") return false;
  const auto block = enclosing_block_key(text, offset);
  return block && kelm::game::eu4::script::reference::is_event_key(*block);
}

std::vector<const CompletionCandidate*> event_id_candidates(std::span<const CompletionCandidate> workspace,
                                                            std::string_view prefix) {
  std::vector<const CompletionCandidate*> out;
  for (const CompletionCandidate& c : workspace)
    if (c.detail == kEventIdDetail && label_starts_with(c.label, prefix)) out.push_back(&c);
  return out;
}

}  // namespace kelm_lsp
