/*
 * Builds semantic indexes from small scripts and checks what exists beyond the walk of a single
 * file: scopes inferred for effects and triggers, FROM and ROOT carried along calls, and parameter
 * contracts. fixture_files supplies the parsed scripts, and the BuildSemanticIndex fixture builds
 * one index from them that its tests share read-only. The join tests build their own indexes to
 * compare thread counts, the borrowing and consuming forms, and a form with a hook that can drop
 * records before the join. definition and scope_names look up and print results for the
 * comparisons.
 */
#include "kelm/game/eu4/script/build_semantic_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../walker/index_render.h"
#include "check/finding_render.h"
#include "kelm/game/eu4/analysis/param_contracts/param_contracts.h"
#include "kelm/game/eu4/analysis/visibility.h"
#include "kelm/model/scope/base_scope.h"
#include "kelm/model/scope/scope_registry.h"

namespace kelm::game::eu4::script {
namespace {

using model::scope::MaybeScope;
using model::scope::ScopeSet;
using model::semantic::SemanticIndex;
using model::semantic::SymbolDefinition;
using model::semantic::SymbolKind;
using testing::parse_as;

// Scripted effects are called with a block (a scalar "= yes" is not told apart from a builtin
// effect in a single file). Effects and triggers are defined before the events that call them, as the game's own
// directory order has it: the fixpoint must carry scopes backwards through the passes.
const char* const kEffects = R"(
called_from_country = { add_prestige = 1 }
called_from_both = { add_prestige = 1 }
inner_effect = { add_prestige = 1 }
outer_effect = { inner_effect = { } }
target_effect_tag = { $target$ = { add_prestige = 1 } }
target_effect_province = { $target$ = { add_base_tax = 1 } }
target_effect_small = { $target$ = { add_prestige = 1 } }
plain_param_effect = { add_prestige = $target$ }
uncalled_province_effect = { every_owned_province = { add_base_tax = 1 } }
never_known_effect = { add_prestige = 1 }
)";

// No fixture script calls these triggers, so whatever scope they get comes from their own bodies:
// capital_scope points to a country, always = yes says nothing.
const char* const kTriggers = R"(
capital_trigger = { capital_scope = { has_building = temple } }
plain_trigger = { always = yes }
)";

// test.1 runs in a country and makes all the calls. called_from_both is called a second time
// inside every_owned_province, which adds the province scope, and firing test.2 gives that event a
// FROM and a ROOT.
const char* const kEvents = R"(
namespace = test
country_event = {
  id = test.1
  immediate = {
    called_from_country = { }
    called_from_both = { }
    outer_effect = { }
    target_effect_tag = { target = FRA }
    target_effect_province = { target = 151 }
    target_effect_small = { target = 42 }
    plain_param_effect = { target = FRA }
    every_owned_province = { called_from_both = { } }
    country_event = { id = test.2 }
  }
}
country_event = {
  id = test.2
  immediate = { add_prestige = 1 }
}
)";

const char* const kDecisions = R"(
country_decisions = {
  my_decision = { potential = { always = yes } effect = { add_prestige = 1 } }
}
)";

// The order of the files is part of the test. With the effects ahead of the events, outer_effect
// is visited before test.1 has given it a scope, so inner_effect can learn its own only in a
// further pass.
std::vector<ParsedScriptFile> fixture_files() {
  std::vector<ParsedScriptFile> files;
  files.push_back(parse_as("common/scripted_effects/effects.txt", kEffects));
  files.push_back(parse_as("common/scripted_triggers/triggers.txt", kTriggers));
  files.push_back(parse_as("decisions/decisions.txt", kDecisions));
  files.push_back(parse_as("events/events.txt", kEvents));
  return files;
}

// Events are looked up by id, such as test.2, and other definitions by name; the first match wins.
// On a miss the test fails but goes on with an empty definition, which is static so that the
// returned reference stays valid.
const SymbolDefinition& definition(const SemanticIndex& index, std::string_view name) {
  for (const auto& def : index.symbol_definitions) {
    if (def.name == name || def.id == name) return def;
  }
  ADD_FAILURE() << "no definition " << name;
  static const SymbolDefinition none;
  return none;
}

