// A reviewed culture rename through `kelm merge` over the real base game (skipped without
// KELM_REALDATA): one mod renames swedish in a copy of the game's culture file, another carries
// copies of the game's history and event files that name swedish.
#include "run_kelm.h"
#include "real_inputs/real_base_env.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kelm/game/eu4/cultures/culture_references.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/platform/hash/sha256.h"

namespace {

namespace fs = std::filesystem;
using kelm_cli::testing::run_kelm;
using kelm_cli::testing::RunResult;
using kelm_cli::testing::toml_path;

// Relative to a game or mod root. The same value locates the game's file, places the renamer's
// copy and fills the rename entry's `file`, so the three cannot drift apart.
constexpr std::string_view kCultureFile = "common/cultures/00_cultures.txt";
// Each file listed here must hold at least one literal culture reference to swedish, since the
// rename test demands at least one svear in every merged copy.
const std::vector<std::string> kReferencingFiles = {"history/countries/SWE - Sweden.txt",
                                                    "history/provinces/1-Uppland.txt", "events/FlavorSWE.txt",
                                                    "events/Norse.txt"};

// Binary mode keeps the bytes on disk equal to the string, which matters for the culture file
// because its SHA256 is taken from the string.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The literal culture references of one file, as the index reads them.
std::vector<std::string> culture_names(const fs::path& file, std::string_view game_path) {
  const std::string bytes = kelm::testing::slurp(file);
  const auto text = kelm::game::eu4::text::decode_paradox_bytes(bytes);
  const auto parsed = kelm::game::eu4::script::parser::parse_clausewitz_content(game_path, text.view());
  std::vector<std::string> names;
  // Repeats are kept, one name per reference, so that callers can count them.
  for (const auto& reference : kelm::game::eu4::cultures::culture_file_references(parsed.first, game_path).cultures)
    names.push_back(reference.name);
  return names;
}

// Throwaway configuration, data and cache roots with the real base game's data installed.
class MergeCultureRealInputs : public ::testing::Test, protected kelm_cli::testing::RealBaseEnv {
 protected:
  void SetUp() override {
    // Skipping here also keeps the test body from running, and a failed install below does the
    // same.
    if (!find_real_inputs()) GTEST_SKIP() << "KELM_REALDATA is not set";
    const RunResult built = install_base_data(game());
    ASSERT_EQ(built.status, 0) << built.err;
  }

  fs::path game() const { return root / "eu4-vanilla-1.36"; }
  // The project file's head; the mods follow it.
  std::string project_head() const { return "[project]\ngame = \"eu4\"\ngame_path = " + toml_path(game()) + "\n"; }
  // Expects kelm.toml to be written and flushed already. The status is left for the caller to
  // check.
  RunResult merge(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"merge", (work / "kelm.toml").string(), "--out", (work / "merged").string(),
                                     "--confirm", "--non-interactive"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_kelm(args, env, work.path());
  }
};

TEST_F(MergeCultureRealInputs, ARenameOfSwedishReachesTheOtherModsFiles) {
  std::string cultures = kelm::testing::slurp(game() / kCultureFile);
  const auto at = cultures.find("\tswedish = {");
  ASSERT_NE(at, std::string::npos);
  // The match starts at the tab, so `at + 1` skips it and 7 is the length of `swedish`: `\tswedish
  // = {` becomes `\tsvear = {`, with the rest of the block untouched.
  cultures.replace(at + 1, 7, "svear");
  write_file(work / "renamer" / kCultureFile, cultures);
  write_file(work / "renamer" / "descriptor.mod", "name=\"Renamer\"\nsupported_version=\"1.36.*\"\n");
  // These copies are unchanged and still say swedish, so a new svear reference in the output comes
  // from the merge.
  for (const auto& path : kReferencingFiles) write_file(work / "sweden" / path, kelm::testing::slurp(game() / path));
  write_file(work / "sweden" / "descriptor.mod", "name=\"Sweden\"\nsupported_version=\"1.36.*\"\n");
  // The temporary stream is destroyed at the end of this statement, which flushes kelm.toml before
  // the merge reads it. The hash covers the edited text, the same bytes the renamer mod holds.
  std::ofstream(work / "kelm.toml") << project_head()
                                    << "\n[[project.mods]]\nid = \"renamer\"\npath = " << toml_path(work / "renamer")
                                    << "\n\n[[project.mods]]\nid = \"sweden\"\npath = " << toml_path(work / "sweden")
                                    << "\n\n[[cultures.renames]]\nfrom = \"swedish\"\nto = \"svear\"\nmod = "
                                       "\"renamer\"\nfile = \""
                                    << kCultureFile << "\"\nsha256 = \"" << kelm::platform::hash::sha256_hex(cultures)
                                    << "\"\n";

  const fs::path out = work / "merged";
  const RunResult r = merge({});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("transformation withheld"), std::string::npos) << r.out;
  for (const auto& path : kReferencingFiles) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(fs::exists(out / path));
    // Counting parsed references ignores the word where it is not a culture reference. The svear
    // count guards against a pass when references were dropped or none were read.
    const auto names = culture_names(out / path, path);
    EXPECT_EQ(std::ranges::count(names, "swedish"), 0);
    EXPECT_GT(std::ranges::count(names, "svear"), 0);
  }
  const std::string plan = kelm::testing::slurp(out / ".kelm/kelm-merge-plan.json");
  EXPECT_NE(plan.find("culture identity adaptation: swedish -> svear"), std::string::npos);
}

// The four-mod playset moves two cultures to other groups: the culture unit's review carries one
// note for each, and no other.
TEST_F(MergeCultureRealInputs, TheFourModPlaysetNotesItsTwoGroupMoves) {
  std::ofstream project(work / "kelm.toml");
  project << project_head();
  // Each id is also the mod's folder name under `root`.
  for (const char* mod : {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes", "missions-expanded-vu"})
    project << "\n[[project.mods]]\nid = \"" << mod << "\"\npath = " << toml_path(root / mod) << "\n";
  // This stream lives until the end of the test, so it must be closed for the merge to see the
  // whole file.
  project.close();

  const RunResult r = merge({"--review-all"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A set counts a note printed twice once, and its sorting puts `cornish` before `quebecois` for
  // the checks below.
  std::set<std::string> moves;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // Cutting at `note: ` drops whatever precedes it on the line. A matching line must contain it,
    // as `substr` throws on `npos`.
    if (line.find(" moves from group ") != std::string::npos) moves.insert(line.substr(line.find("note: ")));
  }
  // Fatal on a mismatch, because the next checks dereference the first and second elements.
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_TRUE(moves.begin()->starts_with("note: culture `cornish` moves from group `british` to `gaelic`"));
  EXPECT_TRUE(std::next(moves.begin())->starts_with("note: culture `quebecois` moves from group `french` to `british`"));
  // Only the start and end of a note are compared, which leaves the number of indexed files free
  // to vary.
  for (const auto& note : moves) EXPECT_TRUE(note.ends_with(" indexed file(s) test these groups and see the moved culture"));
}

}  // namespace
