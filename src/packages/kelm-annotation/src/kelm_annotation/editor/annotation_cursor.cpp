/*
 * Finds the annotation around a byte offset by walking the parsed statements for a comment that
 * opens one, then running a small state machine over that line and its continuation lines. One
 * scan object serves one annotation and is fed its lines in order, because strings, braces and
 * half-finished arguments carry over. It gathers key ranges and notes what is typed at the cursor
 * as it passes. The scan goes on behind the cursor to the closing parenthesis, so that later keys
 * are known as well.
 */
#include "kelm_annotation/editor/annotation_cursor.h"

#include <algorithm>
#include <cstdint>

#include "kelm_annotation/extract/recognition.h"
#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm_annotation::editor {
namespace {

using kelm::game::eu4::script::parser::AstStatement;

bool is_key_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_key_char(char c) { return is_key_start(c) || (c >= '0' && c <= '9'); }
bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The scan over an annotation's lines, its states carried from line to line.
class KeyScan {
 public:
  KeyScan(std::string_view text, std::size_t cursor) : text_(text), cursor_(cursor) {}

  // Scans the content [begin, end) of one line; the offset of the closing ")" when the line
  // holds it.
  std::optional<std::size_t> line(std::size_t begin, std::size_t end) {
    for (std::size_t pos = begin; pos < end; ++pos) {
      // Recorded before the byte is looked at: a cursor at offset n stands in front of byte n, so
      // the state must reflect only what lies to its left.
      record_at(pos);
      const char c = text_[pos];
      // Inside a string every byte is text, so "#", ")" and braces there end nothing; a backslash
      // shields the next byte, which keeps \" from closing the string.
      if (in_string_) {
        if (escaped_)
          escaped_ = false;
        else if (c == '\\')
          escaped_ = true;
        else if (c == '"')
          in_string_ = false;
        continue;
      }
      if (c == '#') {
        end_line();
        return std::nullopt;  // a remark: the rest of the line is skipped
      }
      if (c == ')' && depth_ == 0) return pos;
      step(c, pos);
    }
    // A cursor at the very end of the line stands behind its last byte. This has to come before
    // end_line, which leaves the key state and would lose the prefix.
    record_at(end);
    end_line();
    return std::nullopt;
  }

  // Both take functions move the result out, so they are for use once, after the last line is
  // scanned.
  std::vector<ByteRange> take_keys() { return std::move(keys_); }
  std::optional<std::string> take_prefix() { return std::move(prefix_); }

 private:
  enum class State : std::uint8_t { ExpectKey, InKey, AfterKey, AfterEquals, InValue, InStringOrBraces };

  // Advances by one byte outside strings. For "id = a, na" the letters i and d make the key [0,
  // 2), "=" leads on to the value, the comma ends it, and the second key becomes [8, 10). Quotes
  // and braces are tested first because they count in every state.
  void step(char c, std::size_t pos) {
    if (c == '"') {
      in_string_ = true;
      state_ = State::InStringOrBraces;
    } else if (c == '{') {
      ++depth_;
      state_ = State::InStringOrBraces;
    } else if (c == '}') {
      // The guard keeps a stray "}" from wrapping the unsigned depth.
      if (depth_ > 0) --depth_;
    } else if (depth_ > 0) {
      // inside a braced value
    } else if (state_ == State::ExpectKey) {
      if (is_key_start(c)) {
        keys_.push_back(ByteRange{pos, pos + 1});
        state_ = State::InKey;
      }
    } else if (state_ == State::InKey && is_key_char(c)) {
      keys_.back().end = pos + 1;
    } else if (state_ == State::InKey || state_ == State::AfterKey) {
      state_ = c == '=' ? State::AfterEquals : State::AfterKey;
    } else if (state_ == State::AfterEquals) {
      // Blanks behind "=" do not end the value, as it has not begun.
      if (!is_blank(c)) state_ = State::InValue;
    } else if (is_blank(c) || c == ',') {
      state_ = State::ExpectKey;  // a value ends
    }
  }