// Joins the names in the order the set lists its members. A scope without a name prints as #, and
// an empty set gives an empty string.
std::string scope_names(ScopeSet set) {
  std::string out;
  for (const auto member : set.members()) {
    if (!out.empty()) out += ",";
    out += std::string(model::scope::scope_name(member).value_or("#"));
  }
  return out;
}

// The index is built once for the suite and handed out as const, so no test can change what
// another one sees.
class BuildSemanticIndex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { index_ = new SemanticIndex(build_semantic_index(fixture_files())); }
  static void TearDownTestSuite() { delete index_; }
  static const SemanticIndex& index() { return *index_; }
  static inline SemanticIndex* index_ = nullptr;
};

TEST_F(BuildSemanticIndex, InfersTheScopesEffectsAndTriggersRunIn) {
  struct Case {
    const char* name;
    const char* scopes;
  };
  // Expected scopes, empty where nothing fixes one. The three target_ effects differ only in the
  // argument: 151 adds province to the caller's country, whereas FRA and 42 leave country alone.
  // plain_param_effect uses its argument as a value, not as a block key, so the argument adds no
  // scope.
  const Case cases[] = {
      {"called_from_country", "country"},
      {"called_from_both", "country,province"},
      // Reaches inner_effect through outer_effect's body in a later pass.
      {"inner_effect", "country"},
      {"outer_effect", "country"},
      // Arguments the body uses as a block key add the scopes of their values.
      {"target_effect_tag", "country"},
      {"target_effect_province", "country,province"},
      {"target_effect_small", "country"},
      {"plain_param_effect", "country"},
      // Never called with a scope: takes what its own body's nodes fix.
      {"uncalled_province_effect", "province"},
      {"never_known_effect", ""},
      {"capital_trigger", "country"},
      {"plain_trigger", ""},
  };
  for (const auto& c : cases) {
    const auto& def = definition(index(), c.name);
    EXPECT_EQ(scope_names(def.inferred_scopes), c.scopes) << c.name;
    // A single THIS is known only when exactly one scope was inferred. called_from_both has two
    // and never_known_effect none, so both must leave it unknown.
    const bool single = def.inferred_scopes.size() == 1;
    EXPECT_EQ(def.inferred_this.is_known(), single) << c.name;
    if (single) EXPECT_EQ(def.inferred_this.scope, def.inferred_scopes.members().front()) << c.name;
  }
}

TEST_F(BuildSemanticIndex, PropagatesFromAndRootAlongCalls) {
  const auto country = model::scope::base_scopes().country;
  const auto& fired = definition(index(), "test.2");
  // test.2 is fired from the immediate block of test.1, which runs in a country, so both its FROM
  // and its ROOT are that country.
  EXPECT_EQ(fired.from_scopes, ScopeSet::from(country));
  EXPECT_EQ(fired.root_scopes, ScopeSet::from(country));
  // The event's body had its FROM from the walker; that entry is kept as it was.
  EXPECT_EQ(index().scopes[fired.scope_id].aliases.at("FROM"), MaybeScope::known(country));

  // An effect body gains FROM from its caller (the callee of the callee through the body);
  // the walker already gave it an unknown ROOT, which is kept as it was.
  const auto walked = testing::walk("common/scripted_effects/effects.txt", kEffects);
  // These two preconditions show the state before inference. Without them the checks below could
  // not tell an entry that was added from one that was there already.
  ASSERT_EQ(walked.scopes[1].aliases.at("ROOT"), MaybeScope::unknown());
  ASSERT_FALSE(walked.scopes[1].aliases.contains("FROM"));
  for (const char* name : {"called_from_country", "outer_effect", "inner_effect"}) {
    const auto& def = definition(index(), name);
    EXPECT_EQ(def.from_scopes, ScopeSet::from(country)) << name;
    // The inferred root_scopes and the ROOT alias are separate: the first becomes country while
    // the second stays unknown, because an existing alias is not overwritten.
    EXPECT_EQ(def.root_scopes, ScopeSet::from(country)) << name;
    const auto& aliases = index().scopes[def.scope_id].aliases;
    EXPECT_EQ(aliases.at("FROM"), MaybeScope::known(country)) << name;
    EXPECT_EQ(aliases.at("ROOT"), MaybeScope::unknown()) << name;
  }
  // With no caller there is nothing to carry over, so the set stays empty and no FROM alias is
  // created.
  const auto& uncalled = definition(index(), "never_known_effect");
  EXPECT_TRUE(uncalled.from_scopes.empty());
  EXPECT_FALSE(index().scopes[uncalled.scope_id].aliases.contains("FROM"));
}

