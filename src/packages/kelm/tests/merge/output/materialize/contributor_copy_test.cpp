/*
 * Checks how the winning mod's file reaches the staging directory: looked up in the inventory,
 * then copied unchanged, written with recorded repairs, or replaced by stored override bytes. The
 * fixture sets up one mod with one broken file, and each test alters the inventory, the plan entry
 * or the staging directory before it copies. Content is compared as raw bytes because the file is
 * Windows-1252 and must not come out re-encoded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/merge/output/materialize/contributor_copy.h"
#include "testing/temp_dir.h"

namespace kelm::merge::output {
namespace {

namespace fs = std::filesystem;
using kelm::testing::slurp;
using model::merge::MergePlanContributor;
using model::merge::MergePlanEntry;

constexpr const char* kCopiedPath = "common/ideas/x.txt";
// A Windows-1252 file with an unmatched closing brace the parser repairs by removing it.
constexpr std::string_view kBroken = "name = \"Caf\xE9\"\n}\n";

class ContributorCopy : public ::testing::Test {
 protected:
  ContributorCopy()
      : entry_{.target = {model::merge::MergeFileTarget{model::game_path::GamePathBuf::parse(kCopiedPath).value()}}} {
    source_ = dir_.write(std::string("modA/") + kCopiedPath, kBroken);
    input::resolve::ResolvedMod mod;
    mod.steam_id_text = "modA";
    inventory_.mods.push_back(mod);
    // Added together with the mod, so both sit at index 0. The snapshot exists but is empty, which
    // record_issue relies on when it dereferences it.
    inventory_.mod_snapshots.emplace_back(input::mod_snapshot::ModSemanticSnapshot{});
    inventory_.documents[kCopiedPath] = {
        {.contributor = "modA", .root = dir_ / "modA", .path = kCopiedPath, .precedence = 1, .parse_ok = true}};
    entry_.winner = MergePlanContributor{"modA", kCopiedPath, 1, false};
    entry_.contributors = {*entry_.winner};
  }

  void record_issue(bool with_repair) {
    std::optional<model::document::SourceRepair> repair;
    if (with_repair) repair = model::document::SourceRepair{model::document::SourceRepairEdit::RemovedClosingBrace};
    inventory_.mod_snapshots[0]->semantic_index.parse_issues.push_back(
        {"modA", kCopiedPath, 2, 1, "unmatched closing brace", repair, std::nullopt});
  }

  // The result tells a cloned file (true) from a written one (false).
  std::expected<bool, error::MergeError> copy() { return copy_contributor_file(inventory_, entry_, dir_ / "staging"); }
  fs::path staged() const { return dir_ / "staging" / kCopiedPath; }

  kelm::testing::TempDir dir_;
  fs::path source_;
  input::resolve::InputInventory inventory_;
  MergePlanEntry entry_;
};

TEST_F(ContributorCopy, WinnerResolution) {
  struct Case {
    const char* label;
    std::optional<MergePlanContributor> winner;
    bool in_inventory;
    std::string error;  // empty: found
  };
  // Two lookups can fail, with different messages: the path has no documents at all, or it has
  // some but none matches the winner. The inventory holds modA at precedence 1 as an ordinary mod,
  // so neither precedence 2 nor the base game flag finds it.
  const std::vector<Case> cases = {
      {"found", MergePlanContributor{"modA", kCopiedPath, 1, false}, true, ""},
      {"no winner", std::nullopt, true, "merge plan entry common/ideas/x.txt is missing a winner"},
      {"path not in the inventory", MergePlanContributor{"modA", kCopiedPath, 1, false}, false,
       "input is missing contributor inventory for common/ideas/x.txt"},
      {"other precedence", MergePlanContributor{"modA", "mods/a", 2, false}, true,
       "winner modA at precedence 2 (source mods/a) is missing from input inventory for common/ideas/x.txt"},
      {"base game", MergePlanContributor{"modA", "game", 1, true}, true,
       "winner modA (base game) at precedence 1 (source game) is missing from input inventory for common/ideas/x.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    entry_.winner = c.winner;
    // A copy, so that clearing the documents for one row does not reach the rows after it.
    auto inventory = inventory_;
    if (!c.in_inventory) inventory.documents.clear();
    auto found = contributor_inventory_entry(inventory, entry_);
    if (c.error.empty()) {
      ASSERT_TRUE(found) << found.error().display();
      // The winner carries only a relative path here; the full path comes from the root and path
      // in the inventory.
      EXPECT_EQ(*found, source_);
    } else {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().message, c.error);
    }
  }
}

// Only a file whose every recorded issue carries a repair is written repaired; it keeps its
// Windows-1252 bytes. Anything else is the file unchanged.
TEST_F(ContributorCopy, RecordedRepairs) {
  struct Case {
    const char* label;
    std::vector<bool> records;  // with or without a repair
    std::string staged;
  };
  // The repair removes the brace alone and leaves its line break, so "\n}\n" becomes "\n\n", and
  // the E9 byte stays as it is. In the last row one issue without a repair is enough to keep the
  // brace as well.
  const std::vector<Case> cases = {
      {"no record", {}, std::string(kBroken)},
      {"repaired", {true}, "name = \"Caf\xE9\"\n\n"},
      {"a record without repair", {true, false}, std::string(kBroken)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The fixture outlives each row, so earlier issues must go first. The staged file stays, which
    // means the later rows also replace an existing target.
    inventory_.mod_snapshots[0]->semantic_index.parse_issues.clear();
    for (bool with_repair : c.records) record_issue(with_repair);
    auto copied = copy();
    ASSERT_TRUE(copied) << copied.error().display();
    EXPECT_EQ(slurp(staged()), c.staged);
    // A repaired file is written; an unchanged one is cloned where the file system can (ext4
    // cannot, so both answers are right there).
    if (!c.records.empty() && c.records == std::vector<bool>{true}) EXPECT_FALSE(*copied);
  }
}

TEST_F(ContributorCopy, RepairsOfAnotherModAreNotApplied) {
  // Path, position and repair match the file, and the issue even sits in modA's snapshot; only the
  // mod id differs, and that alone must rule it out.
  inventory_.mod_snapshots[0]->semantic_index.parse_issues.push_back(
      {"modB", kCopiedPath, 2, 1, "unmatched closing brace",
       model::document::SourceRepair{model::document::SourceRepairEdit::RemovedClosingBrace}, std::nullopt});
  ASSERT_TRUE(copy());
  EXPECT_EQ(slurp(staged()), kBroken);
}

TEST_F(ContributorCopy, AReviewedReplacementIsWrittenWithItsStoredBytesInTheFilesEncoding) {
  game::eu4::script::ParsedScriptFile file;
  file.mod_id = "modA";
  file.relative_path = kCopiedPath;
  file.ast.path = kCopiedPath;
  const std::string final_bytes = "name = \"Se\xF1or\"\n";
  // The same text is given twice: as UTF-8, where ñ is C3 B1, and as the final bytes, where it is
  // F1. The staged file must equal the second form.
  inventory_.semantic_snapshot_inputs.insert_override(std::move(file), "name = \"Se\xC3\xB1or\"\n",
                                                      {final_bytes.begin(), final_bytes.end()});
  record_issue(true);  // the stored bytes win over re-applying recorded repairs
  auto copied = copy();
  ASSERT_TRUE(copied) << copied.error().display();
  EXPECT_FALSE(*copied);
  EXPECT_EQ(slurp(staged()), final_bytes);
}

TEST_F(ContributorCopy, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
  const fs::path outside = dir_.write("outside.txt", "untouched");
  fs::create_directories(staged().parent_path());
  // The link occupies the staged path itself, so writing through it would change outside.txt.
  fs::create_symlink(outside, staged());
  ASSERT_TRUE(copy());
  EXPECT_FALSE(fs::is_symlink(staged()));
  EXPECT_EQ(slurp(staged()), kBroken);
  EXPECT_EQ(slurp(outside), "untouched");
}

}  // namespace
}  // namespace kelm::merge::output
