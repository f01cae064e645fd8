/*
 * Shortens script for a conflict's text in two ways: a value is flattened to one line and cut, and
 * a block becomes a list of key paths with their values, compared by how often each line occurs.
 * changes_against and lines_of_its_own expect lists made by block_lines. They compare whole lines
 * and shorten them only for display, so two long lines that look alike once shortened still count
 * as different.
 */
#include "kelm/merge/review/version_in_short.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>

#include "kelm/game/eu4/script/emit/emit.h"

namespace kelm::merge::review {
namespace {

using game::eu4::script::parser::AstStatement;

constexpr std::size_t kLinesShown = 3;
// Counted in bytes, so text outside ASCII shows fewer characters.
constexpr std::size_t kLineLength = 60;

// `path` holds the keys so far with a trailing slash. A bare value has no key of its own and
// follows the slash directly: `color = { 10 20 }` gives "color/10" and "color/20".
void add_lines(std::span<const AstStatement> statements, const std::string& path, std::vector<std::string>& out) {
  for (const AstStatement& s : statements) {
    if (s.is_comment()) continue;
    const std::string at = s.is_assignment() ? path + std::string(s.key()) : path;
    if (s.value().is_block()) {
      // An empty block has no value below it, so without a line of its own its addition or removal
      // would go unseen.
      if (s.value().items().empty())
        out.push_back(fmt::format("{} = {{}}", at));
      else
        add_lines(s.value().items(), at + "/", out);
      continue;
    }
    std::string value;
    game::eu4::script::emit::write_value(s.value(), 0, value, "");
    out.push_back(s.is_assignment() ? fmt::format("{} = {}", at, value) : at + value);
  }
}

// A long line keeps its first key and its last ones, which say where it is and what it holds.
std::string shortened(const std::string& line) {
  if (line.size() <= kLineLength) return line;
  const std::size_t first = line.find('/');
  const std::size_t value = line.find(" = ");
  const std::size_t keys_end = value == std::string::npos ? line.size() : value;
  // The search starts at the end of the keys, so a slash inside the value is not taken for a
  // separator. It then steps back one more key if that is still past the first: a long line shaped
  // like "a/b/c/d/e = v" becomes "a/.../d/e = v". With fewer than three keys there is nothing to
  // leave out and the line stays whole.
  std::size_t tail = line.rfind('/', keys_end);
  if (tail != std::string::npos && tail > first) {
    const std::size_t before = line.rfind('/', tail - 1);
    if (before != std::string::npos && before > first) tail = before;
  }
  std::string out = first == std::string::npos || tail == std::string::npos || tail <= first
                        ? line
                        : line.substr(0, first) + "/..." + line.substr(tail);
  // A long value or long keys can still exceed the limit. The cut leaves room for the three dots,
  // and moves back while the first dropped byte continues a UTF-8 character: one that fills bytes
  // 56 to 58 moves the cut from 57 to 56.
  if (out.size() > kLineLength) {
    std::size_t cut = kLineLength - 3;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // a whole character
    out = out.substr(0, cut) + "...";
  }
  return out;
}

std::string listed(const std::vector<std::string>& lines) {
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < lines.size() && i < kLinesShown; ++i) shown.push_back(fmt::format("`{}`", shortened(lines[i])));
  std::string out = fmt::format("{}", fmt::join(shown, ", "));
  if (lines.size() > kLinesShown) out += fmt::format(" (and {} more)", lines.size() - kLinesShown);
  return out;
}

// The lines of `lines` beyond what `counts` holds, in order; each held line is taken once.
std::vector<std::string> beyond(const std::vector<std::string>& lines, std::map<std::string_view, std::size_t> counts) {
  // `counts` is a copy that gets used up: lines x, x, y against one held x leave x, y.
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    auto found = counts.find(line);
    if (found != counts.end() && found->second > 0)
      --found->second;
    else
      out.push_back(line);
  }
  return out;
}

// The keys are views into `lines`, which has to outlive the map.
std::map<std::string_view, std::size_t> line_counts(const std::vector<std::string>& lines) {
  std::map<std::string_view, std::size_t> out;
  for (const std::string& line : lines) ++out[line];
  return out;
}

}  // namespace

std::string collapsed_white_space(std::string_view written) {
  std::string text;
  bool blank = false;
  for (const char c : written) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    // The blank is only remembered here and written before the next visible character, so white
    // space at the end leaves nothing.
    if (space && !text.empty()) blank = true;
    if (space) continue;
    if (blank) text += ' ';
    blank = false;
    text += c;
  }
  return text;
}

std::string in_one_line(std::string_view written, std::string_view key) {
  constexpr std::size_t kShown = 80;
  std::string text = collapsed_white_space(written);
  const std::string prefix = fmt::format("{} = ", key);
  // White space is collapsed first so that a key written as "tag   =  ENG" still matches the
  // prefix; "tag=ENG" does not and keeps its key.
  if (!key.empty() && text.starts_with(prefix)) text.erase(0, prefix.size());
  if (text.size() > kShown) {
    std::size_t cut = kShown - 3;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // a whole character
    text = text.substr(0, cut) + "...";
  }
  return text;
}

std::vector<std::string> block_lines(std::span<const AstStatement> statements) {
  std::vector<std::string> out;
  add_lines(statements, "", out);
  return out;
}

std::string changes_against(const std::vector<std::string>& version, const std::vector<std::string>& reference) {
  // A changed value shows on both sides, its new line as added and its old one as dropped. Lines
  // that merely moved show on neither, as order is not compared.
  const std::vector<std::string> added = beyond(version, line_counts(reference));
  const std::vector<std::string> dropped = beyond(reference, line_counts(version));
  std::vector<std::string> parts;
  if (!added.empty()) parts.push_back("adds " + listed(added));
  if (!dropped.empty()) parts.push_back("drops " + listed(dropped));
  return fmt::format("{}", fmt::join(parts, " and "));
}

std::string lines_of_its_own(const std::vector<std::string>& version,
                             std::span<const std::vector<std::string>* const> others) {
  // A line counts as held by the others as often as the one holding it most often has it.
  std::map<std::string_view, std::size_t> held;
  // The highest count is taken, not the sum: with a line three times in `version`, once in one
  // other and twice in another, `held` has 2 and one remains as its own. The keys view the strings
  // of `others`, so they stay valid after each temporary map is gone.
  for (const std::vector<std::string>* other : others)
    for (const auto& [line, count] : line_counts(*other)) held[line] = std::max(held[line], count);
  const std::vector<std::string> own = beyond(version, std::move(held));
  return own.empty() ? std::string() : "has " + listed(own);
}

}  // namespace kelm::merge::review
