// `kelm merge` end to end on the real mods (skipped without KELM_REALDATA): the realistic and
// the stress playset as project files over installed base data of the real game, one test per
// playset since each merge is heavy. KELM_BINARY may name a Release build to run instead.
#include "run_kelm.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <expected>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/merge/structured/merge/merge_file_partition.h"
#include "kelm/merge/numeric/numeric_walk.h"
#include "kelm/platform/hash/sha256.h"
#include "kelm/project/repairs/source_repair.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"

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

std::string toml_path(const fs::path& path) {
  std::string out = "\"";
  for (const char c : path.string()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

using kelm::game::eu4::script::parser::AstFile;
using kelm::game::eu4::script::parser::AstStatement;

// The top-level definitions of a set of files, by key; a block with an `id` (an event) is keyed by
// its key and id. A key seen twice names no single definition and is left out.
class Definitions {
 public:
  Definitions() = default;
  Definitions(const Definitions&) = delete;  // the map points into the parsed files
  Definitions& operator=(const Definitions&) = delete;

  void add_file(const fs::path& file) {
    const std::string& text = texts_.emplace_back(
        kelm::game::eu4::text::decode_paradox_bytes(slurp_file(file)).into_string());
    const AstFile& parsed = files_.emplace_back(
        kelm::game::eu4::script::parser::parse_clausewitz_content(file.string(), text).first);
    for (const AstStatement& statement : parsed.statements) {
      if (!statement.is_assignment()) continue;
      const std::string key = key_of(statement);
      if (repeated_.contains(key)) continue;
      if (!by_key_.emplace(key, &statement).second) {
        by_key_.erase(key);
        repeated_.insert(key);
      }
    }
  }
  // Null when absent or repeated.
  const AstStatement* find(const std::string& key) const {
    const auto found = by_key_.find(key);
    return found == by_key_.end() ? nullptr : found->second;
  }
  bool repeated(const std::string& key) const { return repeated_.contains(key); }
  const std::map<std::string, const AstStatement*>& all() const { return by_key_; }

 private:
  static std::string key_of(const AstStatement& statement) {
    std::string key(statement.key());
    if (!statement.value().is_block()) return key;
    for (const AstStatement& item : statement.value().items())
      if (item.is_assignment() && item.key() == "id" && item.value().is_scalar())
        return key + "#" + std::string(item.value().scalar().text());
    return key;
  }

  std::deque<std::string> texts_;
  std::deque<AstFile> files_;
  std::map<std::string, const AstStatement*> by_key_;
  std::set<std::string> repeated_;
};

// The statement as text with each block's entries sorted and numbers in one form. The merge may
// reorder a block's entries (the conditions of a `limit`) and rewrite numbers; an edit that is
// lost changes this text.
std::string canonical(const AstStatement& statement) {
  std::string text(statement.key());
  text += '=';
  const auto& value = statement.value();
  if (value.is_scalar()) {
    const auto& scalar = value.scalar();
    if (!scalar.is_number()) return text + std::string(scalar.text());
    char number[64];
    std::snprintf(number, sizeof number, "%.10g", std::strtod(std::string(scalar.text()).c_str(), nullptr));
    return text + number;
  }
  std::vector<std::string> entries;
  for (const AstStatement& item : value.items())
    if (!item.is_comment()) entries.push_back(canonical(item));
  std::ranges::sort(entries);
  text += '{';
  for (const std::string& entry : entries) text += entry + ' ';
  return text + '}';
}

// The block's entries as `canonical` texts, comments left out.
std::multiset<std::string> canonical_entries(const AstStatement& block) {
  std::multiset<std::string> out;
  for (const AstStatement& item : block.value().items())
    if (!item.is_comment()) out.insert(canonical(item));
  return out;
}

// The assignments of `key` in the block.
std::vector<const AstStatement*> assignments_of(const AstStatement& block, std::string_view key) {
  std::vector<const AstStatement*> out;
  for (const AstStatement& item : block.value().items())
    if (item.is_assignment() && item.key() == key) out.push_back(&item);
  return out;
}

// Whether `result` is a mod's version of a definition plus children of the base's that the mod
// dropped and the family's one-sided-removal policy keeps: `PreserveIfParentSurvives` keeps a child
// one mod removed while its parent survives (base content that a mod written for another game
// version lacks), except an alternative of an OR, which would widen the condition the mod narrowed. A block the mod edited
// is compared the same way against a base block of its key, level by level (blocks of a repeated
// key pair up as the merge matched them, which this cannot see: any pairing that fits will do).
bool mod_version_with_kept_removals(const AstStatement& result, const AstStatement& mod, const AstStatement& base) {
  if (canonical(result) == canonical(mod)) return true;
  if (!result.value().is_block() || !mod.value().is_block() || !base.value().is_block() || mod.key() == "OR")
    return false;
  std::multiset<std::string> extra = canonical_entries(result);
  std::set<const AstStatement*> used;
  for (const AstStatement& item : mod.value().items()) {
    if (item.is_comment()) continue;
    if (const auto same = extra.find(canonical(item)); same != extra.end()) {
      extra.erase(same);
      continue;
    }
    if (!item.is_assignment()) return false;
    const AstStatement* paired = nullptr;
    for (const AstStatement* in_result : assignments_of(result, item.key())) {
      if (used.contains(in_result) || !extra.contains(canonical(*in_result))) continue;
      for (const AstStatement* in_base : assignments_of(base, item.key()))
        if (mod_version_with_kept_removals(*in_result, item, *in_base)) paired = in_result;
      if (paired) break;
    }
    if (!paired) return false;
    used.insert(paired);
    extra.erase(extra.find(canonical(*paired)));
  }
  std::multiset<std::string> removed = canonical_entries(base);
  for (const std::string& entry : canonical_entries(mod))
    if (const auto at = removed.find(entry); at != removed.end()) removed.erase(at);
  return std::ranges::includes(removed, extra);
}

// Whether the block `result` holds every entry of the block `part`.
bool holds_every_entry(const AstStatement& result, const AstStatement& part) {
  if (!result.value().is_block() || !part.value().is_block()) return false;
  return std::ranges::includes(canonical_entries(result), canonical_entries(part));
}

// The statement as the merge writes it by default: the numbers of keys the game reads to three
// fraction digits cut to three. Cutting merged output again changes nothing.
AstStatement as_written(std::string_view path, const AstStatement& statement) {
  std::vector<AstStatement> statements{statement};
  kelm::merge::numeric::normalize_numeric_values(path, statements, kelm::game::eu4::cwt::cwt_query());
  return std::move(statements.front());
}

// Each merged unit that two or more mods change keeps every edit: a definition that one mod alone
// changed (or that all its changers changed alike) is that version in the merged output, and one
// that mods changed differently is in the output. A definition module's output holds only what
// differs from the game, so a definition absent from it is the game's. Returns the lost edits.
std::vector<std::string> lost_edits(const nlohmann::json& unit, const fs::path& out) {
  const std::string path = unit["path"];
  const auto& policies = kelm::merge::structured::policy::family_merge_policies(path);
  const auto same = [&](const AstStatement& a, const AstStatement& b) {
    if (canonical(a) == canonical(b)) return true;
    const auto equal = kelm::merge::structured::merge::compare_review_sources(path, a, b, policies);
    return equal && *equal;
  };
  const bool module = unit["kind"] == "definition_module";
  // A culture file may re-open a group to add or move cultures; the game unites the group's
  // blocks, so such a block is kept when the merged group holds every entry of it.
  const bool reopens_groups = path.starts_with("common/cultures/");
  const bool keeps_removed_children =
      policies.one_sided_removal == kelm::game::eu4::content::OneSidedRemovalPolicy::PreserveIfParentSurvives;
  // In a module a mod's file hides an earlier mod's file of the same game path, as the game loads
  // them: the earlier mod's definitions there are replaced, not edited. The merge may still combine
  // such a hidden edit with the later one, so a definition that the hidden file changed otherwise
  // counts as changed differently.
  const std::string family = "/" + unit["family"].get<std::string>() + "/";
  const auto game_path = [&](const std::string& source) {
    const auto at = source.rfind(family);
    return at == std::string::npos ? source : source.substr(at);
  };
  std::map<std::string, std::size_t> last_writer;  // game path -> index of the contributor
  for (std::size_t i = 0; i < unit["contributors"].size(); ++i)
    for (const auto& source : unit["contributors"][i]["source_paths"]) last_writer[game_path(source)] = i;

  Definitions base, merged;
  std::deque<std::pair<std::string, Definitions>> mods;
  std::deque<Definitions> hidden;
  for (std::size_t i = 0; i < unit["contributors"].size(); ++i) {
    const auto& contributor = unit["contributors"][i];
    Definitions& into = contributor["is_base_game"]
                            ? base
                            : mods.emplace_back(std::piecewise_construct, std::forward_as_tuple(contributor["mod_id"]),
                                                std::forward_as_tuple())
                                  .second;
    for (const auto& source : contributor["source_paths"])
      if (contributor["is_base_game"] || !module || last_writer[game_path(source)] == i)
        into.add_file(source.get<std::string>());
      else
        hidden.emplace_back().add_file(source.get<std::string>());
  }
  for (const auto& output : unit["output_paths"]) merged.add_file(out / output.get<std::string>());

  std::vector<std::string> lost;
  std::set<std::string> keys;
  for (const auto& [mod, definitions] : mods)
    for (const auto& [key, statement] : definitions.all()) keys.insert(key);
  for (const std::string& key : keys) {
    if (base.repeated(key) || merged.repeated(key)) continue;
    const AstStatement* original = base.find(key);
    std::vector<std::pair<std::string, const AstStatement*>> changers;
    for (const auto& [mod, definitions] : mods) {
      if (definitions.repeated(key)) continue;
      const AstStatement* version = definitions.find(key);
      if (version && !(original && same(*original, *version))) changers.emplace_back(mod, version);
    }
    if (changers.empty()) continue;
    const AstStatement* result = merged.find(key);
    if (!result && module) result = original;
    const auto like_first = [&](const AstStatement* version) {
      return !version || (original && same(*original, *version)) || same(*version, *changers[0].second);
    };
    const bool alike = std::ranges::all_of(changers, [&](const auto& c) { return like_first(c.second); }) &&
                       std::ranges::all_of(hidden, [&](const Definitions& h) { return like_first(h.find(key)); });
    const auto kept = [&] {
      const AstStatement written = as_written(path, *result);
      const AstStatement version = as_written(path, *changers[0].second);
      return same(written, version) ||
             (keeps_removed_children && original &&
              mod_version_with_kept_removals(written, version, as_written(path, *original))) ||
             (reopens_groups && holds_every_entry(written, version));
    };
    if (alike && !(result && kept()))
      lost.push_back(path + ": " + key + ": the edit of " + changers[0].first);
    else if (!alike && !merged.find(key))
      lost.push_back(path + ": " + key + ": the merge of " + std::to_string(changers.size()) + " edits");
  }
  return lost;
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
  const auto report = nlohmann::json::parse(slurp_file(out / ".kelm" / "kelm-merge-report.json"));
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
  return nlohmann::json::parse(slurp_file(json));
}

void PrintTo(const Playset& playset, std::ostream* out) { *out << playset.name; }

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

TEST_P(MergeRealInputs, MergesEveryEditWhateverTheJobCount) {
  const fs::path out = work / "merged";
  const fs::path review_path = work / "review.json";
  const RunResult r =
      merge(out, {"--confirm", "--non-interactive", "--jobs", "8", "--review-json", review_path.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::printf("%s\n", r.out.substr(r.out.find("Kelm Merge Report")).c_str());

  // One worker writes the same merged files as eight. The report records the run's own figures
  // (times, worker count) and the descriptor names its own directory.
  const RunResult one = merge(work / "one", {"--confirm", "--non-interactive", "--jobs", "1"});
  ASSERT_EQ(one.status, 0) << one.err;
  auto a = files_below(work / "one");
  auto b = files_below(out);
  for (auto* files : {&a, &b})
    std::erase_if(*files, [](const auto& f) { return f.first.starts_with(".kelm/") || f.first == "descriptor.mod"; });
  EXPECT_EQ(differing_files(a, b), std::vector<std::string>{});

  const auto review = nlohmann::json::parse(slurp_file(review_path));
  const auto report = nlohmann::json::parse(slurp_file(out / ".kelm" / "kelm-merge-report.json"));
  std::set<std::string> named;
  for (const auto& entry : report["conflict_resolutions"]) named.insert(entry["path"].get<std::string>());
  for (const auto& entry : report["handler_resolutions"]) named.insert(entry["path"].get<std::string>());
  std::set<std::string> written;
  std::size_t shared_units = 0;
  for (const auto& unit : review["units"]) {
    const std::string disposition = unit["disposition"];
    const std::string path = unit["path"];
    EXPECT_TRUE(disposition == "safe" || disposition == "copy" || named.contains(path)) << path << ": " << disposition;
    if (unit["strategy"] != "copy_through")
      for (const auto& output : unit["output_paths"]) written.insert(output.get<std::string>());
    const auto mods = std::ranges::count_if(unit["contributors"], [](const auto& c) { return !c["is_base_game"]; });
    if (mods < 2 || disposition != "safe" || unit["strategy"] != "structural_merge") continue;
    ++shared_units;
    for (const std::string& edit : lost_edits(unit, out)) ADD_FAILURE() << "lost " << edit;
  }
  EXPECT_GT(shared_units, 0u);

  // No file that the merge wrote itself has a parse issue.
  const fs::path issues = work / "parse-issues.json";
  const RunResult checked = run_kelm({"check", out.string(), "--parse-issue-report", issues.string()}, env);
  for (const auto& issue : nlohmann::json::parse(slurp_file(issues))) {
    const std::string path = issue["path"];
    for (const std::string& file : written)
      EXPECT_FALSE(path == file || path.ends_with("/" + file)) << path << ": " << issue["message"];
  }

  // What the game loads from the merged mod alone is what it loads from the playset, definition by
  // definition, except where the report lists an open conflict (whose definition then holds the
  // playset's own version).
  const auto checked_loads = merge_check(root, GetParam().mods, out, work.path());
  if (!checked_loads) {
    std::printf("merge-check skipped: %s\n", checked_loads.error().c_str());
  } else {
    const auto& summary = (*checked_loads)["summary"];
    std::printf("merge-check: %s\n", summary["rules"].dump().c_str());
    // Where two mods ship a file at a path the base game lacks, the game loads the last one
    // whole; the checker expects the union of their definitions there. A definition only an
    // earlier copy has is absent from the playset too.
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
    std::size_t silent = 0, last_file = 0, unread_digits = 0, cultures_moved = 0;
    for (const auto& violation : (*checked_loads)["violations"]) {
      if (violation.value("withheld_module", false) || violation.value("withheld_file", false)) continue;
      if (last_file_wins(violation)) {
        ++last_file;
        continue;
      }
      if (culture_moved(violation)) {
        ++cultures_moved;
        continue;
      }
      if (differs_in_unread_digits(violation.value("excerpt", nlohmann::json::object()))) {
        ++unread_digits;
        continue;
      }
      ++silent;
      if (silent <= 20) ADD_FAILURE() << "silent violation: " << violation.dump();
    }
    std::printf("merge-check: %zu silent violations; %zu where the last copy of a file the base game lacks "
                "wins whole, %zu in fraction digits the game does not read, %zu of cultures a later group "
                "redefines\n",
                silent, last_file, unread_digits, cultures_moved);
    EXPECT_EQ(silent, 0u) << "silent violations (the first 20 above)";
  }

  // Without a terminal and without --confirm a second run leaves the output as it is.
  const auto before = files_below(out);
  const RunResult again = merge(out, {});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(files_below(out), before);
}

// A mod file with a stray closing brace at its end, repaired by a reviewed edit: the merged copy
// is the repaired text and parses cleanly.
TEST_P(MergeRealInputs, AReviewedRepairOfAStrayBrace) {
  if (std::ranges::find(GetParam().mods, "national-ideas-revised") == GetParam().mods.end())
    GTEST_SKIP() << "the playset does not hold the repaired mod";
  const fs::path file = root / "national-ideas-revised" / "events" / "flavorDAN.txt";
  const std::string bytes = slurp_file(file);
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
  const std::string merged = slurp_file(out / "events" / "flavorDAN.txt");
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
