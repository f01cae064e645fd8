// `check --fix` in place and the undo command it prints, run as a modder would: the built binary,
// inputs named in every usual way, and the restore run from wherever the user happens to be.
#include "kelm/platform/hash/sha256.h"
#include "run_kelm.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using kelm::testing::slurp;
using kelm_cli::testing::run_kelm;
using kelm_cli::testing::RunResult;

// Runs the built binary on a throwaway workspace and compares exit status, printed text and file
// bytes. The first test chains three runs: a fix, a restore from the directory that undo_dir cuts
// out of the fix's output, and the same restore again. The second test skips the fix and writes a
// backup by hand, then restores it from two directories. The runs change the event file in place,
// so their order matters, and a new scenario starts from a new Workspace.
constexpr std::string_view kBroken = "a = { b = 1 }\n}\nc = 2\n";
constexpr std::string_view kFixed = "a = { b = 1 }\n\nc = 2\n";

// tmp/work/my-mod holds one broken event file, and the same fault where the game never looks.
struct Workspace {
  kelm::testing::TempDir tmp;
  std::vector<std::string> env;

  Workspace() {
    // Configuration, home and data directories all point into the temporary directory, so a run
    // depends on nothing the user has set up.
    env = {"KELM_CONFIG_DIR=" + (tmp / "config").string(), "HOME=" + (tmp / "home").string(),
           "KELM_DATA_DIR=" + (tmp / "data").string()};
    tmp.write("work/my-mod/events/x.txt", kBroken);
    tmp.write("work/my-mod/notes.txt", kBroken);
    tmp.write("work/my-mod/#dev/x.txt", kBroken);
    // The mod path is relative to the directory of kelm.toml, which is also the working directory
    // of the project case.
    tmp.write("work/kelm.toml", "[project]\ngame = \"eu4\"\n\n[[project.mods]]\nid = \"my-mod\"\npath = \"my-mod\"\n");
    std::filesystem::create_directories(tmp / "elsewhere");
    // link resolves to work, so link/my-mod and work/my-mod are one directory under two names.
    std::filesystem::create_directory_symlink(tmp / "work", tmp / "link");
  }

  // Resolved through symlinks, because the restore messages compared below print the resolved
  // path. canonical throws if the file is gone.
  std::filesystem::path event() const { return std::filesystem::canonical(tmp / "work/my-mod/events/x.txt"); }
};

// The directory between the quotes of the printed "undo with:" line.
std::string undo_dir(const std::string& out) {
  const std::string prefix = "undo with: kelm check --restore \"";
  const auto at = out.find(prefix);
  // An empty result means that no undo line was printed; the caller asserts on it before using the
  // directory.
  if (at == std::string::npos) return {};
  const auto start = at + prefix.size();
  return out.substr(start, out.find('"', start) - start);
}