TEST_F(BuildSemanticIndex, DecisionsKeepTheWalkersScopesAndTakeNoContract) {
  // The file is walked alone to get the values before the join, and the joined index must repeat
  // them unchanged.
  const auto walked = testing::walk("decisions/decisions.txt", kDecisions);
  ASSERT_EQ(walked.symbol_definitions.size(), 1u);
  const auto& def = definition(index(), "my_decision");
  EXPECT_EQ(def.kind, SymbolKind::Decision);
  EXPECT_EQ(def.inferred_scopes, walked.symbol_definitions[0].inferred_scopes);
  EXPECT_EQ(def.inferred_this, walked.symbol_definitions[0].inferred_this);
  EXPECT_FALSE(def.param_contract.has_value());
}

TEST(BuildSemanticIndexContracts, RegisteredEffectsGetTheirContract) {
  const auto& registry = analysis::param_contracts::registered_param_contracts();
  ASSERT_FALSE(registry.empty());
  // The name is taken from the registry itself, so the test does not depend on which effects are
  // registered.
  const std::string& registered = registry.begin()->first;
  std::vector<ParsedScriptFile> files;
  files.push_back(parse_as("common/scripted_effects/a.txt", registered + " = { add_prestige = 1 }\nunregistered_x = { }"));
  files.push_back(parse_as("common/scripted_triggers/a.txt", registered + " = { always = yes }"));
  const auto index = build_semantic_index(std::move(files));
  // The three definitions follow file and source order: the registered effect, unregistered_x,
  // then the trigger. The checks below rely on these positions.
  ASSERT_EQ(index.symbol_definitions.size(), 3u);
  EXPECT_EQ(index.symbol_definitions[0].param_contract, registry.begin()->second);
  EXPECT_FALSE(index.symbol_definitions[1].param_contract.has_value());
  // Same name, but a trigger: contracts are for effects only.
  EXPECT_FALSE(index.symbol_definitions[2].param_contract.has_value());
}

