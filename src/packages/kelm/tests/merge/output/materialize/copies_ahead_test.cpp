/*
 * Checks which plan entries may be copied into staging before their turn comes. The fixture turns
 * each short description into source files, inventory rows and a plan entry, then runs the copier
 * from a given turn until it has nothing left. The one test mixes entries that qualify with
 * entries that must wait, and compares both the staged files and the paths recorded as copied
 * ahead.
 */
#include "kelm/merge/output/materialize/copies_ahead.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kelm/merge/plan/plan_entries.h"
#include "merge/review/plan_entry_fixture.h"
#include "testing/temp_dir.h"

namespace kelm::merge::output::materialize {
namespace {

using model::merge::MergePlanEntry;
using Strategy = model::merge::MergePlanStrategy;

struct Contributor {
  std::string id;
  std::uint64_t precedence = 0;
  bool base = false;
};
const Contributor kGame{"__game__eu4", 0, true};
const Contributor kFirstMod{"modA", 1};
const Contributor kSecondMod{"modB", 2};

class CopiesAheadTest : public ::testing::Test {
 protected:
  // Writes each source's file ("{id} {path}\n"), lists it in the file map and appends the entry.
  void add(Strategy strategy, const std::string& path, const std::vector<Contributor>& sources) {
    // Keyed by the exact spelling, so two paths that differ only in letter case get separate lists
    // and separate entries.
    auto& list = inventory_.documents[path];
    MergePlanEntry entry = kelm::testing::file_entry(path, strategy);
    for (const auto& s : sources) {
      dir_.write(s.id + "/" + path, s.id + " " + path + "\n");
      list.push_back({.contributor = s.id, .root = dir_ / s.id, .path = path, .precedence = s.precedence,
                      .is_base_game = s.base, .parse_ok = true});
      // Built from the row just appended, so the plan and the inventory agree on the contributor;
      // the push has to come first.
      entry.contributors.push_back(plan::plan_contributor(list.back()));
    }
    // The last source wins, so callers list sources by rising precedence. With modA (1) and modB
    // (2) the winner is modB.
    if (!entry.contributors.empty()) entry.winner = entry.contributors.back();
    entries_.push_back(std::move(entry));
  }

  // Runs every piece from `turn`; what was staged, by path, with its content.
  std::map<std::string, std::string> copy_all(std::size_t turn, const std::set<std::size_t>& held_back) {
    const UnitRunContext context{inventory_, {dir_ / "staging", std::nullopt, {}}, resolutions_, frozen_, {}, {}};
    // Units are indices into entries_, so the order of the add calls fixes the numbers used for
    // the turn and for held_back.
    CopiesAhead copies(context, entries_, [&](std::size_t unit) { return held_back.contains(unit); });
    // Each call handles one piece and returns false when none is left. A copy that fails does not
    // throw or stop the loop.
    while (copies.copy_piece(turn, outputs_)) {
    }
    std::map<std::string, std::string> staged;
    // This iterator throws when the directory is missing, so the helper needs at least one file to
    // be staged.
    for (const auto& file : std::filesystem::recursive_directory_iterator(dir_ / "staging")) {
      if (!file.is_regular_file()) continue;
      std::ostringstream text;
      text << std::ifstream(file.path()).rdbuf();
      staged[file.path().lexically_relative(dir_ / "staging").generic_string()] = text.str();
    }
    return staged;
  }

  kelm::testing::TempDir dir_;
  input::resolve::InputInventory inventory_;
  project::ResolutionMap resolutions_;
  FrozenPayloads frozen_;
  std::vector<MergePlanEntry> entries_;
  MaterializedOutputs outputs_;
};

TEST_F(CopiesAheadTest, OnlyCopiesWhoseBytesCannotDependOnWhenTheyAreMade) {
  add(Strategy::CopyThrough, "common/queued_earlier.txt", {kSecondMod});        // 0: before the turn, waits for the flush
  add(Strategy::LastWriterOverlay, "common/applied.txt", {kFirstMod, kSecondMod});  // 1: before the turn, copied at it
  add(Strategy::LastWriterOverlay, "common/overlay.txt", {kFirstMod, kSecondMod});  // 2
  add(Strategy::CopyThrough, "common/copied.txt", {kFirstMod});                // 3
  add(Strategy::CopyThrough, "common/base.txt", {kGame});                  // 4: the game's own file
  add(Strategy::LastWriterOverlay, "common/claimed.txt", {kFirstMod, kSecondMod});  // 5: held back
  add(Strategy::LastWriterOverlay, "common/twice.txt", {kFirstMod});           // 6: a path of two entries,
  add(Strategy::CopyThrough, "common/TWICE.txt", {kSecondMod});                 // 7: spelled in another case
  add(Strategy::StructuralMerge, "common/merged.txt", {kFirstMod, kSecondMod});     // 8: merged, not copied
  add(Strategy::LastWriterOverlay, "common/gone.txt", {kFirstMod, kSecondMod});     // 9: fails, left to its turn
  // Only the winner's file goes; modA's stays. The copier must not fall back to modA, and the path
  // must appear neither in staging nor in the record.
  std::filesystem::remove(dir_ / "modB" / "common" / "gone.txt");
  // Turn 2 puts entries 0 and 1 in the past, yet 0 is still copied and 1 is not: the CopyThrough
  // entry is still waiting, while the overlay was dealt with at its own turn.
  const auto staged = copy_all(2, {5});
  // The content names its source, so overlay.txt holding modB's line also shows that the winner
  // was copied.
  const std::map<std::string, std::string> expected = {
      {"common/copied.txt", "modA common/copied.txt\n"},
      {"common/overlay.txt", "modB common/overlay.txt\n"},
      {"common/queued_earlier.txt", "modB common/queued_earlier.txt\n"},
  };
  EXPECT_EQ(staged, expected);
  std::set<std::string> recorded;
  // Only the paths are compared, because whether a file was cloned depends on the file system.
  for (const auto& [path, cloned] : outputs_.copied_ahead) recorded.insert(path);
  EXPECT_EQ(recorded, (std::set<std::string>{"common/copied.txt", "common/overlay.txt", "common/queued_earlier.txt"}));
}

}  // namespace
}  // namespace kelm::merge::output::materialize
