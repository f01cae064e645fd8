// `kelm merge` end to end on the real mods (skipped without KELM_REALDATA): the realistic and
// the stress playset as project files over installed base data of the real game, one test per
// playset since each merge is heavy. KELM_BINARY may name a Release build to run instead.
#include "real_inputs/edit_check.h"
#include "real_inputs/script_faults.h"
#include "run_kelm.h"
#include "real_inputs/real_base_env.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/platform/hash/sha256.h"
#include "kelm/util/ascii.h"
#include "kelm/util/windows1252.h"
#include "kelm/project/repairs/source_repair.h"

namespace {

namespace fs = std::filesystem;
using kelm_cli::testing::run_kelm;
using kelm_cli::testing::RunResult;
using kelm_cli::testing::toml_path;

std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = kelm::testing::slurp(entry.path());
  return files;
}

// The paths whose content differs between the trees, or that only one of them holds.
std::vector<std::string> differing_files(const std::map<std::string, std::string>& a,
                                         const std::map<std::string, std::string>& b) {
  std::vector<std::string> paths;
  for (const auto& [path, content] : a)
    if (const auto other = b.find(path); other == b.end() || other->second != content) paths.push_back(path);
  for (const auto& [path, content] : b)
    if (!a.contains(path)) paths.push_back(path);
  return paths;
}

struct Playset {
  const char* name;
  std::vector<std::string> mods;
};

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// "key/path = 0.0725" read as the game reads it, a count of thousandths: "key/path = 0.072".
std::string read_as_thousandths(const std::string& leaf) {
  const auto equals = leaf.rfind(" = ");
  if (equals == std::string::npos) return leaf;
  const std::string value = leaf.substr(equals + 3);
  const auto point = value.find('.');
  if (point == std::string::npos || value.find_first_not_of("-0123456789.") != std::string::npos) return leaf;
  std::string cut = value.substr(0, std::min(value.size(), point + 4));
  while (cut.back() == '0') cut.pop_back();
  if (cut.back() == '.') cut.pop_back();
  if (cut == "-0") cut = "0";
  return leaf.substr(0, equals + 3) + cut;
}

// `relative` below `root`, each part matched without regard to case (the checker writes paths in
// lower case; mods name their files as they like).
std::optional<fs::path> path_ignoring_case(const fs::path& root, const std::string& relative) {
  fs::path at = root;
  for (const auto& part : fs::path(relative)) {
    std::error_code ec;
    std::optional<fs::path> found;
    for (const auto& entry : fs::directory_iterator(at, ec))
      if (kelm::util::ascii_lowercase(entry.path().filename().string()) ==
          kelm::util::ascii_lowercase(part.string()))
        found = entry.path();
    if (!found) return std::nullopt;
    at = *found;
  }
  return at;
}

// A definition whose merged copy differs only in fraction digits past the thousandths, which the
// merge cuts on purpose: the game reads both alike.
bool differs_in_unread_digits(const nlohmann::json& excerpt) {
  if (!excerpt.contains("lost") || !excerpt.contains("unexpected")) return false;
  if (excerpt.value("lost_count", -1) != excerpt.value("unexpected_count", -2)) return false;
  std::vector<std::string> lost, unexpected;
  for (const auto& leaf : excerpt["lost"]) lost.push_back(read_as_thousandths(leaf.get<std::string>()));
  for (const auto& leaf : excerpt["unexpected"]) unexpected.push_back(read_as_thousandths(leaf.get<std::string>()));
  std::ranges::sort(lost);
  std::ranges::sort(unexpected);
  return !lost.empty() && lost == unexpected;
}

// The independent checker (KELM_MERGE_CHECK, else shared/merge-check beside the checkout): it
// parses with another parser and compares what the game loads from the merged mod alone with
// what it loads from the playset. Its parser package is installed into a copy of it the first
// time. None, with the reason, when node or the checker cannot be had.
// The cultures the report warns are redefined by a later file in another group.
std::set<std::string> moved_cultures(const fs::path& out) {
  std::set<std::string> moved;
  const auto report = nlohmann::json::parse(kelm::testing::slurp(out / ".kelm" / "kelm-merge-report.json"));
  static const std::string kMarker = ": culture `";
  for (const auto& warning : report.value("warnings", nlohmann::json::array())) {
    if (!warning.is_string()) continue;
    const std::string text = warning.get<std::string>();
    const auto at = text.find(kMarker);
    if (at == std::string::npos || text.find("is redefined by a later file") == std::string::npos) continue;
    const auto start = at + kMarker.size();
    moved.insert(text.substr(start, text.find('`', start) - start));
  }
  return moved;
}