  void end_line() {
    // A line end closes a value as a blank would, but a pending "=" stays, so its value may stand
    // on the next line. Within open braces the new state has no effect until the depth is back at
    // zero.
    if (state_ == State::InValue || state_ == State::InStringOrBraces) state_ = State::ExpectKey;
    // The "=" of this key may still follow on the next line.
    if (state_ == State::InKey) state_ = State::AfterKey;
  }

  // What is typed before the cursor, when the scan stands there outside braces and strings.
  void record_at(std::size_t pos) {
    if (pos != cursor_ || depth_ != 0 || in_string_) return;
    // With the cursor between "na" and "me" of a key the prefix is "na"; letters behind the cursor
    // are not part of it.
    if (state_ == State::InKey)
      prefix_ = std::string(text_.substr(keys_.back().start, cursor_ - keys_.back().start));
    else if (state_ == State::ExpectKey)
      prefix_ = std::string();
  }

  std::string_view text_;
  std::size_t cursor_;
  State state_ = State::ExpectKey;
  std::size_t depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  std::vector<ByteRange> keys_;
  std::optional<std::string> prefix_;
};

}  // namespace

kelm::game::eu4::script::parser::AstFile annotation_statements(std::string_view text) {
  return kelm::game::eu4::script::parser::parse_clausewitz_content("editor.txt", text).first;
}

std::optional<AnnotationCursor> annotation_at_cursor(std::string_view text, std::size_t cursor,
                                                     std::span<const catalogue::AnnotationSpec> catalogue) {
  // The temporary parse lives until the call returns, and the result refers to none of its
  // statements.
  return annotation_at_cursor(text, annotation_statements(text).statements, cursor, catalogue);
}

std::optional<AnnotationCursor> annotation_at_cursor(std::string_view text, std::span<const AstStatement> statements,
                                                     std::size_t cursor,
                                                     std::span<const catalogue::AnnotationSpec> catalogue) {
  for (std::size_t first = 0; first < statements.size();) {
    const AstStatement& comment = statements[first];
    const catalogue::AnnotationSpec* spec =
        comment.is_comment() ? extract::named_annotation(comment.text(), catalogue) : nullptr;
    const auto parenthesis = spec ? extract::opening_parenthesis(text, comment, *spec) : std::nullopt;
    if (!parenthesis) {
      ++first;
      continue;
    }
    KeyScan scan(text, cursor);
    bool contains = false;
    std::size_t last = first;
    for (std::size_t index = first; index < statements.size(); ++index) {
      const AstStatement& line = statements[index];
      // The first line is exempt from the whole-line test, so an annotation written behind code on
      // its line still gets editor help.
      if (index > first && (!line.is_comment() || !extract::is_whole_comment_line(text, line.span().start.offset)))
        break;
      last = index;
      const std::size_t end = std::min<std::size_t>(line.span().end.offset, text.size());
      // The first line is scanned from behind "(", later ones from behind their "#". Both offsets
      // are held to the text, so the scan never reads past it.
      const std::size_t begin = std::min(index == first ? *parenthesis + 1 : line.span().start.offset + 1, end);
      const auto close = scan.line(begin, end);
      // A cursor directly before ")" counts as inside, one behind it does not. Neither does one in
      // the indentation or before the "#" of a continuation line.
      contains = contains || (cursor >= begin && cursor <= close.value_or(end));
      if (close) break;
    }
    if (contains) return AnnotationCursor{spec, scan.take_keys(), scan.take_prefix()};
    // Statements are taken in source order, so no later annotation can hold a cursor that lies
    // before this one.
    if (cursor < comment.span().start.offset) return std::nullopt;
    // Continuation lines are passed over, so none of them is tried as the start of another
    // annotation.
    first = last + 1;
  }
  return std::nullopt;
}

}  // namespace kelm_annotation::editor
