/*
 * Runs analyze_unit on small playsets held in memory and checks which form of analysis comes back
 * and what reaches the merge backend. A UnitFixture collects files and mods, its analyze method
 * packs them into a context together with a fake backend, and the backend records each request and
 * answers with fixed text. Files have to be added before the analysis, and the order of adding is
 * their precedence. The number of recorded calls shows whether a unit was settled before the
 * backend was needed.
 */
#include "kelm/merge/analyze/unit_analysis_step.h"

#include <gtest/gtest.h>

#include <regex>

#include <memory>

#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::model::merge {
namespace {

namespace backend = kelm::merge::backend;
namespace dag = kelm::merge::planning::dag;
namespace materialize = kelm::merge::output::materialize;
using input::resolve::InventoryContributor;
using kelm::merge::structured::tree_kernel::VanillaBaseRequirement;

// Answers every unit with merged text and remembers what it was asked.
class FakeBackend final : public backend::MergeBackend {
 public:
  // The values are copied out of the request, so a test can read them after the analysis has
  // returned.
  struct Call {
    std::string path;
    bool module = false;
    std::size_t contributors = 0;  // records of a file, module documents of a module
    bool module_base = false;
    VanillaBaseRequirement base = VanillaBaseRequirement::Required;
    bool base_hidden = false;
    bool handler = false;
  };
  // One row of the table below sets the first code to 1, which makes the gate refuse a unit of an
  // unknown family before any analysis.
  backend::MergeBackendCodes codes_{0, 0};
  // Mutable because the backend interface declares analyze const, and recording the call changes
  // this list.
  mutable std::vector<Call> calls;

  backend::MergeBackendInfo info() const override { return {"fake", false, false}; }
  backend::MergeBackendCodes codes() const override { return codes_; }
  backend::BackendUnitResult analyze(const backend::BackendUnitRequest& request) const override {
    Call call{request.unit_path};
    // A request holds either the records of one file or a whole definition module, and the
    // contributor count is taken from whichever is there.
    if (const auto* file = std::get_if<backend::FileUnitInput>(&request.input)) {
      call.contributors = file->contributors.size();
    } else {
      const auto& module = *std::get<backend::DefinitionModuleUnitInput>(request.input).module;
      call.module = true;
      call.contributors = module.contributors.size();
      // The base game's document is kept apart from the contributors of a module, so it gets its
      // own flag and is not part of the count.
      call.module_base = module.vanilla.has_value();
    }
    call.base = request.base_requirement;
    call.base_hidden = request.base_hidden;
    call.handler = request.handler != nullptr;
    calls.push_back(std::move(call));
    // The answer does not depend on the input, so a differing result has to come from the step
    // around the backend.
    return backend::BackendMerged{.text = "merged"};
  }
};

// Defers each conflict it is given. The tests need it just to see whether a handler is passed on
// to the backend, which notes its presence and does not call it.
class Handler final : public kelm::merge::resolution::conflict_handler::ConflictHandler {
 public:
  kelm::merge::resolution::conflict_handler::ConflictResolution on_conflict(
      const kelm::merge::resolution::conflict_view::ConflictView&) override {
    return kelm::merge::resolution::conflict_view::Defer{};
  }
  std::uint32_t capability() const override { return 2; }
};

// A playset's file map and parsed files, the run's shared values, and the backend.
struct UnitFixture {
  FakeBackend fake;
  input::resolve::InputInventory inventory;
  dag::ModDag mod_dag;
  dag::ReplacePathPolicy replace_policy;
  project::ResolutionMap resolutions;
  backend::ModVersions versions;
  backend::ModNames names;
  project::EmitConfig emit;
  // Directories whose base game files count as hidden for the units below them.
  std::set<std::string> replaced;
  // Whether the playset merges over the base game. With true, a unit of two mods that has no base
  // record cannot be analysed; with false, the backend is told that the base is disabled.
  bool game_base = true;

