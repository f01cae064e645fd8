// `kelm merge` end to end on the real mods (skipped without KELM_REALDATA): the realistic and
// the stress playset as project files over installed base data of the real game. Disabled until
// the analysis driver is in the build.
#include "run_kelm.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelm_cli::testing::run_kelm;
using kelm_cli::testing::RunResult;

std::string slurp_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = slurp_file(entry.path());
  return files;
}

std::string toml_path(const fs::path& path) {
  std::string out = "\"";
  for (const char c : path.string()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

struct Playset {
  const char* name;
  std::vector<std::string> mods;
};

class MergeRealInputs : public ::testing::TestWithParam<Playset> {
 protected:
  void SetUp() override {
    const char* realdata = std::getenv("KELM_REALDATA");
    if (!realdata) GTEST_SKIP() << "KELM_REALDATA is not set";
    root = realdata;
    for (const auto& [name, dir] : {std::pair{"KELM_CONFIG_DIR", &config_dir}, {"KELM_CACHE_ROOT", &cache_root},
                                    {"KELM_DATA_DIR", &data_dir}})
      env.push_back(std::string(name) + "=" + dir->path().string());
    const RunResult built =
        run_kelm({"data", "build", "eu4", "--from-game-path", (root / "eu4-vanilla-1.36").string(), "--install"}, env);
    ASSERT_EQ(built.status, 0) << built.err;
    std::string project = "[project]\ngame = \"eu4\"\ngame_path = " + toml_path(root / "eu4-vanilla-1.36") + "\n";
    for (const std::string& mod : GetParam().mods)
      project += "\n[[project.mods]]\nid = \"" + mod + "\"\npath = " + toml_path(root / mod) + "\n";
    std::ofstream(work / "kelm.toml") << project;
  }

  RunResult merge(const fs::path& out, std::vector<std::string> extra) const {
    std::vector<std::string> args = {"merge", (work / "kelm.toml").string(), "--out", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_kelm(args, env, work.path());
  }

  fs::path root;
  kelm::testing::TempDir work;
  kelm::testing::TempDir config_dir;
  kelm::testing::TempDir cache_root;
  kelm::testing::TempDir data_dir;
  std::vector<std::string> env;
};

TEST_P(MergeRealInputs, MergesEveryUnitOrNamesItsConflict) {
  const fs::path out = work / "merged";
  const fs::path review_path = work / "review.json";
  const RunResult r = merge(out, {"--confirm", "--non-interactive", "--review-json", review_path.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::printf("%s\n", r.out.substr(r.out.find("Kelm Merge Report")).c_str());

  const auto review = nlohmann::json::parse(slurp_file(review_path));
  const auto report = nlohmann::json::parse(slurp_file(out / ".kelm" / "kelm-merge-report.json"));
  std::set<std::string> named;
  for (const auto& entry : report["conflict_resolutions"]) named.insert(entry["path"].get<std::string>());
  std::set<std::string> written;
  for (const auto& unit : review["units"]) {
    const std::string disposition = unit["disposition"];
    const std::string path = unit["path"];
    EXPECT_TRUE(disposition == "safe" || disposition == "copy" || named.contains(path)) << path << ": " << disposition;
    if (unit["strategy"] != "copy_through")
      for (const auto& output : unit["output_paths"]) written.insert(output.get<std::string>());
  }

  // No file that the merge wrote itself has a parse issue.
  const fs::path issues = work / "parse-issues.json";
  const RunResult checked = run_kelm({"check", out.string(), "--parse-issue-report", issues.string()}, env);
  for (const auto& issue : nlohmann::json::parse(slurp_file(issues))) {
    const std::string path = issue["path"];
    for (const std::string& file : written)
      EXPECT_FALSE(path == file || path.ends_with("/" + file)) << path << ": " << issue["message"];
  }

  // Without a terminal and without --confirm a second run leaves the output as it is.
  const auto before = files_below(out);
  const RunResult again = merge(out, {});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(files_below(out), before);
}

TEST_P(MergeRealInputs, OneAndEightJobsWriteTheSameTree) {
  const RunResult one = merge(work / "one", {"--confirm", "--non-interactive", "--jobs", "1"});
  ASSERT_EQ(one.status, 0) << one.err;
  const RunResult eight = merge(work / "eight", {"--confirm", "--non-interactive", "--jobs", "8"});
  ASSERT_EQ(eight.status, 0) << eight.err;
  auto a = files_below(work / "one");
  auto b = files_below(work / "eight");
  // The report records the run's own figures (times, worker count); the merged files must match.
  for (auto* files : {&a, &b}) std::erase_if(*files, [](const auto& f) { return f.first.starts_with(".kelm/"); });
  EXPECT_EQ(a, b);
}

INSTANTIATE_TEST_SUITE_P(Playsets, MergeRealInputs,
                         ::testing::Values(Playset{"realistic",
                                                   {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes",
                                                    "missions-expanded-vu"}},
                                           Playset{"stress", {"vu-1.37-martyrdom", "missions-expanded-vu"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