TEST(BuildSemanticIndexJoin, RenumbersScopesInFileOrderWhateverTheThreadCount) {
  // The explicit spans further down select the borrowing form, which leaves the files intact, so
  // one parsed set serves both runs and the later comparison of paths.
  const auto files = fixture_files();
  SemanticIndex one;
  SemanticIndex four;
  // The arenas limit the build to one and to four threads. Full equality means that neither ids
  // nor the order of records may depend on scheduling.
  tbb::task_arena(1).execute([&] { one = build_semantic_index(std::span<const ParsedScriptFile>(files)); });
  tbb::task_arena(4).execute([&] { four = build_semantic_index(std::span<const ParsedScriptFile>(files)); });
  EXPECT_EQ(one, four);
  // The borrowing and the consuming forms build the same index.
  EXPECT_EQ(one, build_semantic_index(fixture_files()));

  ASSERT_EQ(one.documents.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(one.documents[i].path, files[i].relative_path);
  // After the join a scope's id equals its position in the vector, and a parent always comes
  // before its children. Code that indexes scopes by id relies on the first.
  for (std::size_t id = 0; id < one.scopes.size(); ++id) {
    EXPECT_EQ(one.scopes[id].id, id);
    if (one.scopes[id].parent) EXPECT_LT(*one.scopes[id].parent, id);
  }
  // Definitions must follow the renumbering too. If a scope_id kept its number from the single
  // file, it would point at a scope of another file, which the path check catches.
  for (const auto& def : one.symbol_definitions) {
    ASSERT_LT(def.scope_id, one.scopes.size());
    EXPECT_EQ(one.scopes[def.scope_id].path, def.path) << def.name;
    // An event has the same name and id, and its scope is keyed by country_event. Other
    // definitions open a scope keyed by their own name.
    EXPECT_EQ(one.scopes[def.scope_id].key, def.name == def.id ? "country_event" : def.name) << def.name;
  }
}

// A caller that joins only the key usages and scalar assignments the analysis reads: the hook
// sees each file's own records, and the steps after the join (the scope inference) and the
// analysis give what they give on the whole index. Each case holds a form one of those readers
// looks for.
TEST(BuildSemanticIndexJoin, RecordsTheAnalysisDoesNotReadCanBeLeftOutBeforeTheJoin) {
  // A case is a set of files given as path and text. A null expected_rule means that no particular
  // finding is required.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> files;
    const char* expected_rule;  // a finding the whole index gives, so the comparison is not empty
  };
  // Two blocks are left open here, so each text that uses this head closes them with two braces of
  // its own.
  const std::string event_head = "namespace = t\ncountry_event = {\n  id = t.1\n  immediate = {\n";
  const std::vector<Case> cases = {
      {"the fixture's effects, triggers, decisions and events",
       {{"common/scripted_effects/effects.txt", kEffects},
        {"common/scripted_triggers/triggers.txt", kTriggers},
        {"decisions/decisions.txt", kDecisions},
        {"events/events.txt", kEvents}},
       nullptr},
      {"a country command in a province scope",
       {{"events/t.txt", event_head + "every_owned_province = { add_prestige = 1 set_country_flag = f }\n  }\n}\n"}},
       "scope-type-mismatch"},
      {"scope keys where nothing fixes the scope",
       {{"common/misc_blocks/x.txt", "thing = {\n  owner = { }\n  ROOT = { }\n  capital_scope = { }\n  size = 1\n}\n"}},
       "unknown-scope-type"},
      {"a flag an effect reads from its parameter, set nowhere",
       {{"common/scripted_effects/x.txt", "my_effect = { has_country_flag = done_$who$ }\n"},
        {"events/t.txt", event_head + "my_effect = { who = FRA }\n  }\n}\n"}},
       "unresolved-flag-reference"},
      {"fields that name localisation keys",
       {{"events/t.txt", "namespace = t\ncountry_event = {\n  id = t.1\n  title = t.1.missing_title\n  desc = t.1.d\n"
                         "  option = { name = t.1.a_option ai_chance = { factor = 1 } }\n}\n"},
        {"interface/x.gfx", "spriteTypes = { spriteType = { name = GFX_x texturefile = x.dds } }\n"}},
       "missing-localisation"},
      {"a trigger that runs in a country because it uses capital_scope",
       {{"common/scripted_triggers/x.txt", "cap_trigger = { capital_scope = { always = yes } }\n"}},
       nullptr},
  };
  // Each definition's name with the scopes inferred for it.
  const auto inferred = [](const SemanticIndex& index) {
    // Reduces an index to one line per definition, so that a difference in scopes shows up as
    // readable text.
    std::vector<std::string> out;
    for (const auto& def : index.symbol_definitions)
      out.push_back(def.name + " " + scope_names(def.inferred_scopes) + " from " + scope_names(def.from_scopes) +
                    " root " + scope_names(def.root_scopes));
    return out;
  };
  // Parses afresh on each call, because the releasing build empties the trees it is given and the
  // whole index needs its own set.
  const auto parsed = [](const Case& c) {
    std::vector<ParsedScriptFile> files;
    for (const auto& [path, text] : c.files) files.push_back(parse_as(path, text));
    return files;
  };
  for (const Case& c : cases) {
    const SemanticIndex whole = build_semantic_index(parsed(c));
    std::vector<ParsedScriptFile> files = parsed(c);
    // The lock lets the hook run on several threads at once. It guards just the shared list, since
    // each call works on the records of its own file.
    std::mutex seen_mutex;
    std::vector<std::pair<std::size_t, std::string>> seen;
    const SemanticIndex kept = build_semantic_index_releasing_trees(files, [&](std::size_t i, SemanticIndex& records) {
      {
        const std::lock_guard lock(seen_mutex);
        seen.emplace_back(i, records.documents.at(0).path.str());
      }
      // Scope ids still start at 0 for each file, which shows that the hook runs before the join
      // renumbers them.
      EXPECT_EQ(records.scopes.at(0).id, 0u) << c.name << ": the file's own scope ids";
      // Drops exactly the key usages that the analysis says it does not read; the scalar
      // assignments below are filtered in the same way by their own test.
      std::erase_if(records.key_usages, [](const model::semantic::KeyUsage& usage) {
        return !analysis::analyze_visibility_reads_key(usage.key);
      });
      std::erase_if(records.scalar_assignments, [](const model::semantic::ScalarAssignment& assignment) {
        return !analysis::analyze_visibility_reads_assignment(assignment.key);
      });
    });
    // Files may reach the hook in any order. After sorting, entry i must be file i, which proves
    // one call per file with the right index.
    std::ranges::sort(seen);
    ASSERT_EQ(seen.size(), c.files.size()) << c.name;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].first, i) << c.name;
      EXPECT_EQ(seen[i].second, c.files[i].first) << c.name;
      EXPECT_TRUE(files[i].ast.statements.empty()) << c.name << ": the tree is released";
    }
    // Both counts must shrink in every case. Otherwise the filter removed nothing, and the equal
    // results below would prove nothing.
    EXPECT_LT(kept.key_usages.size(), whole.key_usages.size()) << c.name;
    EXPECT_LT(kept.scalar_assignments.size(), whole.scalar_assignments.size()) << c.name;
    // The scopes are compared as text first, for a legible failure; the next check then covers
    // every field of the definitions.
    EXPECT_EQ(inferred(kept), inferred(whole)) << c.name;
    EXPECT_TRUE(kept.symbol_definitions == whole.symbol_definitions) << c.name;
    const auto whole_findings = analysis::analyze_visibility(whole);
    const auto kept_findings = analysis::analyze_visibility(kept);
    // Rendered findings make a mismatch readable. The direct comparison further down is the
    // stricter one and also fixes the order.
    EXPECT_EQ(testing::render_findings(kept_findings.strict), testing::render_findings(whole_findings.strict)) << c.name;
    EXPECT_EQ(testing::render_findings(kept_findings.advisory), testing::render_findings(whole_findings.advisory)) << c.name;
    EXPECT_TRUE(kept_findings.strict == whole_findings.strict && kept_findings.advisory == whole_findings.advisory)
        << c.name << ": the same findings in the same order";
    if (c.expected_rule) {
      // The rule is looked for in the advisory findings of the whole index. It guards against a
      // case where both sides agree merely because neither found anything.
      const bool found = std::ranges::any_of(whole_findings.advisory, [&](const auto& f) { return f.rule_id == c.expected_rule; });
      EXPECT_TRUE(found) << c.name;
    }
  }
  // The scope inference's own reading: without its capital_scope the trigger would run nowhere.
  EXPECT_EQ(scope_names(definition(build_semantic_index(parsed(cases.back())), "cap_trigger").inferred_scopes), "country");
}

TEST(BuildSemanticIndexJoin, EmptyInputGivesAnEmptyIndex) {
  // No files at all is valid input: the result equals a default-constructed index, with no
  // documents, scopes or definitions.
  EXPECT_EQ(build_semantic_index(std::vector<ParsedScriptFile>{}), SemanticIndex{});
}

}  // namespace
}  // namespace kelm::game::eu4::script
