/*
 * Measures how far each line of a text is indented and sets that against the brace nesting of its
 * tokens, both to score a run and to pick the block whose closing brace is missing. A LineProfile
 * must come from the same text as the tokens, because lines are looked up by the number in a
 * token's span. The token walks share one pattern: a Newline token raises a flag and the next
 * token clears it, so only the first token of a line is compared. A closing brace with no block
 * open is passed over in each walk and never takes the depth below zero.
 */
#include "kelm/game/eu4/script/parser/recovery/line_profile.h"

#include <algorithm>

namespace kelm::game::eu4::script::parser::recovery {

namespace {

// Blank and Mixed lines get no depth, so nothing can be concluded from them.
enum class LineClass { Blank, Unindented, Tabs, Spaces, Mixed };

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// Works in two passes, because the file's indentation style and the width of one level are known
// only once every line has been measured. Entry k describes line k + 1, and a text ending in a
// line feed gets a final blank entry.
LineProfile::LineProfile(std::string_view text) {
  std::vector<LineClass> classes;
  std::vector<std::size_t> widths;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    std::size_t tabs = 0, spaces = 0, i = 0;
    while (i < line.size() && (line[i] == '\t' || line[i] == ' ')) {
      (line[i] == '\t' ? tabs : spaces)++;
      ++i;
    }
    const bool blank = std::all_of(line.begin() + static_cast<std::ptrdiff_t>(i), line.end(), is_blank_byte);
    if (blank)
      classes.push_back(LineClass::Blank);
    else if (tabs == 0 && spaces == 0)
      classes.push_back(LineClass::Unindented);
    else if (spaces == 0)
      classes.push_back(LineClass::Tabs);
    else if (tabs == 0)
      classes.push_back(LineClass::Spaces);
    else
      classes.push_back(LineClass::Mixed);
    widths.push_back(tabs + spaces);
    if (last) break;
    start = end + 1;
  }
  std::size_t tab_lines = 0, space_lines = 0, unit = 0;
  for (std::size_t k = 0; k < classes.size(); ++k) {
    if (classes[k] == LineClass::Tabs) ++tab_lines;
    if (classes[k] == LineClass::Spaces) {
      ++space_lines;
      // The narrowest space-indented line sets the width of one level. With widths 2, 4 and 5 the
      // unit is 2 and the depths are 1, 2 and 2, but the line of width 5 gets no weight because it
      // is not a multiple of 2.
      unit = unit == 0 ? widths[k] : std::min(unit, widths[k]);
    }
  }
  if (unit == 0) unit = 4;
  // A tie counts as tabs. Lines in the other style still get a depth, but no weight.
  const bool tab_indented = tab_lines >= space_lines;
  weight_.resize(classes.size());
  depth_.resize(classes.size());
  has_depth_.resize(classes.size());
  for (std::size_t k = 0; k < classes.size(); ++k) {
    switch (classes[k]) {
      case LineClass::Blank:
      case LineClass::Mixed: break;
      case LineClass::Unindented:
        has_depth_[k] = true;
        weight_[k] = true;
        break;
      case LineClass::Tabs:
        has_depth_[k] = true;
        depth_[k] = widths[k];
        weight_[k] = tab_indented;
        break;
      case LineClass::Spaces:
        has_depth_[k] = true;
        depth_[k] = widths[k] / unit;
        weight_[k] = !tab_indented && widths[k] % unit == 0;
        break;
    }
  }
}

// Lines count from 1. Gives nothing for a line outside the text or one without a depth, which
// differs from depth 0.
std::optional<std::size_t> LineProfile::depth(std::size_t line) const {
  if (line < 1 || line > depth_.size() || !has_depth_[line - 1]) return std::nullopt;
  return depth_[line - 1];
}

// Counts the lines that start at column 1 while a block is still open. In a block `a = {` followed
// by `b = 1` and `}`, each at column 1, only `b = 1` counts: the first line stands at depth 0 and
// a closing brace may stand there.
std::size_t column_one_count(std::span<const Token> run) {
  std::size_t depth = 0, count = 0;
  bool line_start = true;
  for (const Token& t : run) {
    if (t.kind == TokenKind::Newline) {
      line_start = true;
      continue;
    }
    if (line_start && depth > 0 && t.span.start.column == 1 && t.kind != TokenKind::CloseBrace &&
        t.kind != TokenKind::Comment && t.kind != TokenKind::Eof)
      ++count;
    line_start = false;
    if (t.kind == TokenKind::OpenBrace) ++depth;
    if (t.kind == TokenKind::CloseBrace && depth > 0) --depth;
  }
  return count;
}

std::size_t indentation_penalty(std::span<const Token> run, const LineProfile& profile) {
  std::size_t depth = 0, penalty = 0;
  bool line_start = true;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const Token& t = run[i];
    if (t.kind == TokenKind::Newline) {
      line_start = true;
      continue;
    }
    if (line_start && t.kind != TokenKind::Comment && t.kind != TokenKind::Eof) {
      // Closing braces that lead a line belong to the outer level, so they are taken off first: at
      // depth 2, a line starting with `}` should be indented 1, and one starting with `} }` should
      // be indented 0.
      std::size_t closers = 0;
      while (i + closers < run.size() && run[i + closers].kind == TokenKind::CloseBrace) ++closers;
      const std::size_t expected = depth > closers ? depth - closers : 0;
      const std::size_t line = t.span.start.line;
      if (profile.trusted(line) && profile.depth(line) != expected) ++penalty;
    }
    line_start = false;
    if (t.kind == TokenKind::OpenBrace) ++depth;
    if (t.kind == TokenKind::CloseBrace && depth > 0) --depth;
  }
  return penalty;
}

