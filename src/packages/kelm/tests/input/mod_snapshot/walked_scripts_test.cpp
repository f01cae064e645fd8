#include "kelm/input/mod_snapshot/walked_scripts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kelm/input/file_filter/content_files.h"
#include "kelm/input/mod_snapshot/parse_mod_documents.h"
#include "kelm/input/mod_snapshot/progress_lines.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::input::mod_snapshot {
namespace {

namespace fs = std::filesystem;
using model::semantic::SemanticIndex;
using Files = std::map<std::string, std::string>;

constexpr std::string_view kEffects = "fx = {\n  add_prestige = 1\n  culture = swedish\n  other_effect = yes\n}\nbroken = {\n";
constexpr std::string_view kEvents =
    "namespace = x\ncountry_event = {\n  id = x.1\n  immediate = { fx = yes my_area = { add_base_tax = 1 } }\n}\n";
constexpr std::string_view kArea = "my_area = { 1 2 3 }\n";
constexpr std::string_view kLocalisation = "l_english:\n KEY:0 \"text\"\n";

const Files kModA = {{"common/scripted_effects/fx.txt", std::string(kEffects)},
                     {"events/x.txt", std::string(kEvents)},
                     {"map/area.txt", std::string(kArea)},
                     {"localisation/x_l_english.yml", std::string(kLocalisation)}};

// Mods and merged outputs as folders of one temporary directory with a cache root of its own;
// progress lines are swallowed.
class WalkedScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("KELM_CACHE_ROOT", (dir_.path() / "cache").string());
    sink_ = set_progress_line_sink([](std::string_view) {});
  }
  void TearDown() override { set_progress_line_sink(std::move(sink_)); }

  fs::path folder(const std::string& name, const Files& files) const {
    for (const auto& [path, text] : files) dir_.write(name + "/" + path, text);
    return dir_.path() / name;
  }

  static ParsedModDocuments parse(const std::string& label, const fs::path& root, const ScriptRecordOptions& options = {}) {
    const auto filter = file_filter::FileFilter::create({}).value();
    const auto files = file_filter::collect_content_files(root, filter, label).value();
    return parse_mod_documents(label, root, files, filter, options);
  }

  // Mod a's walks, as the merge keeps them.
  std::shared_ptr<const WalkedModScripts> walks_of_a() const {
    auto walked = parse("a", folder("a", kModA), {.known = nullptr, .merge_reads = true}).walked;
    EXPECT_TRUE(walked);
    return walked;
  }

  kelm::testing::TempDir dir_;
  kelm::testing::ScopedEnv env_;
  ProgressLineSink sink_;
};

// A record no walk of these fixtures gives, to see whose records an index took.
WalkedScript marked(const WalkedScript& of) {
  SemanticIndex records;
  records.key_usages.push_back({"kept_walk_marker", "a", "marker", 1, 1, 0, {}});
  WalkedScript walked = archive_walk(records);
  walked.identity = of.identity;
  walked.parse_issues = of.parse_issues;
  return walked;
}

bool has_marker(const SemanticIndex& index) {
  return std::ranges::any_of(index.key_usages, [](const auto& usage) { return usage.key == "kept_walk_marker"; });
}

TEST_F(WalkedScripts, AnOutputIndexesAlikeWithTheWalksOfItsByteCopies) {
  // Whatever is reused, the output's data equals that of parsing and walking every file: the
  // copies (one with a parse issue) take a's walks, relabelled; a changed file, a file of the
  // output's own and a localisation file are read as usual; other group names reuse nothing.
  struct Case {
    const char* name;
    Files output;
  };
  Files changed_event = kModA;
  changed_event["events/x.txt"] = "namespace = x\ncountry_event = { id = x.2 }\n";
  changed_event["common/scripted_triggers/zzz_kelm_triggers.txt"] = "tr = { always = yes }\n";
  Files other_groups = kModA;
  other_groups["map/area.txt"] = "my_area = { 1 2 3 }\nother_area = { 4 }\n";
  const Case cases[] = {{"byte copies", kModA}, {"a changed and a generated file", changed_event},
                        {"other province group names", other_groups}};
  const auto walks = walks_of_a();
  ASSERT_TRUE(walks);
  const KnownScripts known{walks};
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = folder("out" + std::to_string(index++), c.output);
    const ParsedModDocuments whole = parse("validation_out", out);
    const ParsedModDocuments reused = parse("validation_out", out, {.known = &known, .merge_reads = false});
    EXPECT_EQ(reused.data, whole.data);
    EXPECT_EQ(reused.parse_stats.clausewitz, whole.parse_stats.clausewitz);
    EXPECT_FALSE(whole.data.semantic_index.parse_issues.empty());
  }
}