std::expected<nlohmann::json, std::string> merge_check(const fs::path& realdata, const std::vector<std::string>& mods,
                                                       const fs::path& merged, const fs::path& scratch) {
  const char* configured = std::getenv("KELM_MERGE_CHECK");
  fs::path checker = configured ? fs::path(configured) : kelm::testing::source_dir().parent_path() / "shared" / "merge-check";
  if (!fs::exists(checker / "merge-check.mjs")) return std::unexpected("no merge-check at " + checker.string());
  if (std::system("node --version >/dev/null 2>&1") != 0) return std::unexpected(std::string("node is not installed"));
  if (!fs::exists(checker / "node_modules" / "jomini")) {
    const fs::path copy = scratch / "merge-check";
    fs::copy(checker, copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all, fs::perm_options::add);
    if (std::system(("cd " + shell_quoted(copy.string()) + " && npm install --silent >/dev/null 2>&1").c_str()) != 0)
      return std::unexpected(std::string("npm install of the checker's parser failed"));
    checker = copy;
  }
  const fs::path json = scratch / "merge-check.json";
  std::string command = "node " + shell_quoted((checker / "merge-check.mjs").string()) + " --base " +
                        shell_quoted((realdata / "eu4-vanilla-1.36").string());
  for (const std::string& mod : mods) command += " --mod " + shell_quoted(mod + "=" + (realdata / mod).string());
  command += " --merged " + shell_quoted(merged.string()) + " --report " +
             shell_quoted((merged / ".kelm" / "kelm-merge-report.json").string()) + " --json " +
             shell_quoted(json.string()) + " --md " + shell_quoted((scratch / "merge-check.md").string()) +
             " >/dev/null";
  if (std::system(command.c_str()) != 0) return std::unexpected("merge-check failed: " + command);
  return nlohmann::json::parse(kelm::testing::slurp(json));
}

// The independent per-name check (KELM_FLOOR_CHECK, else shared/floor-check beside the checkout):
// what the game loads from the playset and from the merged mod, name by name, both ways. None,
// with the reason, when python3 or the checker cannot be had.
std::expected<nlohmann::json, std::string> floor_check(const fs::path& realdata, const std::vector<std::string>& mods,
                                                       const fs::path& merged, const fs::path& scratch) {
  const char* configured = std::getenv("KELM_FLOOR_CHECK");
  const fs::path checker =
      configured ? fs::path(configured) : kelm::testing::source_dir().parent_path() / "shared" / "floor-check";
  if (!fs::exists(checker / "floor-check.py")) return std::unexpected("no floor-check at " + checker.string());
  if (std::system("python3 --version >/dev/null 2>&1") != 0) return std::unexpected(std::string("python3 is not installed"));
  const fs::path json = scratch / "floor-check.json";
  std::string command = "python3 " + shell_quoted((checker / "floor-check.py").string()) + " " +
                        shell_quoted((realdata / "eu4-vanilla-1.36").string()) + " " + shell_quoted(merged.string());
  for (const std::string& mod : mods) command += " " + shell_quoted((realdata / mod).string());
  command += " --extra --json " + shell_quoted(json.string()) + " >/dev/null";
  if (std::system(command.c_str()) != 0) return std::unexpected("floor-check failed: " + command);
  return nlohmann::json::parse(kelm::testing::slurp(json));
}

void PrintTo(const Playset& playset, std::ostream* out) { *out << playset.name; }

