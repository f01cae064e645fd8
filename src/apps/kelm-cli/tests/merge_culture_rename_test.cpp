// A reviewed culture rename carried through `kelm merge` as a user runs it: one mod renames a
// culture of the game, another mod's event names it by its old name.
#include "run_kelm.h"
#include "kelm/platform/hash/sha256.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelm_cli::testing::run_kelm;
using kelm_cli::testing::RunResult;

// The texts of every file below `root` whose relative path starts with `prefix`, joined.
std::string texts_below(const fs::path& root, std::string_view prefix) {
  std::string joined;
  if (!fs::exists(root)) return joined;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    if (fs::relative(entry.path(), root).generic_string().starts_with(prefix)) joined += kelm::testing::slurp(entry.path());
  }
  return joined;
}

class MergeCultureRename : public ::testing::Test {
 protected:
  MergeCultureRename() {
    fs::copy(kelm::testing::fixtures_dir() / "merge-culture-rename", playset(), fs::copy_options::recursive);
    for (const auto& [name, dir] : {std::pair{"KELM_CONFIG_DIR", &config_dir}, {"KELM_CACHE_ROOT", &cache_root},
                                    {"KELM_DATA_DIR", &data_dir}})
      env.push_back(std::string(name) + "=" + dir->path().string());
    env.push_back("HOME=" + work.path().string());
    const RunResult built =
        run_kelm({"data", "build", "eu4", "--from-game-path", (playset() / "game").string(), "--install"}, env);
    EXPECT_EQ(built.status, 0) << built.err;
  }

  fs::path playset() const { return work.path() / "playset"; }
  fs::path out() const { return work.path() / "merged"; }
  fs::path reviewed_file() const { return playset() / "mods/renamer/common/cultures/00_cultures.txt"; }

  RunResult merge() const {
    return run_kelm({"merge", (playset() / "kelm.toml").string(), "--out", out().string(), "--confirm",
                     "--non-interactive"},
                    env, work.path());
  }

  kelm::testing::TempDir work;
  kelm::testing::TempDir config_dir;
  kelm::testing::TempDir cache_root;
  kelm::testing::TempDir data_dir;
  std::vector<std::string> env;
};

TEST_F(MergeCultureRename, TheReviewedRenameReachesEveryReferenceAndTheReviewedFileIsBound) {
  const std::string sha = kelm::platform::hash::sha256_hex(kelm::testing::slurp(reviewed_file()));
  const RunResult r = merge();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("transformation withheld"), std::string::npos) << r.out;
  const std::string event = kelm::testing::slurp(out() / "events/sweden.txt");
  EXPECT_NE(event.find("primary_culture = svear"), std::string::npos) << event;
  EXPECT_NE(event.find("change_primary_culture = svear"), std::string::npos) << event;
  EXPECT_EQ(event.find("swedish"), std::string::npos) << event;
  const std::string cultures = texts_below(out(), "common/cultures/");
  EXPECT_NE(cultures.find("svear"), std::string::npos) << cultures;
  EXPECT_EQ(cultures.find("swedish"), std::string::npos) << cultures;
  const std::string plan = kelm::testing::slurp(out() / ".kelm/kelm-merge-plan.json");
  EXPECT_NE(plan.find("reviewed culture mapping: swedish -> svear from renamer:common/cultures/00_cultures.txt SHA256 " +
                      sha),
            std::string::npos)
      << plan;
  EXPECT_NE(plan.find("culture identity adaptation: swedish -> svear"), std::string::npos) << plan;

  // One changed byte of the reviewed file refuses the merge.
  std::string changed = kelm::testing::slurp(reviewed_file());
  changed.back() = ' ';
  std::ofstream(reviewed_file(), std::ios::binary) << changed;
  fs::remove_all(out());
  const RunResult stale = merge();
  EXPECT_NE(stale.status, 0);
  EXPECT_NE(stale.err.find("stale culture decision for `renamer:common/cultures/00_cultures.txt`: expected SHA256 " +
                           sha + ", observed " + kelm::platform::hash::sha256_hex(changed)),
            std::string::npos)
      << stale.err;
  EXPECT_FALSE(fs::exists(out()));
}

}  // namespace