TEST_F(WalkedScripts, OnlyTheSameBytesAtTheSamePathUnderTheSameGroupNamesTakeAWalk) {
  const auto walks = walks_of_a();
  ASSERT_TRUE(walks);
  const std::string effects = "common/scripted_effects/fx.txt";
  struct Case {
    const char* name;
    std::string effects_text;     // the output's file at the path of a's effects
    util::TextSet group_names;    // those the walks were taken under
    bool reused;
  };
  const Case cases[] = {{"a byte copy", std::string(kEffects), walks->group_names, true},
                        {"other bytes", std::string(kEffects) + "# edited\n", walks->group_names, false},
                        {"other group names", std::string(kEffects), {"other_area"}, false}};
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tampered = std::make_shared<WalkedModScripts>(*walks);
    tampered->group_names = c.group_names;
    tampered->by_path.at(effects) = marked(walks->by_path.at(effects));
    Files output = kModA;
    output[effects] = c.effects_text;
    const fs::path out = folder("t" + std::to_string(index++), output);
    const KnownScripts known{tampered};
    const ParsedModDocuments parsed = parse("validation_out", out, {.known = &known, .merge_reads = false});
    EXPECT_EQ(has_marker(parsed.data.semantic_index), c.reused);
  }
}

// Scope ids count the scopes held before a record, and an index of what the merge reads holds
// none; the merge reads no scope id.
template <typename Record>
std::vector<Record> without_scope_ids(std::vector<Record> records) {
  for (auto& record : records) record.scope_id = 0;
  return records;
}

TEST_F(WalkedScripts, AnIndexOfWhatTheMergeReadsKeepsTheWholeWalkAside) {
  const fs::path root = folder("a", kModA);
  const ParsedModDocuments whole = parse("a", root);
  const ParsedModDocuments read = parse("a", root, {.known = nullptr, .merge_reads = true});
  const SemanticIndex& w = whole.data.semantic_index;
  const SemanticIndex& r = read.data.semantic_index;
  EXPECT_EQ(r.parse_issues, w.parse_issues);
  EXPECT_EQ(r.resource_references, w.resource_references);
  EXPECT_EQ(without_scope_ids(r.scalar_assignments), without_scope_ids(w.scalar_assignments));
  EXPECT_EQ(without_scope_ids(r.symbol_references), without_scope_ids(w.symbol_references));
  EXPECT_EQ(r.documents, w.documents);
  EXPECT_EQ(read.data.input_identities, whole.data.input_identities);
  EXPECT_FALSE(w.scalar_assignments.empty());
  EXPECT_FALSE(w.symbol_references.empty());
  EXPECT_TRUE(r.scopes.empty());
  EXPECT_TRUE(r.key_usages.empty());
  EXPECT_TRUE(r.symbol_definitions.empty());
  EXPECT_TRUE(r.localisation_definitions.empty());

  ASSERT_TRUE(read.walked);
  EXPECT_EQ(read.walked->mod_id, "a");
  EXPECT_EQ(read.walked->group_names, util::TextSet{"my_area"});
  std::vector<std::string> paths;
  for (const auto& [path, walked] : read.walked->by_path) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"common/scripted_effects/fx.txt", "events/x.txt", "map/area.txt"}));
  const WalkedScript& effects = read.walked->by_path.at("common/scripted_effects/fx.txt");
  EXPECT_EQ(effects.identity.size, kEffects.size());
  const SemanticIndex records = unarchived(effects, "other");
  EXPECT_EQ(records.parse_issues.size(), effects.parse_issues.size());
  EXPECT_FALSE(records.parse_issues.empty());
  EXPECT_FALSE(records.scopes.empty());
  for (const auto& scope : records.scopes) EXPECT_EQ(scope.mod_id, "other");
  for (const auto& issue : records.parse_issues) EXPECT_EQ(issue.mod_id, "other");
}

}  // namespace
}  // namespace kelm::input::mod_snapshot