  // Adds one contributor's version of a file, both as a parsed script and as a record under its
  // path. Call it in playset order: the precedence is the number of records already there, so
  // base, a and b on one path get 0, 1 and 2.
  void file(const std::string& contributor, const std::string& path, std::string_view text, bool base = false,
            bool merge_base = false) {
    game::eu4::script::ParsedScriptFile parsed;
    parsed.mod_id = contributor;
    parsed.relative_path = path;
    parsed.ast = game::eu4::script::parser::parse_clausewitz_content(path, text).first;
    inventory.semantic_snapshot_inputs.insert_loaded(
        std::make_shared<const game::eu4::script::ParsedScriptFile>(std::move(parsed)));
    auto& records = inventory.documents[path];
    records.push_back({.contributor = contributor, .root = "/roots/" + contributor, .path = path,
                       .precedence = records.size(), .is_base_game = base, .is_merge_base = merge_base});
    // A contributor that is not a base becomes a mod the first time it appears; further files of
    // the same mod must not list it again. A base contributor, synthetic or real, gets no entry
    // among the mods.
    if (!base && std::ranges::none_of(inventory.mods, [&](const auto& m) { return m.steam_id_text == contributor; })) {
      input::resolve::ResolvedMod mod;
      mod.steam_id_text = contributor;
      mod.root = "/roots/" + contributor;
      inventory.mods.push_back(std::move(mod));
      mod_dag.order.push_back(contributor);
    }
  }

