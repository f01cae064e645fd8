/*
 * Checks when a log counts as finished: when it holds an end record for every case index of the
 * bundle. One table of logs drives two tests, the first giving all_cases_ended the whole text, the
 * second growing the same logs byte by byte under a CaseEndWatcher and comparing the two at each
 * size. A last test covers invalid bytes and a log replaced by a shorter one.
 */
#include "kelm_runner/layout/case_end.h"

#include <gtest/gtest.h>

#include <fstream>

#include "session_bundle.h"
#include "testing/temp_dir.h"

namespace kelm_runner::layout {
namespace {

const std::string kLine = "[effectimplementation.cpp:1]: EVENT [1444.11.18]: ";

kelm_test::compile::Bundle bundle_of(std::vector<std::uint64_t> cases) {
  auto bundle = testing::one_case_bundle();
  bundle.cases = std::move(cases);
  return bundle;
}

// Adds no newline, so that each table row decides what follows END: a newline, blanks, more text
// or nothing.
std::string end_of(std::uint64_t case_index) {
  return kLine + std::string(testing::kMarker) + " c" + std::to_string(case_index) + " END";
}

struct EndCase {
  std::string name;
  std::vector<std::uint64_t> cases;
  std::string log;
  bool ended;
};

const std::vector<EndCase>& end_cases() {
  static const std::vector<EndCase> cases = {
      {"only case 1 ended", {0, 1}, end_of(1) + "\n", false},
      {"both ended, in any order", {0, 1}, end_of(1) + "\n" + end_of(0) + "\n", true},
      {"case 11 does not end case 1", {1}, end_of(11) + "\n", false},
      {"trailing blanks and a carriage return", {0}, end_of(0) + "  \t\r\n", true},
      {"unfinished last line", {0}, end_of(0), true},
      {"end record not at the end of the line", {0}, end_of(0) + " later\n", false},
      {"another run's marker", {0}, kLine + "KELM_TEST_V2 run2 0123456789abcdef c0 END\n", false},
      {"a bundle without cases", {}, "", true},
      {"empty log", {0}, "", false},
  };
  return cases;
}

TEST(AllCasesEnded, NeedsTheEndRecordOfEveryCase) {
  for (const EndCase& c : end_cases()) EXPECT_EQ(all_cases_ended(c.log, bundle_of(c.cases)), c.ended) << c.name;
}

// The watcher reads only what the log gained, and must agree with a whole read at every size.
TEST(CaseEndWatcher, AgreesWithAWholeReadAsTheLogGrows) {
  for (const EndCase& c : end_cases()) {
    kelm::testing::TempDir dir;
    const auto bundle = bundle_of(c.cases);
    CaseEndWatcher watcher(bundle, dir / "game.log");
    // A log that cannot be read never ends a session, not even one without cases.
    EXPECT_FALSE(watcher.all_ended()) << c.name << ": before the log exists";
    const std::string log = "noise\n" + c.log;
    // Every prefix is tried, so records are also seen half written. In the " later" row the answer
    // turns true at END and false again one byte on, so the watcher may not hold on to a result
    // from an unfinished line.
    for (std::size_t size = 0; size <= log.size(); ++size) {
      std::ofstream(dir / "game.log", std::ios::binary | std::ios::trunc) << log.substr(0, size);
      ASSERT_EQ(watcher.all_ended(), all_cases_ended(log.substr(0, size), bundle)) << c.name << " at " << size;
    }
  }
}

TEST(CaseEndWatcher, BytesThatAreNotUtf8FailAsAWholeReadDoes) {
  kelm::testing::TempDir dir;
  const auto bundle = bundle_of({0});
  CaseEndWatcher watcher(bundle, dir / "game.log");
  dir.write("game.log", "\xFF\n");
  EXPECT_FALSE(watcher.all_ended());
  // The log grows by a valid end record, but the bad byte in front of it still makes the whole log
  // count as not ended.
  dir.write("game.log", "\xFF\n" + end_of(0) + "\n");
  EXPECT_FALSE(watcher.all_ended());
  // A new, shorter log in its place is read from the start.
  dir.write("game.log", end_of(0) + "\n");
  EXPECT_TRUE(watcher.all_ended());
}

}  // namespace
}  // namespace kelm_runner::layout