TEST(FixAndRestoreEndToEnd, PrintedUndoCommandWorksHoweverTheInputWasNamed) {
  struct Input {
    const char* name;
    std::vector<std::string> args;  // "{tmp}" is the workspace's absolute path
    const char* cwd;                // under the workspace
  };
  const Input inputs[] = {
      {"relative directory", {"check", "my-mod", "--fix"}, "work"},
      {"dot-slash directory", {"check", "./my-mod", "--fix"}, "work"},
      {"kelm.toml with a relative path", {"check", "kelm.toml", "--fix", "--in-place"}, "work"},
      {"absolute directory", {"check", "{tmp}/work/my-mod", "--fix"}, "elsewhere"},
      {"through a symlinked parent", {"check", "link/my-mod", "--fix"}, "."},
  };
  for (const Input& input : inputs) {
    // Each input runs twice, each time in its own Workspace, because a fix and its restore leave a
    // backup behind.
    for (const bool same_dir : {true, false}) {
      const std::string label = std::string(input.name) + (same_dir ? ", restored there" : ", restored elsewhere");
      Workspace w;
      std::vector<std::string> args;
      for (std::string a : input.args) {
        // "{tmp}" is five characters long, so substr(5) keeps "/work/my-mod" to append to the real
        // root.
        if (a.starts_with("{tmp}")) a = w.tmp.path().string() + a.substr(5);
        args.push_back(a);
      }
      const RunResult fixed = run_kelm(args, w.env, w.tmp / input.cwd);
      ASSERT_EQ(fixed.status, 0) << label << "\n" << fixed.out << fixed.err;
      EXPECT_EQ(slurp(w.event()), kFixed) << label;
      EXPECT_EQ(slurp(w.tmp / "work/my-mod/notes.txt"), kBroken) << label;
      EXPECT_EQ(slurp(w.tmp / "work/my-mod/#dev/x.txt"), kBroken) << label;
      EXPECT_EQ(fixed.out.find("Steam replaces"), std::string::npos) << label;
      const std::string dir = undo_dir(fixed.out);
      ASSERT_FALSE(dir.empty()) << label << "\n" << fixed.out;

      // The absolute case already runs in elsewhere, so both of its passes restore from that
      // directory.
      const auto restore_cwd = same_dir ? w.tmp / input.cwd : w.tmp / "elsewhere";
      const RunResult restored = run_kelm({"check", "--restore", dir}, w.env, restore_cwd);
      EXPECT_EQ(restored.status, 0) << label << "\n" << restored.err;
      EXPECT_EQ(restored.out, "restored " + w.event().string() + "\n") << label;
      EXPECT_EQ(slurp(w.event()), kBroken) << label;

      // The file now holds kBroken, which does not match the fixed bytes, so the second restore
      // leaves it alone and still exits with 0.
      const RunResult again = run_kelm({"check", "--restore", dir}, w.env, restore_cwd);
      EXPECT_EQ(again.status, 0) << label;
      EXPECT_EQ(again.out, "left " + w.event().string() + " as it is: it no longer holds the fixed bytes\n") << label;
    }
  }
}

// A manifest of an older version, naming its file relative to where the repair ran: refused
// elsewhere without writing, restored (and said so) from that directory.
TEST(FixAndRestoreEndToEnd, OlderManifestWithARelativeSourceAsksForItsDirectory) {
  Workspace w;
  // Replaces the broken text from the Workspace, so that the file matches sha256_after and counts
  // as still holding the repair.
  w.tmp.write("work/my-mod/events/x.txt", kFixed);
  w.tmp.write("backup/files/0", kBroken);
  nlohmann::ordered_json entry = {{"mod_id", "my-mod"},
                                  {"path", "events/x.txt"},
                                  {"source", "my-mod/events/x.txt"},
                                  {"backup", "files/0"},
                                  {"sha256_before", kelm::platform::hash::sha256_hex(kBroken)},
                                  {"sha256_after", kelm::platform::hash::sha256_hex(kFixed)}};
  // The braces around entry make a JSON array with one element, which gives "files" its list form.
  w.tmp.write("backup/manifest.json", nlohmann::ordered_json{{"files", {entry}}}.dump(2));
  const std::string backup = (w.tmp / "backup").string();

  // The refused run has to come first: it must leave kFixed in place for the second run to
  // restore.
  const RunResult elsewhere = run_kelm({"check", "--restore", backup}, w.env, w.tmp / "elsewhere");
  EXPECT_EQ(elsewhere.status, 1);
  EXPECT_EQ(elsewhere.out, "");
  EXPECT_EQ(elsewhere.err,
            "error: the backup of my-mod/events/x.txt was made from a relative path; run the restore from the "
            "directory that holds my-mod, where the repair ran\n");
  EXPECT_EQ(slurp(w.event()), kFixed);

  const RunResult there = run_kelm({"check", "--restore", backup}, w.env, w.tmp / "work");
  EXPECT_EQ(there.status, 0) << there.err;
  // The expected paths start from the resolved working directory, since the relative source is
  // joined to it.
  const std::string work = std::filesystem::canonical(w.tmp / "work").string();
  EXPECT_EQ(there.out, "the backup names its files by relative paths; they were taken from " + work +
                           "\nrestored " + work + "/my-mod/events/x.txt\n");
  EXPECT_EQ(slurp(w.event()), kBroken);
}

}  // namespace