  // The context is built anew for each call, so a test can change the fixture between two calls,
  // while the backend keeps recording into the same list.
  materialize::UnitAnalysis analyze(const MergePlanEntry& unit, Handler* handler = nullptr) {
    const UnitContext context{fake,     inventory, mod_dag, replace_policy, {},       resolutions, versions,
                              names,    emit,      {},      replaced,       game_base, false,      false};
    return analyze_unit(context, unit, {handler, std::nullopt});
  }
};

// The parse result is used without a check, so the path has to be a valid game path.
MergePlanEntry file_unit(std::string_view path, MergePlanStrategy strategy = MergePlanStrategy::StructuralMerge) {
  return {.target = {MergeFileTarget{*game_path::GamePathBuf::parse(path)}}, .strategy = strategy};
}

// Turns the result into a short word that the table can compare. For structural results, code 0
// means there is an outcome, code 1 a sole mod contributor and code 2 the remaining kind; a module
// result falls through to the last line.
std::string form(const materialize::UnitAnalysis& analysis) {
  using SK = materialize::StructuralAnalysis::Kind;
  using LK = materialize::LocalisationAnalysis::Kind;
  if (std::holds_alternative<materialize::SkippedAnalysis>(analysis)) return "none";
  if (const auto* l = std::get_if<materialize::LocalisationAnalysis>(&analysis))
    return l->kind == LK::ContributorsUnavailable ? "localisation code 3" : "localisation";
  if (const auto* s = std::get_if<materialize::StructuralAnalysis>(&analysis))
    return s->kind == SK::Outcome ? "code 0" : s->kind == SK::SoleModContributor ? "code 1" : "code 2";
  return "modules";
}

constexpr std::string_view kUnitPath = "common/ideas/x.txt";
constexpr std::string_view kUnitText = "x = { a = 1 }\n";

TEST(AnalyzeUnit, FormsByStrategyAndContributors) {
  struct Row {
    const char* name;
    std::function<void(UnitFixture&)> setup;
    MergePlanEntry unit;
    std::string form;
    std::size_t backend_calls;
  };
  // A string of its own, since the fixture takes strings and a string_view does not convert to one
  // by itself. The setups capture it by value.
  const std::string ideas(kUnitPath);
  const auto base_and_two_mods = [ideas](UnitFixture& f) {
    f.file("__game__eu4", ideas, kUnitText, true);
    f.file("a", ideas, kUnitText);
    f.file("b", ideas, kUnitText);
  };
  // The backend is called in just one row, where two mods change a file that has a base record.
  // The other rows are decided earlier, by strategy, number of live mods, missing base or file
  // family.
  const std::vector<Row> rows = {
      {"copy through", base_and_two_mods, file_unit(kUnitPath, MergePlanStrategy::CopyThrough), "none", 0},
      {"generated", base_and_two_mods, file_unit(kUnitPath, MergePlanStrategy::Generated), "none", 0},
      {"localisation missing from the file map", [](UnitFixture&) {},
       file_unit("localisation/x_l_english.yml", MergePlanStrategy::LocalisationMerge), "localisation code 3", 0},
      {"two mods over the base game", base_and_two_mods, file_unit(kUnitPath), "code 0", 1},
      {"one live mod",
       [ideas](UnitFixture& f) {
         f.file("__game__eu4", ideas, kUnitText, true);
         f.file("a", ideas, kUnitText);
       },
       file_unit(kUnitPath), "code 1", 0},
      {"one live mod beside a synthetic base",
       [ideas](UnitFixture& f) {
         // Here a is the synthetic base and not a live mod, so two records still leave b as the
         // sole contributor.
         f.file("a", ideas, kUnitText, true, true);
         f.file("b", ideas, kUnitText);
         f.game_base = false;
       },
       file_unit(kUnitPath), "code 1", 0},
      {"no contributors", [](UnitFixture&) {}, file_unit(kUnitPath), "code 2", 0},
      {"base mode 0 without a base record",
       [ideas](UnitFixture& f) {
         // The fixture still expects a base game, and neither record is one, so the two mods
         // cannot be merged.
         f.file("a", ideas, kUnitText);
         f.file("b", ideas, kUnitText);
       },
       file_unit(kUnitPath), "code 2", 0},
      {"a family that cannot merge by key",
       [](UnitFixture& f) {
         // Two live mods without a base would normally go to the backend, but this family has no
         // keys to merge by, and the result is the same code as for a sole contributor.
         f.file("a", "unknown/x.txt", kUnitText);
         f.file("b", "unknown/x.txt", kUnitText);
         f.game_base = false;
       },
       file_unit("unknown/x.txt"), "code 1", 0},
      {"the tree backend's gate refuses",
       [](UnitFixture& f) {
         f.fake.codes_ = {1, 0};
         f.file("a", "unknown/x.txt", kUnitText);
         f.file("b", "unknown/x.txt", kUnitText);
       },
       file_unit("unknown/x.txt"), "none", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new fixture for each row, so files and recorded calls of one row do not count in the next.
    UnitFixture f;
    row.setup(f);
    EXPECT_EQ(form(f.analyze(row.unit)), row.form);
    EXPECT_EQ(f.fake.calls.size(), row.backend_calls);
  }
}

// Analyses one unit three times and reads the recorded requests: first without a handler, then
// with one, then with another replaced directory.
TEST(AnalyzeUnit, RequestCarriesBaseModeHiddenBaseAndHandler) {
  UnitFixture f;
  const std::string ideas(kUnitPath);
  f.file("a", ideas, kUnitText);
  f.file("b", ideas, kUnitText);
  f.game_base = false;
  // The unit is common/ideas/x.txt, so this directory is its parent and hides the base.
  f.replaced = {"common/ideas"};
  Handler handler;
  f.analyze(file_unit(kUnitPath));
  f.analyze(file_unit(kUnitPath), &handler);
  ASSERT_EQ(f.fake.calls.size(), 2u);
  EXPECT_EQ(f.fake.calls[0].base, VanillaBaseRequirement::ExplicitlyDisabled);
  EXPECT_EQ(f.fake.calls[0].contributors, 2u);
  EXPECT_TRUE(f.fake.calls[0].base_hidden);
  EXPECT_FALSE(f.fake.calls[0].handler);
  EXPECT_TRUE(f.fake.calls[1].handler);

  f.replaced = {"common/idea"};  // a name prefix is no parent directory
  f.analyze(file_unit(kUnitPath));
  EXPECT_FALSE(f.fake.calls.back().base_hidden);
}

// One module with two outputs: the first is merged, the second is refused because its path belongs
// to no known family. A refused output must neither stop the other one nor reach the backend.
TEST(AnalyzeUnit, EachModuleOutputHasItsOutcomeAndProgressLines) {
  UnitFixture f;
  const std::string input = "common/governments/00_governments.txt";
  f.file("__game__eu4", input, "monarchy = { a = 1 }\n", true);
  f.file("a", input, "monarchy = { a = 2 }\n");
  // Mod b adds a file that the base game lacks. The module still takes it in, as its inputs list
  // both paths.
  f.file("b", "common/governments/b.txt", "republic = { a = 1 }\n");
  MergeModuleTarget module{{"common/governments", "governments"},
                           {*game_path::GamePathBuf::parse(input),
                            *game_path::GamePathBuf::parse("common/governments/b.txt")},
                           {}};
  // This output names the directory it replaces, which the family demands; the next one has an
  // unknown path and fails before that matters.
  module.outputs.push_back(*MergeModuleOutput::create(
      *game_path::GamePathBuf::parse("common/governments/zzz_kelm_governments.txt"), "common/governments"));
  module.outputs.push_back(*MergeModuleOutput::create(*game_path::GamePathBuf::parse("unknown/zzz.txt"), std::nullopt));
  const MergePlanEntry unit{.target = {std::move(module)}, .strategy = MergePlanStrategy::StructuralMerge};

  ::testing::internal::CaptureStderr();
  const auto analysis = f.analyze(unit);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  // An analysed output's time follows its start line; one refused before its analysis has none.
  EXPECT_TRUE(std::regex_match(lines, std::regex("\\[merge\\] definition module: start common/governments/zzz_kelm_governments.txt\n"
                                                 "\\[merge\\] definition module: done common/governments/zzz_kelm_governments.txt "
                                                 "elapsed_ms=[0-9]+\n"
                                                 "\\[merge\\] definition module: start unknown/zzz.txt\n")))
      << lines;
  const auto* modules = std::get_if<materialize::ModuleAnalysis>(&analysis);
  ASSERT_NE(modules, nullptr);
  // Outcomes stand in the order of the outputs, so index 0 is the merged one and index 1 the
  // refused one.
  ASSERT_EQ(modules->outcomes.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<materialize::MergedOutput>(modules->outcomes[0]));
  const auto* failed = std::get_if<materialize::UnitDeferred>(&modules->outcomes[1]);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->reason, "missing content-family descriptor for unknown/zzz.txt");
  EXPECT_EQ(failed->reason_class, DeferredUnitReason::UnsupportedInput);
  // Two outputs but one call, for the first. Its two contributors are a and b, with the base game
  // counted separately.
  ASSERT_EQ(f.fake.calls.size(), 1u);
  EXPECT_TRUE(f.fake.calls[0].module);
  EXPECT_TRUE(f.fake.calls[0].module_base);
  EXPECT_EQ(f.fake.calls[0].contributors, 2u);
}

// The output path and the inputs are valid here, so the missing replacement prefix is the one
// reason for the refusal.
TEST(AnalyzeUnit, AModuleThatBreaksItsContractIsUnsupportedInput) {
  UnitFixture f;
  const std::string input = "common/governments/00_governments.txt";
  f.file("__game__eu4", input, "monarchy = { a = 1 }\n", true);
  MergeModuleTarget module{{"common/governments", "governments"}, {*game_path::GamePathBuf::parse(input)}, {}};
  // The family replaces its namespace statically, so the output must name the replaced prefix.
  module.outputs.push_back(*MergeModuleOutput::create(
      *game_path::GamePathBuf::parse("common/governments/zzz_kelm_governments.txt"), std::nullopt));
  ::testing::internal::CaptureStderr();
  const auto analysis = f.analyze({.target = {std::move(module)}, .strategy = MergePlanStrategy::StructuralMerge});
  (void)::testing::internal::GetCapturedStderr();
  // Both accesses throw if the analysis has another form or no outcome, which fails the test at
  // this point.
  const auto& outcome = std::get<materialize::ModuleAnalysis>(analysis).outcomes.at(0);
  const auto& deferred = std::get<materialize::UnitDeferred>(outcome);
  // An absent prefix appears as "None" in the reason; the test compares just the start, as the
  // rest of the wording may change.
  EXPECT_TRUE(deferred.reason.starts_with("module replacement prefix None")) << deferred.reason;
  EXPECT_EQ(deferred.reason_class, DeferredUnitReason::UnsupportedInput);
  // The contract is checked before the backend is asked, so it has seen no request.
  EXPECT_TRUE(f.fake.calls.empty());
}

}  // namespace
}  // namespace kelm::model::merge
