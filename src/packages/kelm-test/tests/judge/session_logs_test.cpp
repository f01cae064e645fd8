/*
 * Checks how the two logs of a session are read. The error log is split into entries, which are
 * sorted into errors that concern the test layer and notes about unrelated ones. The game log
 * yields records grouped by case, or a single message for the first bad line. Both parameterized
 * tests use the same small bundle, whose prefix, names and case list decide what belongs to the
 * session.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kelm_test/judge/session_logs.h"

namespace kelm_test::judge {
namespace {

// Holds the values that the rows repeat literally, so a change here must be made in the tables
// too. An error log entry is claimed by the test layer when it contains the namespace or the test
// mod name.
compile::Bundle bundle() {
  compile::Bundle b{.launch = {.player = *kelm_annotation::value::Tag::parse("SWE")}};
  b.marker_prefix = "KELM_TEST_V2 r1 0123456789abcdef";
  b.namespace_ = "kelm_test_mod_0123456789ab";
  b.test_mod_name = "Mod tests [012345]";
  // The gap is deliberate: index 1 lies between two valid ones and must still be refused as
  // outside the session.
  b.cases = {0, 5};
  return b;
}

std::string event(std::string_view date, std::string_view tail) {
  return fmt::format("[effectimplementation.cpp:1]: EVENT [{}]: {}", date, tail);
}

// A line with the right prefix and the start date, so the rows using it go wrong, if at all, only
// after the prefix.
std::string ours(std::string_view tail) { return event("1444.11.11", "KELM_TEST_V2 r1 0123456789abcdef " + std::string(tail)); }

struct ErrorLogRow {
  std::string name;
  std::string text;
  std::vector<std::string> errors;
  std::vector<std::string> notes;
};

void PrintTo(const ErrorLogRow& row, std::ostream* os) { *os << row.name; }

class ReadErrorLog : public ::testing::TestWithParam<ErrorLogRow> {};

// One text may fill both lists, as errors and notes are collected side by side.
TEST_P(ReadErrorLog, SplitsTestLayerEntriesFromUnrelatedOnes) {
  SessionFindings findings;
  read_error_log(GetParam().text, bundle(), findings);
  EXPECT_EQ(findings.errors, GetParam().errors);
  EXPECT_EQ(findings.notes, GetParam().notes);
}

// Lines are trimmed and joined with one space, so "no bracket" and "  continued  " become "no
// bracket continued". Blank lines make no entry. Of the unrelated entries at most three are
// quoted: five_unrelated counts 5, shows the first 3 and ends with "...".
INSTANTIATE_TEST_SUITE_P(
    Entries, ReadErrorLog,
    ::testing::Values(
        ErrorLogRow{"clean", "\n  \r\n", {}, {}},
        // A first line without a bracket starts an entry; later lines without one join it.
        ErrorLogRow{"continuations",
                    "no bracket\r\n  continued  \n[a.cpp:1]: kelm_test_mod_0123456789ab.1 missing\n\tmore\n",
                    {"engine error.log reports 1 error(s) in the generated test layer:\n\t"
                     "[a.cpp:1]: kelm_test_mod_0123456789ab.1 missing more"},
                    {"engine error.log has 1 entry unrelated to the test layer; not failing this run:\n\t"
                     "no bracket continued"}},
        ErrorLogRow{"five_unrelated",
                    "[1] a\n[2] b\n[3] c\n[4] d\n[5] e",
                    {},
                    {"engine error.log has 5 entries unrelated to the test layer; not failing this run:\n\t"
                     "[1] a\n\t[2] b\n\t[3] c\n\t..."}},
        ErrorLogRow{"by_test_mod_name",
                    "[x] cannot load Mod tests [012345]\n[y] other\n[z] and another\n",
                    {"engine error.log reports 1 error(s) in the generated test layer:\n\t[x] cannot load Mod tests [012345]"},
                    {"engine error.log has 2 entries unrelated to the test layer; not failing this run:\n\t"
                     "[y] other\n\t[z] and another"}}),
    [](const auto& info) { return info.param.name; });

struct GameLogRow {
  std::string name;
  std::vector<std::string> lines;
  std::string outcome;  // the failure, or "case: records" of every case
};

void PrintTo(const GameLogRow& row, std::ostream* os) { *os << row.name; }

// Flattens either outcome into one string, so a row needs a single expected text. An accepted log
// without records gives an empty string, as in no_test_lines.
std::string outcome_text(const std::expected<CaseRecords, std::string>& parsed) {
  if (!parsed) return parsed.error();
  std::string out;
  // Indexed by the numeric value of the record kind, so the order here must follow the order of
  // that enum.
  static constexpr const char* kKinds[] = {"BEGIN", "END", "PASS", "FAIL"};
  for (const auto& [index, records] : parsed.value()) {
    out += fmt::format("c{}:", index);
    for (const LogRecord& r : records)
      out += fmt::format(" {}{}{}@{}", kKinds[static_cast<int>(r.kind)], r.check.empty() ? "" : " ", r.check,
                         r.date.display());
    out += ";";
  }
  return out;
}

class ParseGameLog : public ::testing::TestWithParam<GameLogRow> {};

TEST_P(ParseGameLog, AcceptsOnlyWellFormedRecordsOfThisSession) {
  std::string text;
  // Each line gets its own feed, which turns a trailing carriage return in a row into a Windows
  // line end.
  for (const std::string& line : GetParam().lines) text += line + "\n";
  EXPECT_EQ(outcome_text(parse_game_log(text, bundle())), GetParam().outcome);
}

// The parentheses ask for six copies of the line. They put the line under test at number 7, which
// shows that unrelated lines are counted too.
const std::vector<std::string> kPadding(6, "[x.cpp:1]: unrelated line");

std::vector<std::string> seventh(std::string line) {
  std::vector<std::string> lines = kPadding;
  lines.push_back(std::move(line));
  return lines;
}

// The good row shows what is tolerated: lines without a marker, a carriage return and extra spaces
// around the record. An index may have a plus sign but no minus. 18446744073709551616 is 2 to the
// power of 64, one more than 64 bits can hold, and must be refused rather than wrap round to case
// 0, which is in the session.
INSTANTIATE_TEST_SUITE_P(
    Records, ParseGameLog,
    ::testing::Values(
        GameLogRow{"good",
                   {ours("c0 BEGIN"), "no marker here", ours("c5 PASS expect.1.0\r"),
                    event("1444.11.12", "  KELM_TEST_V2 r1 0123456789abcdef c0 FAIL  scope "), ours("c0 END")},
                   "c0: BEGIN@1444.11.11 FAIL scope@1444.11.12 END@1444.11.11;c5: PASS expect.1.0@1444.11.11;"},
        GameLogRow{"no_test_lines", {"[a] b", "c"}, ""},
        GameLogRow{"plus_index", {ours("c+5 BEGIN")}, "c5: BEGIN@1444.11.11;"},
        GameLogRow{"not_an_event_line_7", seventh("KELM_TEST_V2 r1 0123456789abcdef c0 BEGIN"),
                   "game.log line 7: test marker is not an engine EVENT record"},
        GameLogRow{"no_date_end", {"EVENT [1444.11.11 KELM_TEST_V2"}, "game.log line 1: malformed EVENT date"},
        GameLogRow{"bad_date", {event("1444.13.1", "KELM_TEST_V2 r1 0123456789abcdef c0 BEGIN")},
                   "game.log line 1: invalid EVENT date"},
        GameLogRow{"other_run", {event("1444.11.11", "KELM_TEST_V2 r2 0123456789abcdef c0 BEGIN")},
                   "game.log line 1: foreign run identity or unsupported protocol"},
        GameLogRow{"nothing_after_index", {ours("c0")}, "game.log line 1: malformed record"},
        GameLogRow{"minus_index", {ours("c-5 BEGIN")}, "game.log line 1: malformed case index"},
        GameLogRow{"empty_index", {ours("c BEGIN")}, "game.log line 1: malformed case index"},
        GameLogRow{"index_past_64_bits", {ours("c18446744073709551616 BEGIN")}, "game.log line 1: malformed case index"},
        GameLogRow{"outside_session", {ours("c1 BEGIN")}, "game.log line 1: record for a case outside this session"},
        GameLogRow{"pass_without_id", {ours("c0 PASS")}, "game.log line 1: malformed or unknown test record"},
        GameLogRow{"lower_case_begin", {ours("c0 begin")}, "game.log line 1: malformed or unknown test record"},
        // One bad line voids the good records before it.
        GameLogRow{"bad_after_good", {ours("c0 BEGIN"), ours("c0 END extra")},
                   "game.log line 2: malformed or unknown test record"}),
    [](const auto& info) { return info.param.name; });

TEST(LogLines, DropOnlyACarriageReturnBeforeAFeed) {
  // The empty line in the middle is kept, as dropping it would shift the line numbers in messages.
  // The last carriage return has no feed after it and stays.
  EXPECT_EQ(log_lines("a\r\n\nb\r"), (std::vector<std::string_view>{"a", "", "b\r"}));
  // A feed at the end closes the last line and does not open an empty one.
  EXPECT_EQ(log_lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_TRUE(log_lines("").empty());
}

}  // namespace
}  // namespace kelm_test::judge
