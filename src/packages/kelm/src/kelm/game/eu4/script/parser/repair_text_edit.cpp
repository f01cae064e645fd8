/*
 * Turns a repair stated on a token into a byte edit of the text, after checking that the text at
 * the offset fits that repair. Each kind of edit has its own check in one switch, and a failed
 * check gives none. The list form runs the same step for each diagnostic that carries a repair.
 * All edits refer to the unchanged text, so none allows for the shift that another would cause.
 */
#include "kelm/game/eu4/script/parser/repair_text_edit.h"

#include <ostream>

#include "kelm/game/eu4/script/parser/tokenizer.h"
#include "kelm/game/eu4/text/utf8.h"

namespace kelm::game::eu4::script::parser {

namespace {

using model::document::SourceRepairEdit;

bool only_white_space(std::string_view s) { return trim_unicode_whitespace(s).empty(); }

// A line feed at `o` itself is not counted, since it ends the line that `o` is on. Offset 0 is
// handled apart because `o - 1` would wrap around.
std::size_t line_start_before(std::string_view text, std::size_t o) {
  const std::size_t lf = o == 0 ? std::string_view::npos : text.rfind('\n', o - 1);
  return lf == std::string_view::npos ? 0 : lf + 1;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const RepairTextEdit& edit) {
  return os << "RepairTextEdit { replacement: \"" << edit.replacement << "\", start: " << edit.start
            << ", length: " << edit.length << " }";
}

std::optional<RepairTextEdit> repair_text_edit(std::string_view text, SourceRepairEdit edit, std::uint64_t offset) {
  // The end of the text is a valid offset, because a missing brace or quote can be inserted there;
  // cases that read `text[o]` test for it themselves.
  if (offset > text.size() || !text::is_char_boundary(text, offset)) return std::nullopt;
  const std::size_t o = offset;
  switch (edit) {
    case SourceRepairEdit::RemovedClosingBrace:
      if (o < text.size() && text[o] == '}') return RepairTextEdit{"", o, 1};
      return std::nullopt;
    case SourceRepairEdit::RemovedOpeningBrace:
      if (o < text.size() && text[o] == '{') return RepairTextEdit{"", o, 1};
      return std::nullopt;
    case SourceRepairEdit::InsertedClosingBrace: {
      const std::size_t ls = line_start_before(text, o);
      // With only indentation before `o`, the brace gets a line of its own above: in
      // "a={\n\tb=1\nc=2" with `o` 9, "}\n" goes in at 9, before `c`.
      if (only_white_space(text.substr(ls, o - ls))) return RepairTextEdit{"}\n", ls, 0};
      if (o == text.size()) return RepairTextEdit{"\n}\n", o, 0};
      return std::nullopt;
    }
    case SourceRepairEdit::InsertedOpeningBrace:
      // The offset has to be just past the `=`: "a =" with `o` 3 becomes "a = {".
      if (o > 0 && text[o - 1] == '=') return RepairTextEdit{" {", o, 0};
      return std::nullopt;
    case SourceRepairEdit::ClosedStringAtLineEnd: {
      std::size_t at = text.find('\n', o);
      if (at == std::string_view::npos) return RepairTextEdit{"\"", text.size(), 0};
      // In a CRLF text the quote goes before the carriage return, so the line ending stays whole.
      if (at > o && text[at - 1] == '\r') --at;
      return RepairTextEdit{"\"", at, 0};
    }
    case SourceRepairEdit::RemovedEmptyAssignment: {
      // The `=` the parser saw is the token right after the key; a quoted key may itself hold
      // `=` bytes, so the key is read as a token rather than searched for.
      Lexer lexer(text.substr(o), ScriptSyntax::Clausewitz);
      const Token key = lexer.next();
      if (!is_key_kind(key.kind)) return std::nullopt;
      const Token equals = lexer.next();
      if (equals.kind != TokenKind::Equals) return std::nullopt;
      // The lexer read a substring starting at `o`, so its offsets need `o` added back.
      const std::size_t e = o + equals.span.start.offset;
      const std::size_t ls = line_start_before(text, o);
      const std::size_t lf = text.find('\n', e);
      const std::size_t line_end = lf == std::string_view::npos ? text.size() : lf + 1;
      // An assignment alone on its line goes with its indentation and line feed, leaving no blank
      // line. In "x={ a = }" other text shares the line, so just the three bytes "a =" go.
      if (only_white_space(text.substr(ls, o - ls)) && only_white_space(text.substr(e + 1, line_end - e - 1)))
        return RepairTextEdit{"", ls, line_end - ls};
      return RepairTextEdit{"", o, e + 1 - o};
    }
  }
  return std::nullopt;
}

std::optional<std::vector<RepairTextEdit>> repair_text_edits(std::string_view text,
                                                             const std::vector<ParseDiagnostic>& diagnostics) {
  std::vector<RepairTextEdit> edits;
  for (const auto& d : diagnostics) {
    if (!d.repair) continue;
    auto edit = repair_text_edit(text, d.repair->edit, d.span.start.offset);
    if (!edit) return std::nullopt;
    edits.push_back(std::move(*edit));
  }
  return edits;
}

}  // namespace kelm::game::eu4::script::parser
