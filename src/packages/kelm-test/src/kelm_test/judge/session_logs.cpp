/*
 * Reads the two logs of a session with opposite tolerance. The error log is grouped into entries
 * and sorted into those naming the test layer, which become one error, and the rest, which become
 * one note. The game log is scanned for lines with the protocol marker; each must parse completely
 * and belong to this run and session, and the first that does not ends the reading with its line
 * number. Both readers split their text with the same line function.
 */
#include "kelm_test/judge/session_logs.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/util/white_space.h"

namespace kelm_test::judge {

namespace {

constexpr std::string_view kProtocolMarker = "KELM_TEST_";
// Further unrelated entries are counted in the note but replaced by an ellipsis.
constexpr std::size_t kShownUnrelated = 3;

std::vector<std::string> error_entries(std::string_view text) {
  std::vector<std::string> entries;
  for (const std::string_view raw : log_lines(text)) {
    const std::string_view line = kelm::util::trim_unicode_white_space(raw);
    if (line.empty()) continue;
    // A line opening with a bracket starts an entry and other lines continue the one before, so
    // "[a] x", "y", "[b] z" become "[a] x y" and "[b] z". Text ahead of the first bracket still
    // gets an entry, because there is nothing to append it to.
    if (line.starts_with('[') || entries.empty())
      entries.emplace_back(line);
    else
      entries.back().append(" ").append(line);
  }
  return entries;
}

// One or more ASCII digits after an optional "+", within 64 bits.
std::optional<std::uint64_t> case_index(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // With only digits left, the conversion below can fail only by overflow, as for
  // 18446744073709551616. Leading zeros are accepted, so "+07" is 7.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Runs of blanks yield no empty words. The words are views into the text and last no longer than
// it does.
std::vector<std::string_view> ascii_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  constexpr std::string_view kBlanks = " \t\n\f\r";
  while ((i = text.find_first_not_of(kBlanks, i)) != std::string_view::npos) {
    const std::size_t end = std::min(text.find_first_of(kBlanks, i), text.size());
    words.push_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

// The word count must match exactly: "PASS" without an id and "BEGIN" with an extra word are both
// refused.
std::optional<LogRecord> record_of(const std::vector<std::string_view>& words, kelm_annotation::value::GameDate date) {
  if (words.size() == 1 && words[0] == "BEGIN") return LogRecord{LogRecord::Kind::begin, {}, date};
  if (words.size() == 1 && words[0] == "END") return LogRecord{LogRecord::Kind::end, {}, date};
  if (words.size() == 2 && words[0] == "PASS") return LogRecord{LogRecord::Kind::pass, std::string(words[1]), date};
  if (words.size() == 2 && words[0] == "FAIL") return LogRecord{LogRecord::Kind::fail, std::string(words[1]), date};
  return std::nullopt;
}

// The case index and record of one test line, or the reason it breaks the protocol.
std::expected<std::pair<std::uint64_t, LogRecord>, std::string_view> test_line(std::string_view line,
                                                                               const compile::Bundle& bundle) {
  // The search runs over the whole line, so whatever the engine writes ahead of the event record
  // is ignored.
  const std::size_t event = line.find("EVENT [");
  if (event == std::string_view::npos) return std::unexpected("test marker is not an engine EVENT record");
  const std::size_t date_start = event + std::string_view("EVENT [").size();
  const std::size_t close = line.find("]:", date_start);
  if (close == std::string_view::npos) return std::unexpected("malformed EVENT date");
  const auto date = kelm_annotation::value::GameDate::parse(line.substr(date_start, close - date_start));
  if (!date) return std::unexpected("invalid EVENT date");
  std::string_view rest = kelm::util::trim_unicode_white_space(line.substr(close + 2));
  // The trailing " c" is part of the match, leaving the index first: with prefix P, "P c12 PASS x"
  // is cut to "12 PASS x", giving case 12 and a pass for check x.
  const std::string identity = bundle.marker_prefix + " c";
  if (!rest.starts_with(identity)) return std::unexpected("foreign run identity or unsupported protocol");
  rest.remove_prefix(identity.size());
  const std::size_t space = rest.find(' ');
  if (space == std::string_view::npos) return std::unexpected("malformed record");
  const auto index = case_index(rest.substr(0, space));
  if (!index) return std::unexpected("malformed case index");
  // A well-formed index is not enough; a case run by another session must not gain records here.
  if (std::ranges::find(bundle.cases, *index) == bundle.cases.end())
    return std::unexpected("record for a case outside this session");
  auto record = record_of(ascii_words(rest.substr(space + 1)), *date);
  if (!record) return std::unexpected("malformed or unknown test record");
  return std::pair{*index, std::move(*record)};
}

}  // namespace

std::vector<std::string_view> log_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, feed - start);
    // A carriage return counts as part of the line ending only when a feed follows: "a\r\nb\r"
    // gives "a" and "b\r".
    if (feed < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Without a feed this steps past the end and stops the loop; after a final feed it lands on
    // the end, so no empty line is added.
    start = feed + 1;
  }
  return lines;
}

void read_error_log(std::string_view text, const compile::Bundle& bundle, SessionFindings& findings) {
  std::vector<std::string> layer;
  std::vector<std::string> unrelated;
  for (std::string& entry : error_entries(text)) {
    // The whole joined entry is searched, so a name that appears only in a continuation line still
    // counts.
    const bool ours = entry.find(bundle.namespace_) != std::string::npos ||
                      entry.find(bundle.test_mod_name) != std::string::npos;
    (ours ? layer : unrelated).push_back(std::move(entry));
  }
  if (!layer.empty())
    findings.errors.push_back(fmt::format("engine error.log reports {} error(s) in the generated test layer:\n\t{}",
                                          layer.size(), fmt::join(layer, "\n\t")));
  if (unrelated.empty()) return;
  const std::size_t shown = std::min(unrelated.size(), kShownUnrelated);
  std::string note = fmt::format(
      "engine error.log has {} {} unrelated to the test layer; not failing this run:\n\t{}", unrelated.size(),
      unrelated.size() == 1 ? "entry" : "entries",
      fmt::join(unrelated.begin(), unrelated.begin() + static_cast<std::ptrdiff_t>(shown), "\n\t"));
  if (unrelated.size() > kShownUnrelated) note += "\n\t...";
  findings.notes.push_back(std::move(note));
}

std::expected<CaseRecords, std::string> parse_game_log(std::string_view text, const compile::Bundle& bundle) {
  CaseRecords records;
  const std::vector<std::string_view> lines = log_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The marker alone selects a line, not this bundle's full prefix, so a record from another run
    // reaches the parser and is refused there, not skipped.
    if (lines[i].find(kProtocolMarker) == std::string_view::npos) continue;
    auto parsed = test_line(lines[i], bundle);
    if (!parsed) return std::unexpected(fmt::format("game.log line {}: {}", i + 1, parsed.error()));
    // A case gets a map entry only with its first record, so a case that logged nothing is absent
    // from the map.
    records[parsed->first].push_back(std::move(parsed->second));
  }
  return records;
}

}  // namespace kelm_test::judge
