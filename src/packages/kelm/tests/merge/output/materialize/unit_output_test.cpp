/*
 * Exercises write_unit_output, which settles what a unit leaves in the staging directory: a file
 * kept from the prior output, an external source, nothing at all, or the merged text. The fixture
 * holds the unit, the place, the rules, the frozen payloads and the report, and write() passes
 * them on, so a test sets members, calls write() and then looks at the outcome, the staged file
 * and the report. These members last for a whole test, so a table resets those whose leftovers
 * would reach a check.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelm/merge/output/materialize/unit_output.h"
#include "testing/game_path.h"
#include "testing/temp_dir.h"

namespace kelm::merge::output {
namespace {

namespace fs = std::filesystem;
using kelm::testing::slurp;
using model::merge::HandlerResolutionRecord;

constexpr const char* kUnitPath = "common/ideas/x.txt";

class UnitOutput : public ::testing::Test {
 protected:
  // With nothing else set, a write stages this merged text and reports this one record; the tests
  // change only what they need to leave that path.
  UnitOutput() {
    place_.staging_root = dir_ / "staging";
    unit_.merged_text = "merged = yes\n";
    unit_.handler_resolutions.push_back({kUnitPath, "prefer_mod", "modB", std::nullopt});
  }

  std::expected<UnitOutputOutcome, error::MergeError> write() {
    return write_unit_output(kelm::testing::gp(kUnitPath), unit_, place_, resolutions_, frozen_, report_);
  }
  fs::path staged() const { return dir_ / "staging" / kUnitPath; }
  std::vector<std::string> actions() const {
    std::vector<std::string> out;
    for (const auto& r : report_.handler_resolutions) out.push_back(r.action);
    return out;
  }

  kelm::testing::TempDir dir_;
  ResolvedUnitOutput unit_;
  UnitOutputPlace place_;
  project::ResolutionMap resolutions_;
  FrozenPayloads frozen_;
  model::merge::MergeReport report_;
};

// keep_existing wins over an external source, which wins over the equal-to-base flag, which
// wins over the merged text; each outcome leaves its own record.
TEST_F(UnitOutput, PrecedenceOfTheOutcomes) {
  struct Case {
    const char* label;
    bool keep, external, equal_to_base;
    UnitOutputOutcome outcome;
    std::optional<std::string> staged;
    std::vector<std::string> actions;
  };
  const std::vector<Case> cases = {
      {"keep over all", true, true, true, UnitOutputOutcome::KeptExisting, "prior = yes\n", {"kept_existing"}},
      {"external over equal", false, true, true, UnitOutputOutcome::ExternalSource, "external = yes\n", {"external"}},
      {"equal to base", false, false, true, UnitOutputOutcome::SkippedAsVanilla, std::nullopt, {"noop_skipped_vs_vanilla"}},
      {"merged text", false, false, false, UnitOutputOutcome::Written, "merged = yes\n", {"prefer_mod"}},
  };
  // Both sources stay in place for all rows, so rows differ only in their flags, and no outcome
  // wins merely because a file is absent.
  dir_.write(std::string("prior/") + kUnitPath, "prior = yes\n");
  const fs::path external = dir_.write("chosen.txt", "external = yes\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clearing the staging directory matters for the equal-to-base row: it stages nothing, and the
    // external row's file would otherwise still be there.
    fs::remove_all(dir_ / "staging");
    report_ = {};
    place_.prior_output_root = dir_ / "prior";
    unit_.keep_existing.clear();
    if (c.keep) unit_.keep_existing.insert(kUnitPath);
    unit_.external_sources.clear();
    if (c.external) unit_.external_sources[kUnitPath] = {external, false};
    unit_.equal_to_base = c.equal_to_base;
    auto outcome = write();
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(*outcome, c.outcome);
    EXPECT_EQ(fs::exists(staged()), c.staged.has_value());
    if (c.staged) EXPECT_EQ(slurp(staged()), *c.staged);
    EXPECT_EQ(actions(), c.actions);
    EXPECT_TRUE(report_.warnings.empty());
  }
  EXPECT_EQ(report_.handler_resolutions.front(),
            (HandlerResolutionRecord{kUnitPath, "prefer_mod", "modB", std::nullopt}));
}

TEST_F(UnitOutput, AKeepExistingRuleAddsThePath) {
  // Only the resolution map asks for the file to be kept; the write itself adds the path to
  // unit_.keep_existing, so the call changes the unit.
  resolutions_.by_file.emplace(kUnitPath, project::ResolutionDecision{project::ResolutionDecision::Kind::KeepExisting});
  dir_.write(std::string("prior/") + kUnitPath, "prior = yes\n");
  place_.prior_output_root = dir_ / "prior";
  EXPECT_EQ(write().value(), UnitOutputOutcome::KeptExisting);
  EXPECT_TRUE(unit_.keep_existing.contains(kUnitPath));
  EXPECT_EQ(slurp(staged()), "prior = yes\n");
}

// A kept file that cannot be carried counts as absent: a warning names it and the merged text
// is written instead.
TEST_F(UnitOutput, KeptFileAbsentOrRefused) {
  struct Case {
    const char* label;
    bool prior_root;
    std::function<void(const kelm::testing::TempDir&)> setup;
    // Without a prior root the warning names the staging path instead.
    fs::path named;  // relative to the temporary directory
  };
  const std::vector<Case> cases = {
      {"no prior root", false, [](const auto&) {}, fs::path("staging") / kUnitPath},
      {"missing prior file", true, [](const auto&) {}, fs::path("prior") / kUnitPath},
      {"linked file",
       true,
       [](const auto& d) {
         // The link leads to a readable file with other text, so the row fails on the staged
         // content if the link is ever followed.
         d.write("outside.txt", "secret = yes\n");
         fs::create_directories(d / "prior/common/ideas");
         fs::create_symlink(d / "outside.txt", d / "prior/common/ideas/x.txt");
       },
       fs::path("prior") / kUnitPath},
      {"linked directory below the root",
       true,
       [](const auto& d) {
         // Here x.txt itself is a regular file and only the directory common above it is a link,
         // so the check has to cover the directories between the root and the file too.
         d.write("outside/ideas/x.txt", "secret = yes\n");
         fs::create_directories(d / "prior");
         fs::create_directory_symlink(d / "outside", d / "prior/common");
       },
       fs::path("prior") / kUnitPath},
      {"a directory in place of the file", true,
       [](const auto& d) { fs::create_directories(d / "prior" / kUnitPath); }, fs::path("prior") / kUnitPath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    kelm::testing::TempDir dir;
    place_.staging_root = dir / "staging";
    place_.prior_output_root = c.prior_root ? std::optional(dir / "prior") : std::nullopt;
    c.setup(dir);
    report_ = {};
    unit_.keep_existing = {kUnitPath};
    auto outcome = write_unit_output(kelm::testing::gp(kUnitPath), unit_, place_, resolutions_, frozen_, report_);
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(*outcome, UnitOutputOutcome::Written);
    EXPECT_EQ(slurp(dir / "staging" / kUnitPath), "merged = yes\n");
    EXPECT_EQ(report_.warnings,
              std::vector<std::string>{"keep_existing_failed: file does not exist in prior output: " +
                                       (dir.path() / c.named).string()});
  }
}

// Unlike an absent or refused file, this one ends the write with an error: there is no fallback to
// the merged text and nothing is staged.
TEST_F(UnitOutput, AKeptFileWithProvenanceReferencesFails) {
  dir_.write(std::string("prior/") + kUnitPath, "tooltip = KELM_PROVENANCE_abc\n");
  place_.prior_output_root = dir_ / "prior";
  unit_.keep_existing = {kUnitPath};
  auto outcome = write();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message,
            "keep_existing cannot carry a script containing KELM_PROVENANCE_ references without its exact generated "
            "localisation dependencies");
  EXPECT_FALSE(fs::exists(staged()));
}

TEST_F(UnitOutput, ExternalSources) {
  const fs::path fifo = dir_ / "fifo";
  // Opening a FIFO that has no writer blocks, so reading this source would hang the test instead
  // of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* label;
    ExternalResolutionSource source;
    std::optional<std::string> staged;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"frozen payload", {dir_ / "a/../frozen.txt", true}, "frozen bytes", ""},
      {"frozen payload missing", {dir_ / "other.txt", true}, std::nullopt,
       "prepared external resolution payload is missing for common/ideas/x.txt"},
      {"a FIFO is not read", {fifo, false}, std::nullopt,
       "external resolution source " + fifo.string() + " is not a regular file"},
      {"missing file", {dir_ / "gone.txt", false}, std::nullopt,
       "failed to read external resolution source " + (dir_ / "gone.txt").string() + " for common/ideas/x.txt: "},
  };
  // The key has the same spelling as the source path, a/.. included, because paths compare element
  // by element and not by the file they lead to. The test creates no such file on disk, so the
  // staged bytes can only come from this map.
  frozen_[dir_ / "a/../frozen.txt"] = "frozen bytes";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    unit_.external_sources = {{kUnitPath, c.source}};
    auto outcome = write();
    if (c.staged) {
      ASSERT_TRUE(outcome) << outcome.error().display();
      EXPECT_EQ(slurp(staged()), *c.staged);
      EXPECT_EQ(report_.handler_resolutions.back(),
                (HandlerResolutionRecord{kUnitPath, "external", c.source.source_file.string(), std::nullopt}));
    } else {
      ASSERT_FALSE(outcome);
      // A substring is enough because the missing-file message goes on with further error text
      // after the last colon.
      EXPECT_TRUE(outcome.error().display().find(c.error) != std::string::npos) << outcome.error().display();
    }
  }
}

TEST_F(UnitOutput, EqualToBaseBelowAReplacedDirectoryIsStillWritten) {
  unit_.equal_to_base = true;
  // Directories match without regard to case, but by whole names: common/Ideas covers
  // common/ideas/x.txt, while common/idea, though a prefix of the text, does not.
  place_.replaced_directories = {"common/Ideas"};
  EXPECT_EQ(write().value(), UnitOutputOutcome::Written);
  EXPECT_EQ(slurp(staged()), "merged = yes\n");
  place_.replaced_directories = {"common/idea"};
  // The first write left the file behind; once removed, it cannot be taken for one from the second
  // write.
  fs::remove(staged());
  EXPECT_EQ(write().value(), UnitOutputOutcome::SkippedAsVanilla);
  EXPECT_FALSE(fs::exists(staged()));
}

TEST_F(UnitOutput, MergedTextIsEncodedForTheGame) {
  // The two UTF-8 bytes C3 A9 come out as the single byte E9, the Windows-1252 code of the same
  // letter.
  unit_.merged_text = "name = \"Caf\xC3\xA9\"\n";
  EXPECT_EQ(write().value(), UnitOutputOutcome::Written);
  EXPECT_EQ(slurp(staged()), "name = \"Caf\xE9\"\n");
}

}  // namespace
}  // namespace kelm::merge::output
