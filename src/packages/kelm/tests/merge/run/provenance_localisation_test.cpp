/*
 * Runs write_provenance_localisation in a fresh temporary directory and checks the paths it
 * returns against the files it leaves. The tests share kUnits, the texts each merged unit
 * contributes, and kOutput, the paths that count as output, while body() rebuilds the expected
 * file text. Because the file names carry a hash of the content, the cases cover a first write, a
 * repeat that must leave the file alone, a name already taken by other bytes, an empty result and
 * contradictory texts for one key.
 */
#include "kelm/merge/run/provenance_localisation.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelm/platform/hash/blake3.h"
#include "testing/temp_dir.h"

namespace kelm::merge::run {
namespace {

namespace fs = std::filesystem;
using kelm::testing::slurp;

// kelm_b is listed before kelm_a, and kelm_a occurs in two units with equal text, so body()
// matches only if each key is written once and in key order. kelm_c belongs to a path absent from
// kOutput and must be left out.
const UnitProvenanceLocalisation kUnits = {
    {"common/diplomatic_actions/00_actions.txt", {{"kelm_b", "Merged from B"}, {"kelm_a", "Merged from A"}}},
    {"interface/topbar.gui", {{"kelm_a", "Merged from A"}}},
    {"interface/pruned.gui", {{"kelm_c", "not in the output"}}},
};
const PathSet kOutput = {"common/diplomatic_actions/00_actions.txt", "interface/topbar.gui"};

std::string body(std::string_view language) {
  return std::string("\xEF\xBB\xBF") + std::string(language) +
         ":\n kelm_a:0 \"Merged from A\"\n kelm_b:0 \"Merged from B\"\n";
}

TEST(WriteProvenanceLocalisation, OneFilePerLanguageWithEqualEntries) {
  kelm::testing::TempDir dir;
  const auto written = write_provenance_localisation(dir.path(), kUnits, kOutput);
  ASSERT_TRUE(written) << written.error().display();
  // The English text alone gives the digest in all four names, so the files of one set share it
  // although their header lines differ.
  const std::string digest = platform::hash::blake3_hex(body("l_english"));
  ASSERT_EQ(written->size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string_view language = kProvenanceLanguages[i];
    EXPECT_EQ((*written)[i], fmt::format("localisation/kelm_provenance_{}_{}.yml", digest, language));
    EXPECT_EQ(slurp(dir.path() / (*written)[i]), body(language));
  }
}

TEST(WriteProvenanceLocalisation, TheSameContentTwiceTouchesNothing) {
  kelm::testing::TempDir dir;
  const auto first = write_provenance_localisation(dir.path(), kUnits, kOutput);
  ASSERT_TRUE(first);
  const fs::path english = dir.path() / first->front();
  const auto before = fs::last_write_time(english);
  // Backdating by an hour makes a rewrite visible even where file times are coarse.
  fs::last_write_time(english, before - std::chrono::hours(1));
  const auto second = write_provenance_localisation(dir.path(), kUnits, kOutput);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(fs::last_write_time(english), before - std::chrono::hours(1));
}

TEST(WriteProvenanceLocalisation, OtherBytesUnderTheNameFailAndNothingIsWritten) {
  kelm::testing::TempDir dir;
  const std::string digest = platform::hash::blake3_hex(body("l_english"));
  const std::string french = fmt::format("localisation/kelm_provenance_{}_l_french.yml", digest);
  // Only the French name is taken; the missing English file below shows that one collision stops
  // the other languages too.
  dir.write(french, "something else");
  const auto written = write_provenance_localisation(dir.path(), kUnits, kOutput);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().display().find("generated provenance localisation path collides with existing content"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / fmt::format("localisation/kelm_provenance_{}_l_english.yml", digest)));
  EXPECT_EQ(slurp(dir.path() / french), "something else");
}

TEST(WriteProvenanceLocalisation, NoEntriesNoFile) {
  kelm::testing::TempDir dir;
  // No unit in kUnits has this path, so no entry is left, and not even the localisation directory
  // may be created.
  const auto written = write_provenance_localisation(dir.path(), kUnits, PathSet{"interface/other.gui"});
  ASSERT_TRUE(written);
  EXPECT_TRUE(written->empty());
  EXPECT_FALSE(fs::exists(dir.path() / "localisation"));
}

TEST(WriteProvenanceLocalisation, AKeyWithTwoTextsFailsAtTheLaterUnit) {
  UnitProvenanceLocalisation units = kUnits;
  // kelm_b already reads "Merged from B" in the unit under common/, which sorts before
  // interface/topbar.gui, so the error has to name the latter.
  units["interface/topbar.gui"]["kelm_b"] = "Merged from C";
  kelm::testing::TempDir dir;
  const auto written = write_provenance_localisation(dir.path(), units, kOutput);
  ASSERT_FALSE(written);
  const std::string text = written.error().display();
  EXPECT_NE(text.find("provenance localisation key collision for kelm_b"), std::string::npos);
  EXPECT_NE(text.find("interface/topbar.gui"), std::string::npos);
}

}  // namespace
}  // namespace kelm::merge::run