class MergeRealInputs : public ::testing::TestWithParam<Playset>, protected kelm_cli::testing::RealBaseEnv {
 protected:
  void SetUp() override {
    if (!find_real_inputs()) GTEST_SKIP() << "KELM_REALDATA is not set";
    const RunResult built = install_base_data(root / "eu4-vanilla-1.36");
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
};

TEST_P(MergeRealInputs, MergesEveryEditWhateverTheJobCount) {
  const fs::path out = work / "merged";
  const fs::path review_path = work / "review.json";
  const RunResult r =
      merge(out, {"--confirm", "--non-interactive", "--jobs", "8", "--review-json", review_path.string()});
  // 2: committed, with some definitions or files at the playset's version (the real mods conflict).
  ASSERT_TRUE(r.status == 0 || r.status == 2) << r.err;
  std::printf("%s\n", r.out.substr(r.out.find("Kelm Merge Report")).c_str());

  // One worker writes the same merged files as eight. The report records the run's own figures
  // (times, worker count) and the descriptor names its own directory.
  const RunResult one = merge(work / "one", {"--confirm", "--non-interactive", "--jobs", "1"});
  ASSERT_EQ(one.status, r.status) << one.err;
  auto a = files_below(work / "one");
  auto b = files_below(out);
  for (auto* files : {&a, &b})
    std::erase_if(*files, [](const auto& f) { return f.first.starts_with(".kelm/") || f.first == "descriptor.mod"; });
  EXPECT_EQ(differing_files(a, b), std::vector<std::string>{});

  const auto review = nlohmann::json::parse(kelm::testing::slurp(review_path));
  const auto report = nlohmann::json::parse(kelm::testing::slurp(out / ".kelm" / "kelm-merge-report.json"));
  std::set<std::string> named;
  for (const auto& entry : report["conflict_resolutions"]) named.insert(entry["path"].get<std::string>());
  for (const auto& entry : report["handler_resolutions"]) named.insert(entry["path"].get<std::string>());
  const auto report_names = kelm_cli::testing::real_inputs::report_names(report);
  kelm_cli::testing::real_inputs::EditCheckCounts compared;
  std::set<std::string> written;
  for (const auto& unit : review["units"]) {
    const std::string disposition = unit["disposition"];
    const std::string path = unit["path"];
    EXPECT_TRUE(disposition == "safe" || disposition == "copy" || named.contains(path)) << path << ": " << disposition;
    if (unit["strategy"] != "copy_through")
      for (const auto& output : unit["output_paths"]) written.insert(output.get<std::string>());
    const auto mods = std::ranges::count_if(unit["contributors"], [](const auto& c) { return !c["is_base_game"]; });
    if (mods < 2 || unit["strategy"] != "structural_merge") continue;
    for (const std::string& edit : kelm_cli::testing::real_inputs::lost_edits(unit, out, report_names, compared))
      ADD_FAILURE() << "lost " << edit;
  }
  std::printf("no edit is lost: %s\n", compared.summary().c_str());
  EXPECT_GT(compared.definitions, 0u);

  // No file that the merge wrote itself has a parse issue.
  const fs::path issues = work / "parse-issues.json";
  const RunResult checked = run_kelm({"check", out.string(), "--parse-issue-report", issues.string()}, env);
  for (const auto& issue : nlohmann::json::parse(kelm::testing::slurp(issues))) {
    const std::string path = issue["path"];
    for (const std::string& file : written)
      EXPECT_FALSE(path == file || path.ends_with("/" + file)) << path << ": " << issue["message"];
  }

  // What the game loads from the merged mod alone is what it loads from the playset, definition by
  // definition, except where the report lists an open conflict (whose definition then holds the
  // playset's own version).
  const auto checked_loads = merge_check(root, GetParam().mods, out, work.path());
  ASSERT_TRUE(checked_loads) << "the independent load check could not run: " << checked_loads.error();
  const auto& summary = (*checked_loads)["summary"];
  std::printf("merge-check: %s\n", summary["rules"].dump().c_str());
  // Where two mods ship a file at a path the base game lacks, the game loads the last one whole;
  // the checker expects the union of their definitions there. A definition only an earlier copy
  // has is absent from the playset too.
  const auto last_file_wins = [&](const nlohmann::json& violation) {
    const std::string file = violation["file"];
    if (violation["rule"] != "3" || fs::exists(root / "eu4-vanilla-1.36" / file)) return false;
    if (violation.value("excerpt", nlohmann::json::object()).value("actual", "") != "(absent)") return false;
    std::string last;
    for (const std::string& mod : GetParam().mods)
      if (fs::exists(root / mod / file)) last = mod;
    return violation["mod"] != last;
  };
  // A culture that a later file defines in another group is loaded from that group, and the report
  // warns of the move; the checker, which compares group by group, misses it in the earlier group.
  const std::set<std::string> moved = moved_cultures(out);
  const auto culture_moved = [&](const nlohmann::json& violation) {
    const std::string file = violation["file"];
    const auto excerpt = violation.value("excerpt", nlohmann::json::object());
    if (!file.starts_with("common/cultures/") || excerpt.value("unexpected_count", -1) != 0) return false;
    const auto lost = excerpt.value("lost", nlohmann::json::array());
    return !lost.empty() && std::ranges::all_of(lost, [&](const nlohmann::json& leaf) {
      const std::string text = leaf.get<std::string>();
      return moved.contains(text.substr(0, text.find('/')));
    });
  };
  const auto unread_digits = [](const nlohmann::json& violation) {
    return differs_in_unread_digits(violation.value("excerpt", nlohmann::json::object()));
  };
  // A file a mod saved as UTF-8 is read as such and written in the game's encoding; the checker
  // reads every file as Windows-1252. Only a leaf whose bytes, read as UTF-8, are the merged
  // letters is exempt: an accented text that is really lost or changed still fails.
  // Where several mods saved the same text as UTF-8, the checker reads their leaves as changes
  // ("addition/change lost: k = AurangzÃ®b") of the base game's ("removal/change undone: k =
  // Aurangzîb"): the same letters, so no change at all.
  const auto utf8_changes_undone = [](const nlohmann::json& excerpt) {
    const auto lost = excerpt.value("lost", nlohmann::json::array());
    if (lost.empty() || !excerpt.value("invented", nlohmann::json::array()).empty()) return false;
    std::set<std::string> undone, added;
    std::size_t read = 0;
    for (const auto& leaf : lost) {
      const std::string text = leaf.get<std::string>();
      for (const auto& [marker, into] : {std::pair{": removal/change undone: ", &undone}, {": addition/change lost: ", &added}})
        if (const auto at = text.find(marker); at != std::string::npos) {
          into->insert(text.substr(at + std::strlen(marker)));
          ++read;
        }
    }
    if (added.empty() || read != lost.size()) return false;
    return std::ranges::all_of(added, [&](const std::string& leaf) {
      const auto bytes = kelm::util::encode_windows1252(leaf);
      return bytes && *bytes != leaf && undone.contains(*bytes);
    });
  };
  const auto saved_as_utf8 = [&](const nlohmann::json& violation) {
    const auto excerpt = violation.value("excerpt", nlohmann::json::object());
    if (utf8_changes_undone(excerpt)) return true;
    const auto lost = excerpt.value("lost", nlohmann::json::array());
    const auto unexpected = excerpt.value("unexpected", nlohmann::json::array());
    if (lost.empty() || lost.size() != unexpected.size()) return false;
    std::vector<std::string> as_utf8, merged;
    for (const auto& leaf : lost) {
      const auto bytes = kelm::util::encode_windows1252(leaf.get<std::string>());
      if (!bytes || *bytes == leaf.get<std::string>()) return false;  // no UTF-8 sequence read as letters
      as_utf8.push_back(*bytes);
    }
    for (const auto& leaf : unexpected) merged.push_back(leaf.get<std::string>());
    std::ranges::sort(as_utf8);
    std::ranges::sort(merged);
    return as_utf8 == merged;
  };
  struct Exemption {
    const char* what;
    std::function<bool(const nlohmann::json&)> applies;
    std::size_t count = 0;
  };
  std::vector<Exemption> exemptions = {
      {"the last copy of a file the base game lacks wins whole", last_file_wins},
      {"fraction digits the game does not read", unread_digits},
      {"a culture a later group redefines", culture_moved},
      {"text a mod saved as UTF-8, the same letters", saved_as_utf8},
  };
  std::size_t silent = 0, holes = 0, disclosed = 0;
  for (const auto& violation : (*checked_loads)["violations"]) {
    // A withheld unit must leave the playset's own file: the checker marks it a hole where not.
    if (violation.value("hole", false)) {
      if (++holes <= 10) ADD_FAILURE() << "hole: " << violation.dump();
      continue;
    }
    if (violation.value("withheld_module", false) || violation.value("withheld_file", false)) {
      ++disclosed;
      continue;
    }
    const auto exempt = std::ranges::find_if(exemptions, [&](const Exemption& e) { return e.applies(violation); });
    if (exempt != exemptions.end()) {
      ++exempt->count;
      continue;
    }
    if (++silent <= 20) ADD_FAILURE() << "silent violation: " << violation.dump();
  }
  std::printf("merge-check: %zu silent violations, %zu holes, %zu disclosed in withheld units\n", silent, holes,
              disclosed);
  for (const Exemption& e : exemptions) std::printf("merge-check: exempt, %s: %zu\n", e.what, e.count);
  EXPECT_EQ(holes, 0u) << "holes (the first 10 above)";
  EXPECT_EQ(silent, 0u) << "silent violations (the first 20 above)";

  // Name by name, the merged mod defines what the playset loads, and nothing more often than the
  // playset does (a name only an earlier copy the game does not load defines is the merge's gain).
  const auto names = floor_check(root, GetParam().mods, out, work.path());
  ASSERT_TRUE(names) << "the per-name check could not run: " << names.error();
  for (const char* kind : {"lost", "repeat", "extra"}) {
    const auto& found = (*names)[kind];
    std::printf("floor-check: %s=%zu\n", kind, found.size());
    EXPECT_EQ(found.size(), 0u) << kind << ": " << found.dump().substr(0, 2000);
  }

  // The merged mod runs nothing no mod wrote: no condition left dead beside the OR a mod moved it
  // into, no call of a scripted trigger or effect, no use of a modifier, that the merged mod no
  // longer defines.
  std::vector<fs::path> mods;
  for (const std::string& mod : GetParam().mods) mods.push_back(root / mod);
  namespace faults = kelm_cli::testing::real_inputs;
  const fs::path game = root / "eu4-vanilla-1.36";
  std::vector<fs::path> every_input = faults::loaded_script_files(game, {});
  for (const fs::path& mod : mods) {
    const auto files = faults::loaded_script_files(mod, {});
    every_input.insert(every_input.end(), files.begin(), files.end());
  }
  const std::set<std::string> callable = faults::scripted_names(every_input);
  const std::set<std::string> modifiers = faults::modifier_names(every_input);
  const auto in_playset = faults::script_faults(faults::loaded_script_files(game, mods), callable, modifiers);
  const auto in_merge = faults::script_faults(faults::loaded_script_files(game, {out}), callable, modifiers);
  const auto only_merged = [](const std::set<std::string>& merged, const std::set<std::string>& playset) {
    std::vector<std::string> out;
    std::ranges::set_difference(merged, playset, std::back_inserter(out));
    return out;
  };
  EXPECT_EQ(only_merged(in_merge.dead_alternatives, in_playset.dead_alternatives), std::vector<std::string>{})
      << "conditions the merge left dead beside an OR that holds them";
  EXPECT_EQ(only_merged(in_merge.unresolved_calls, in_playset.unresolved_calls), std::vector<std::string>{})
      << "calls the merge made of scripted triggers or effects it does not define";
  EXPECT_EQ(only_merged(in_merge.unresolved_modifiers, in_playset.unresolved_modifiers), std::vector<std::string>{})
      << "modifiers the merged mod uses and does not define";

  // Without a terminal and without --confirm a second run leaves the output as it is.
  const auto before = files_below(out);
  const RunResult again = merge(out, {});
  EXPECT_TRUE(again.status == 0 || again.status == 2) << again.err;
  EXPECT_EQ(files_below(out), before);
}

// A mod file with a stray closing brace at its end, repaired by a reviewed edit: the merged copy
// is the repaired text and parses cleanly.
TEST_P(MergeRealInputs, AReviewedRepairOfAStrayBrace) {
  if (std::ranges::find(GetParam().mods, "national-ideas-revised") == GetParam().mods.end())
    GTEST_SKIP() << "the playset does not hold the repaired mod";
  const fs::path file = root / "national-ideas-revised" / "events" / "flavorDAN.txt";
  const std::string bytes = kelm::testing::slurp(file);
  const std::string text = kelm::game::eu4::text::decode_paradox_bytes(bytes).into_string();
  const auto brace = text.rfind('}');
  ASSERT_NE(brace, std::string::npos);
  const kelm::project::repairs::SourceRepairEntry entry{
      "national-ideas-revised", "events/flavorDAN.txt", kelm::platform::hash::sha256_hex(bytes), {{brace, brace + 1, "}", ""}}};
  std::ofstream(work / "kelm.toml", std::ios::app) << "\n" << kelm::project::repairs::repairs_toml(std::vector{entry});

  const fs::path out = work / "merged";
  const RunResult r = merge(out, {"--confirm", "--non-interactive", "--review-all", "-v"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"[merge] prepare_transform ContentFamilyId(\"common/cultures\"): start",
                           "[merge] prepare_transform ContentFamilyId(\"interface\"): done"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line;
  EXPECT_NE(r.out.find("accepted syntax repair: national-ideas-revised:events/flavorDAN.txt"), std::string::npos);
  const std::string merged = kelm::testing::slurp(out / "events" / "flavorDAN.txt");
  const auto parsed = kelm::game::eu4::script::parser::parse_clausewitz_content(
      "events/flavorDAN.txt", kelm::game::eu4::text::decode_paradox_bytes(merged).view());
  EXPECT_TRUE(parsed.second.empty()) << parsed.second.size() << " parse diagnostics";
  EXPECT_LT(merged.size(), bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Playsets, MergeRealInputs,
                         ::testing::Values(Playset{"realistic",
                                                   {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes",
                                                    "missions-expanded-vu"}},
                                           Playset{"stress", {"vu-1.37-martyrdom", "missions-expanded-vu"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
