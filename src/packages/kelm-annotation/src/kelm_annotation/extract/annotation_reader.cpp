/*
 * Reads one annotation by scanning its comment lines byte by byte and copying the argument bytes
 * to the same offsets of a blank canvas, which the script parser then reads. Comment signs,
 * remarks and separating commas stay blank, while line feeds are kept, so offsets, lines and
 * columns from the parser hold for the file itself. Each read first clears what the last one
 * wrote, then feeds lines to the scan until the closing parenthesis is found or a rule is broken.
 * The canvas is parsed only after the list has closed properly.
 */
#include "kelm_annotation/extract/annotation_reader.h"

#include <fmt/format.h>

#include <algorithm>

#include "kelm_annotation/extract/recognition.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/util/utf8_validate.h"
#include "kelm/util/white_space.h"

namespace kelm_annotation::extract {
namespace {

using kelm::game::eu4::script::parser::AstStatement;
using kelm::game::eu4::script::parser::Span;
using kelm::game::eu4::script::parser::SpanInt;

// How far an annotation may reach past its first "#".
constexpr std::size_t kMaxAnnotationBytes = 64 * 1024;

}  // namespace

// The scanning states that carry over from line to line.
struct AnnotationReader::Scan {
  // While this is set, parentheses, braces, commas and "#" are plain text.
  bool in_string = false;
  bool escaped = false;
  std::size_t depth = 0;
};

void AnnotationReader::reset_canvas() {
  // The sizes differ until the canvas is built, and are equal from then on. Line feeds are copied
  // so that the parser counts the same lines as the file has.
  if (canvas_.size() != source_.size()) {
    canvas_.assign(source_.size(), ' ');
    for (std::size_t i = 0; i < source_.size(); ++i)
      if (source_[i] == '\n') canvas_[i] = '\n';
  } else if (written_begin_ < written_end_) {
    // Argument bytes come from comment lines, which hold no line feed.
    std::fill(canvas_.begin() + written_begin_, canvas_.begin() + written_end_, ' ');
  }
  // An empty range, begin above end: the first copied byte sets both limits through min and max,
  // and a reset with nothing written skips the fill.
  written_begin_ = canvas_.size();
  written_end_ = 0;
}

// Widens the written range to take in this byte. Copies at 12 and 40 leave [12, 41), and the next
// reset blanks those 29 bytes instead of the whole file.
void AnnotationReader::copy(std::size_t offset) {
  canvas_[offset] = source_[offset];
  written_begin_ = std::min(written_begin_, offset);
  written_end_ = std::max(written_end_, offset + 1);
}

// No result has two meanings, told apart by the error text: when it is empty the line merely
// ended, and an open string or brace goes on in the next line. The closing ")" itself is not
// copied.
std::optional<std::size_t> AnnotationReader::scan_line(Scan& scan, std::size_t begin, std::size_t end,
                                                       std::string& error) {
  for (std::size_t i = begin; i < end; ++i) {
    const char c = source_[i];
    if (scan.in_string) {
      copy(i);
      // In "a\"b" the backslash marks the next quote as text, so the last quote is the one that
      // ends the string.
      if (scan.escaped)
        scan.escaped = false;
      else if (c == '\\')
        scan.escaped = true;
      else if (c == '"')
        scan.in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        copy(i);
        scan.in_string = true;
        break;
      // The remark is left blank on the canvas, so the parser never meets it.
      case '#': return std::nullopt;  // a remark to the end of the line
      case '(':
        // Parentheses are passed on to the parser only within braces; outside them ")" can mean
        // nothing but the end of the list.
        if (scan.depth == 0) {
          error = "unexpected parenthesis in annotation arguments";
          return std::nullopt;
        }
        copy(i);
        break;
      case ')':
        if (scan.depth == 0) return i;
        copy(i);
        break;
      case ',':
        // So "a = 1, b = 2" reaches the parser as "a = 1  b = 2", with b still at its own offset.
        if (scan.depth > 0) copy(i);  // between arguments a comma separates like white space
        break;
      case '{':
        copy(i);
        ++scan.depth;
        break;
      case '}':
        // Tested before the decrement, as the unsigned depth would wrap below zero.
        if (scan.depth == 0) {
          error = "unmatched } in annotation";
          return std::nullopt;
        }
        copy(i);
        --scan.depth;
        break;
      default: copy(i);
    }
  }
  return std::nullopt;
}

AnnotationLines AnnotationReader::read(std::span<const AstStatement> statements, std::size_t first,
                                       const catalogue::AnnotationSpec& spec) {
  AnnotationLines lines;
  // Every failure names the statement behind the offending line, so a caller going on from there
  // always advances.
  const auto fail = [&](std::string message, std::size_t next) {
    lines.malformed = std::move(message);
    lines.next = next;
    return lines;
  };
  const std::size_t hash = statements[first].span().start.offset;
  reset_canvas();
  Scan scan;
  for (std::size_t index = first;; ++index) {
    const AstStatement& line = statements[index];
    const std::size_t line_begin = line.span().start.offset;
    const std::size_t line_end = std::min<std::size_t>(line.span().end.offset, source_.size());
    if (!is_whole_comment_line(source_, line_begin))
      return fail(fmt::format("#{} and its continuation must occupy full comment lines", spec.name), index + 1);
    std::size_t scan_begin = line_begin + 1;
    if (index == first) {
      const auto parenthesis = opening_parenthesis(source_, line, spec);
      if (!parenthesis) return fail(fmt::format("expected #{}(...)", spec.name), index + 1);
      scan_begin = *parenthesis + 1;
    }
    // The distance runs from the first "#" to the end of this line, remarks and indentation
    // included, and is checked before the line is scanned. Exactly 65536 bytes pass, 65537 do not.
    if (line_end - hash > kMaxAnnotationBytes) return fail("annotation exceeds 64 KiB", index + 1);

    std::string error;
    const auto close = scan_line(scan, std::min(scan_begin, line_end), line_end, error);
    if (!error.empty()) return fail(std::move(error), index + 1);
    if (!close) {
      // Only the statement kind is tested here; whether the next comment fills its line is checked
      // at the top of the next round.
      if (index + 1 < statements.size() && statements[index + 1].is_comment()) continue;
      return fail(fmt::format("unterminated #{}(...); every continuation must be a comment", spec.name), index + 1);
    }
    // White space alone may follow ")"; even a remark there makes the annotation malformed.
    if (!kelm::util::trim_unicode_white_space(source_.substr(*close + 1, line_end - *close - 1)).empty())
      return fail(fmt::format("unexpected text after #{}(...)", spec.name), index + 1);
    lines.next = index + 1;
    return parse_arguments(std::move(lines), statements[first].span().start, line.span().start.line, *close, spec);
  }
}

AnnotationLines AnnotationReader::parse_arguments(AnnotationLines lines, const Span& start, std::size_t close_line,
                                                  std::size_t close, const catalogue::AnnotationSpec& spec) {
  // Cut at the end but not at the front, so that offsets still count from the start of the file.
  canvas_view_ = std::string_view(canvas_).substr(0, close + 1);
  // Bad bytes in a remark do no harm here, because remarks were never copied.
  if (!kelm::util::is_valid_utf8(canvas_view_)) {
    lines.malformed = "invalid annotation encoding";
    return lines;
  }
  auto [file, diagnostics] = kelm::game::eu4::script::parser::parse_clausewitz_content("annotation.txt", canvas_view_);
  // Only the first parse problem is reported; its line number is already that of the file.
  if (!diagnostics.empty()) {
    lines.malformed = fmt::format("invalid #{} arguments at line {}: {}", spec.name, diagnostics.front().span.start.line,
                                  diagnostics.front().message);
    return lines;
  }
  lines.arguments = std::move(file);
  const std::size_t end = close + 1;
  const std::size_t line_start = source_.rfind('\n', close) + 1;  // npos + 1 is 0
  // The end is the position just behind ")", with a column counted in bytes from one. With ")" at
  // offset 29 on a line starting at 20, the offset is 30 and the column 11.
  lines.range = {start, Span{static_cast<SpanInt>(close_line), static_cast<SpanInt>(end - line_start + 1),
                             static_cast<SpanInt>(end)}};
  return lines;
}

}  // namespace kelm_annotation::extract
