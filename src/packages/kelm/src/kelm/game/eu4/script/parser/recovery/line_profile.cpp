#include "kelm/game/eu4/script/parser/recovery/line_profile.h"

#include <algorithm>

namespace kelm::game::eu4::script::parser::recovery {

namespace {

enum class LineClass { Blank, Unindented, Tabs, Spaces, Mixed };

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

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
      unit = unit == 0 ? widths[k] : std::min(unit, widths[k]);
    }
  }
  if (unit == 0) unit = 4;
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

std::optional<std::size_t> LineProfile::depth(std::size_t line) const {
  if (line < 1 || line > depth_.size() || !has_depth_[line - 1]) return std::nullopt;
  return depth_[line - 1];
}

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

std::optional<std::size_t> block_left_unclosed(std::span<const Token> tokens, const LineProfile& profile) {
  struct Open {
    std::size_t index;
    std::optional<std::size_t> depth;  // of the line of the block's key, when trusted
    bool indented = false;             // its first trusted line of content is deeper than its key's
    bool has_content = false;
  };
  const auto trusted_depth = [&](std::size_t line) {
    return profile.trusted(line) ? profile.depth(line) : std::nullopt;
  };
  std::vector<Open> open;
  std::optional<std::size_t> innermost_open;
  bool line_start = true;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == TokenKind::Newline) {
      line_start = true;
      continue;
    }
    const bool content = t.kind != TokenKind::Comment && t.kind != TokenKind::Eof && t.kind != TokenKind::CloseBrace;
    if (line_start && content && !open.empty()) {
      if (const auto depth = trusted_depth(t.span.start.line)) {
        Open& block = open.back();
        if (!block.has_content && block.depth) block.indented = *depth > *block.depth;
        block.has_content = true;
        // A line indented like the key of a block it is still inside, in a block whose content
        // was indented deeper: that block's closing brace is missing before this line.
        for (auto it = open.rbegin(); it != open.rend(); ++it)
          if (it->indented && it->depth && *depth <= *it->depth) return it->index;
      }
    }
    if (t.kind == TokenKind::OpenBrace) {
      // A brace on a line of its own belongs to the key written on a line before it.
      std::size_t line = t.span.start.line;
      for (std::size_t j = i; line_start && j > 0; --j)
        if (tokens[j - 1].kind != TokenKind::Newline && tokens[j - 1].kind != TokenKind::Comment) {
          line = tokens[j - 1].span.start.line;
          break;
        }
      open.push_back({i, trusted_depth(line)});
    }
    if (t.kind == TokenKind::CloseBrace && !open.empty()) open.pop_back();
    if (t.kind == TokenKind::Eof && !open.empty()) innermost_open = open.back().index;
    line_start = false;
  }
  return innermost_open;
}

}  // namespace kelm::game::eu4::script::parser::recovery