namespace {

std::optional<std::size_t> trusted_depth(const LineProfile& profile, std::size_t line) {
  return profile.trusted(line) ? profile.depth(line) : std::nullopt;
}

// The indentation of the key a block's opening brace belongs to: a brace on a line of its own
// belongs to the key written on a line before it.
std::optional<std::size_t> key_depth(std::span<const Token> tokens, std::size_t brace, bool line_start,
                                     const LineProfile& profile) {
  std::size_t line = tokens[brace].span.start.line;
  for (std::size_t j = brace; line_start && j > 0; --j)
    if (tokens[j - 1].kind != TokenKind::Newline && tokens[j - 1].kind != TokenKind::Comment) {
      line = tokens[j - 1].span.start.line;
      break;
    }
  return trusted_depth(profile, line);
}

// The opening braces of the blocks a missing brace may belong to: those left open at the end, and
// those whose closing brace by count starts a line indented less than their key (it closes an
// enclosing block). The innermost left open comes last.
std::vector<std::size_t> suspect_blocks(std::span<const Token> tokens, const LineProfile& profile) {
  std::vector<std::pair<std::size_t, std::optional<std::size_t>>> open;  // brace, key depth
  std::vector<std::size_t> suspects;
  bool line_start = true;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == TokenKind::Newline) {
      line_start = true;
      continue;
    }
    if (t.kind == TokenKind::OpenBrace) open.emplace_back(i, key_depth(tokens, i, line_start, profile));
    if (t.kind == TokenKind::CloseBrace && !open.empty()) {
      const auto [brace, depth] = open.back();
      open.pop_back();
      // Only a brace that starts its line says anything by its indentation; one after other tokens
      // is not compared.
      const auto closing = line_start ? trusted_depth(profile, t.span.start.line) : std::nullopt;
      if (closing && depth && *closing < *depth) suspects.push_back(brace);
    }
    line_start = false;
  }
  // Misindented blocks were found in closing order, inner before outer; sorting puts them in text
  // order before the open ones are added.
  std::ranges::sort(suspects);
  for (const auto& entry : open) suspects.push_back(entry.first);
  return suspects;
}

}  // namespace

// Returns the token index of an opening brace, or nothing when no block is suspect. Take `a = {`,
// `b = {` one tab in, `x = 1` two tabs in, `c = 2` one tab in, then `}` at column 1. By count that
// brace closes b, yet it is indented less than b's key, so b is suspect, and a is left open. At `c
// = 2` the depth 1 is no deeper than b's key, so b is returned.
std::optional<std::size_t> block_left_unclosed(std::span<const Token> tokens, const LineProfile& profile) {
  struct Open {
    std::size_t index;
    std::optional<std::size_t> depth;  // of the line of the block's key, when trusted
    bool indented = false;             // its first trusted line of content is deeper than its key's
    bool has_content = false;
  };
  const std::vector<std::size_t> suspects = suspect_blocks(tokens, profile);
  if (suspects.empty()) return std::nullopt;
  const auto suspect = [&](std::size_t brace) {
    return std::ranges::find(suspects, brace) != suspects.end();
  };
  std::vector<Open> open;
  bool line_start = true;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == TokenKind::Newline) {
      line_start = true;
      continue;
    }
    const bool content = t.kind != TokenKind::Comment && t.kind != TokenKind::Eof && t.kind != TokenKind::CloseBrace;
    if (line_start && content && !open.empty()) {
      if (const auto depth = trusted_depth(profile, t.span.start.line)) {
        Open& block = open.back();
        // Only the first trusted line of content decides this; a block whose content was never
        // indented deeper gives no sign when it ends.
        if (!block.has_content && block.depth) block.indented = *depth > *block.depth;
        block.has_content = true;
        // A line indented like the key of a suspect block it is still inside, whose content was
        // indented deeper: that block's closing brace is missing before this line.
        for (auto it = open.rbegin(); it != open.rend(); ++it)
          if (it->indented && it->depth && *depth <= *it->depth && suspect(it->index)) return it->index;
      }
    }
    if (t.kind == TokenKind::OpenBrace) open.push_back({i, key_depth(tokens, i, line_start, profile)});
    if (t.kind == TokenKind::CloseBrace && !open.empty()) open.pop_back();
    line_start = false;
  }
  // No line gave the place away, so the choice falls on the innermost block left open or, with
  // none open, on the suspect that starts last.
  return suspects.back();
}

}  // namespace kelm::game::eu4::script::parser::recovery
