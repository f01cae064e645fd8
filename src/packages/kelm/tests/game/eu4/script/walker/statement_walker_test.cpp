/*
 * Runs small script files through the statement walker and compares the semantic index it returns
 * with exact expected lists. Input text comes from a stored file or a string literal and goes
 * through walk; tests that set the schema argument themselves or build the tree by hand prepare a
 * parsed file and pass it to index_script_file. The render helpers turn scopes, definitions,
 * references and usages into text, so a failure shows which entry differs. Scope numbers tie these
 * lists together: parent= and scope= are positions in index.scopes, so an extra block in an input
 * shifts the numbers after it.
 */
#include "kelm/game/eu4/script/walker/statement_walker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "index_render.h"
#include "kelm/model/scope/base_scope.h"

namespace kelm::game::eu4::script::walker {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::read_fixture;
using testing::render_alias_usages;
using testing::render_aliases;
using testing::render_definitions;
using testing::render_key_usages;
using testing::render_references;
using testing::render_scopes;
using testing::walk;

// The path serves twice: it locates the stored text below walker/, and it is the game path the
// walker sees. Since the walker's rules depend on the folder, moving an input to another folder
// changes the expected result as well as the place it is read from.
model::semantic::SemanticIndex walk_fixture(std::string_view game_path) {
  return walk(game_path, read_fixture(std::string("walker/") + std::string(game_path)));
}

TEST(StatementWalkerFixtures, EventFileWithNamespaceTriggerImmediateAndOption) {
  const auto index = walk_fixture("events/test_events.txt");
  // Checked first, so that a difference in the lists below comes from the walk and not from a
  // parser that had to recover.
  EXPECT_THAT(index.parse_issues, IsEmpty());
  // Scopes are numbered as their blocks open, a parent before its children: limit is 8 and points
  // to 7, the every_country block around it. The FROM block is a ScopeChange whose this stays
  // country, because FROM is country here.
  EXPECT_THAT(render_scopes(index),
              ElementsAre("0 File key= parent=- this=? line=1",                  //
                          "1 Event key=country_event parent=0 this=country line=2",  //
                          "2 Trigger key=trigger parent=1 this=country line=4",      //
                          "3 ScopeChange key=FROM parent=2 this=country line=6",     //
                          "4 Effect key=immediate parent=1 this=country line=8",     //
                          "5 Block key=my_effect parent=4 this=country line=9",      //
                          "6 Event key=country_event parent=4 this=country line=10",  //
                          "7 Iterator key=every_country parent=4 this=country line=11",  //
                          "8 Trigger key=limit parent=7 this=country line=11",       //
                          "9 Effect key=option parent=1 this=country line=13",       //
                          "10 Event key=province_event parent=0 this=province line=18"));
  // Scopes 1 and 10 are the two top-level events. ROOT and THIS follow the event key, country or
  // province, while FROM is country for both and PREV is still unknown.
  EXPECT_EQ(render_aliases(index.scopes[1]), "FROM=country PREV=? ROOT=country THIS=country");
  EXPECT_EQ(render_aliases(index.scopes[10]), "FROM=country PREV=? ROOT=province THIS=province");
  // The name column holds the event key and the id carries the namespace. The columns differ by
  // one because they fall on the opening brace: in a line starting with "country_event = {" it is
  // character 17, with "province_event = {" character 18.
  EXPECT_THAT(render_definitions(index),
              ElementsAre("Event test.1 name=country_event scope=1 at 2:17 this=country params=[] optional=[] blocks=[]",
                          "Event test.2 name=province_event scope=10 at 18:18 this=province params=[] optional=[] "
                          "blocks=[]"));
  // For an event the key already fixes the scope, so the inferred scope equals the declared one,
  // the inferred set holds just country, and there is no parameter contract.
  const auto& event = index.symbol_definitions[0];
  EXPECT_EQ(event.inferred_this, event.this_scope);
  EXPECT_EQ(event.inferred_scopes, model::scope::ScopeSet::from(model::scope::base_scopes().country));
  EXPECT_FALSE(event.param_contract.has_value());
  // A reference names the scope that contains the call, not the block the call opens: my_effect
  // has scope=4, the immediate block, although its arguments sit in scope 5.
  EXPECT_THAT(render_references(index),
              ElementsAre("ScriptedTrigger my_scripted_trigger module=events scope=2 at 5:3 names=[] args=[]",
                          "ScriptedEffect my_effect module=events scope=4 at 9:3 names=[amount,target] "
                          "args=[amount=10,target=ROOT]",
                          "Event other.5 module=events scope=4 at 10:3 names=[] args=[]"));
  // The same rule holds for an alias used as a key: FROM belongs to scope 2, the trigger, not to
  // the scope 3 it opens. ROOT is an argument value, so it belongs to the call's own block, scope
  // 5.
  EXPECT_THAT(render_alias_usages(index),
              ElementsAre("FROM scope=2 at 6:3", "ROOT scope=5 at 9:38", "PREV scope=8 at 11:50"));
  // The top-level event keys record no key usage; the nested one does.
  const auto keys = render_key_usages(index);
  EXPECT_EQ(keys.front(), "namespace scope=0 at 1:1 this=?");
  EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const std::string& k) { return k.starts_with("country_event"); }), 1);
  EXPECT_THAT(keys, ::testing::Contains("country_event scope=4 at 10:3 this=country"));
  ASSERT_EQ(index.documents.size(), 1u);
  EXPECT_TRUE(index.documents[0].parse_ok);
}

// A scripted effect does not know its caller's scope, so this stays unknown throughout the file,
// even inside if and limit.
TEST(StatementWalkerFixtures, ScriptedEffectsCollectParametersOptionalBlocksAndCalls) {
  const auto index = walk_fixture("common/scripted_effects/test_effects.txt");
  // A parameter can stand as a block's key: $who$ opens an ordinary Block, and the definition then
  // lists who under blocks= and not under params=. The lists may also overlap or differ: flag is
  // both a parameter and optional, gold is optional only.
  EXPECT_THAT(render_scopes(index),
              ElementsAre("0 File key= parent=- this=? line=1",                 //
                          "1 EffectBody key=my_effect parent=0 this=? line=1",  //
                          "2 Block key=$who$ parent=1 this=? line=3",           //
                          "3 Effect key=if parent=1 this=? line=5",             //
                          "4 Trigger key=limit parent=3 this=? line=5",         //
                          "5 Trigger key=condition parent=0 this=? line=7",     //
                          "6 EffectBody key=other_effect parent=0 this=? line=8",  //
                          "7 Block key=my_effect parent=6 this=? line=9"));
  // "condition" is reserved: no definition, and its $ignored$ reaches no parameter list.
  EXPECT_THAT(render_definitions(index),
              ElementsAre("ScriptedEffect eu4::scripted_effects::my_effect name=my_effect scope=1 at 1:1 this=? "
                          "params=[amount,flag] optional=[flag,gold] blocks=[who]",
                          "ScriptedEffect eu4::scripted_effects::other_effect name=other_effect scope=6 at 8:1 "
                          "this=? params=[] optional=[] blocks=[]"));
  // The call lies in the body of other_effect, scope 6. Its argument names include who, which the
  // definition lists as a block parameter.
  EXPECT_THAT(render_references(index),
              ElementsAre("ScriptedEffect my_effect module=scripted_effects scope=6 at 9:2 names=[amount,who] "
                          "args=[amount=1,who=ROOT]"));
}

// Decisions lie one level below a container, so the definition belongs to scope 2 and not to
// country_decisions. Unlike in an event file, the root scope is already country, and the blocks
// below inherit it.
TEST(StatementWalkerFixtures, DecisionInsideContainerAndTriggerCalls) {
  const auto index = walk_fixture("decisions/test_decisions.txt");
  EXPECT_THAT(render_scopes(index),
              ElementsAre("0 File key= parent=- this=country line=1",                   //
                          "1 Block key=country_decisions parent=0 this=country line=1",  //
                          "2 Block key=my_decision parent=1 this=country line=2",        //
                          "3 Trigger key=potential parent=2 this=country line=3",        //
                          "4 Trigger key=allow parent=2 this=country line=4",            //
                          "5 Trigger key=AND parent=4 this=country line=4",              //
                          "6 Effect key=effect parent=2 this=country line=5",            //
                          "7 Block key=ai_will_do parent=2 this=country line=6"));
  EXPECT_THAT(render_definitions(index),
              ElementsAre("Decision eu4::decisions::my_decision name=my_decision scope=2 at 2:2 this=country "
                          "params=[] optional=[] blocks=[]"));
  // The second call is nested in AND, so its scope is 5, the innermost block, and not 4, the allow
  // block around it.
  EXPECT_THAT(render_references(index),
              ElementsAre("ScriptedTrigger my_potential_check module=decisions scope=3 at 3:17 names=[] args=[]",
                          "ScriptedTrigger my_allow_check module=decisions scope=5 at 4:36 names=[] args=[]"));
}

// A mission file yields no definitions, yet calls inside its triggers and effects are still
// recorded, with their arguments. Its root scope starts with FROM, ROOT and THIS as country and
// has no PREV entry.
TEST(StatementWalkerFixtures, MissionsAreNotCallsButTheirTriggersAndEffectsAre) {
  const auto index = walk_fixture("missions/test_missions.txt");
  EXPECT_EQ(render_aliases(index.scopes[0]), "FROM=country ROOT=country THIS=country");
  EXPECT_THAT(render_definitions(index), IsEmpty());
  EXPECT_THAT(render_references(index),
              ElementsAre("ScriptedTrigger my_mission_check module=missions scope=4 at 7:15 names=[] args=[]",
                          "ScriptedEffect my_reward module=missions scope=5 at 8:14 names=[amount] args=[amount=5]"));
}

// The file's root scope is unknown; the on-action key decides the scope of its block, country for
// on_startup and province for on_adm_development. Inside, a country tag and a province number both
// open a ScopeChange.
TEST(StatementWalkerFixtures, OnActionsFixTheirScopesAndTagsAndProvincesChangeScope) {
  const auto index = walk_fixture("common/on_actions/test_on_actions.txt");
  EXPECT_THAT(render_scopes(index),
              ElementsAre("0 File key= parent=- this=? line=1",                             //
                          "1 Effect key=on_startup parent=0 this=country line=1",           //
                          "2 Block key=events parent=1 this=country line=2",                //
                          "3 ScopeChange key=FRA parent=1 this=country line=3",             //
                          "4 Effect key=on_adm_development parent=0 this=province line=5",  //
                          "5 ScopeChange key=151 parent=4 this=province line=6"));
  EXPECT_EQ(render_aliases(index.scopes[4]), "FROM=country PREV=? ROOT=province THIS=province");
  // The events block under on_startup is a plain Block, and the file as a whole gives no symbol
  // references.
  EXPECT_THAT(render_references(index), IsEmpty());
}

TEST(StatementWalkerFixtures, GuiFileDefinesSpritesAtTheElementAndAtItsName) {
  const auto index = walk_fixture("interface/test.gfx");
  // A fatal check, because the lines below index into the vector and would read past its end if an
  // entry were missing.
  ASSERT_EQ(index.ui_definitions.size(), 2u);
  EXPECT_EQ(index.ui_definitions[0].name, "GFX_test_icon");
  EXPECT_EQ(index.ui_definitions[0].line, 2u);  // the spriteType key
  EXPECT_EQ(index.ui_definitions[1].name, "GFX_test_icon");
  EXPECT_EQ(index.ui_definitions[1].line, 3u);  // the name key
  // The family's resource extractor may record more; the walker's own GUI rule gives this one.
  std::vector<model::semantic::ResourceReference> texture_files;
  for (const auto& r : index.resource_references) {
    // Filters by kind so that resources recorded by other rules cannot shift the position checked
    // below.
    if (r.kind == "texturefile") texture_files.push_back(r);
  }
  ASSERT_EQ(texture_files.size(), 1u);
  EXPECT_EQ(texture_files[0].value, "gfx/interface/test_icon.dds");
  EXPECT_EQ(texture_files[0].line, 4u);
  EXPECT_EQ(texture_files[0].column, 3u);
}

TEST(StatementWalker, EmptyFileHasOneDocumentAndOneRootScope) {
  const auto index = walk("events/empty.txt", "");
  ASSERT_EQ(index.documents.size(), 1u);
  EXPECT_EQ(index.documents[0].mod_id, "mod");
  EXPECT_EQ(index.documents[0].path, "events/empty.txt");
  EXPECT_TRUE(index.documents[0].parse_ok);
  EXPECT_THAT(render_scopes(index), ElementsAre("0 File key= parent=- this=? line=1"));
  EXPECT_TRUE(index.key_usages.empty() && index.symbol_definitions.empty() && index.alias_usages.empty());
}

TEST(StatementWalker, RootScopeStartsAtTheFirstStatementLine) {
  const auto index = walk("events/late.txt", "\n\n# a comment\nnamespace = x\n");
  EXPECT_EQ(index.scopes[0].line, 3u);
}

TEST(StatementWalker, NamespaceInsideABlockDoesNotChangeLaterTopLevelEvents) {
  const auto index = walk("events/ns.txt",
                          "namespace = top\n"
                          "some_block = { namespace = inner }\n"
                          "country_event = { id = 1 }\n"
                          "country_event = { id = other.2 }\n"
                          "namespace = second\n"
                          "province_event = { id = 3 }\n");
  ASSERT_EQ(index.symbol_definitions.size(), 3u);
  EXPECT_EQ(index.symbol_definitions[0].id, "top.1");
  EXPECT_EQ(index.symbol_definitions[1].id, "other.2");
  EXPECT_EQ(index.symbol_definitions[2].id, "second.3");
}

// The outer event is a definition with its bare id. The country_event inside immediate fires an
// event, so its id 8 becomes a reference and adds no second definition.
TEST(StatementWalker, EventIdWithoutNamespaceStaysAsWrittenAndNestedIdsGetNoNamespace) {
  const auto index = walk("events/plain.txt",
                          "country_event = { id = 7 immediate = { country_event = { id = 8 } } }\n"
                          "country_event = { title = no_id }\n");
  ASSERT_EQ(index.symbol_definitions.size(), 1u);
  EXPECT_EQ(index.symbol_definitions[0].id, "7");
  ASSERT_EQ(index.symbol_references.size(), 1u);
  EXPECT_EQ(index.symbol_references[0].name, "8");
  // The event without id still opens its event scope.
  EXPECT_EQ(index.scopes.back().kind, model::semantic::ScopeKind::Event);
}

// Alias words must match whole: ROOTS gives no usage. A value may hold several, and then they
// share the position where the value starts: THIS and PREV are both at column 92, the opening
// quote.
TEST(StatementWalker, AliasKeysAndWholeWordAliasValues) {
  const auto index = walk("events/alias.txt",
                          "country_event = { id = a.1 trigger = { limit = { FROM = { x = y } } "
                          "a = ROOT b = ROOTS c = \"THIS.PREV\" } }\n");
  EXPECT_THAT(render_alias_usages(index),
              ElementsAre("FROM scope=3 at 1:50", "ROOT scope=2 at 1:73", "THIS scope=2 at 1:92",
                          "PREV scope=2 at 1:92"));
  EXPECT_THAT(render_key_usages(index), ::testing::Contains("FROM scope=3 at 1:50 this=country"));
}

// A folder without a known family gives a module name made of its folders joined by dots. The root
// scope then has just ROOT and THIS, both unknown, with no FROM or PREV entry.
TEST(StatementWalker, FileWithoutFamilyHasUnknownRootAndNoFrom) {
  const auto file = testing::parse_as("somedir/sub/x.txt", "a = { b = c }");
  EXPECT_EQ(file.module_name, "somedir.sub");
  EXPECT_EQ(file.file_kind, "other");
  const auto index = index_script_file(file, {}, nullptr);
  EXPECT_EQ(render_aliases(index.scopes[0]), "ROOT=? THIS=?");
}

// The block is never closed. The test ties parse_ok to whether any issue stayed unrepaired instead
// of fixing the value, so it holds whether or not the parser repairs the missing brace.
TEST(StatementWalker, UnrepairedIssueMakesDocumentNotOkAndIssuesAreCopied) {
  const auto index = walk("events/broken.txt", "a = { b = c\n");
  ASSERT_FALSE(index.parse_issues.empty());
  const bool any_unrepaired = std::any_of(index.parse_issues.begin(), index.parse_issues.end(),
                                          [](const auto& i) { return i.is_unrepaired(); });
  EXPECT_EQ(index.documents[0].parse_ok, !any_unrepaired);
  // Issues in the index carry the file's path and mod id, so they can be told apart once several
  // files are put together.
  EXPECT_EQ(index.parse_issues[0].path, "events/broken.txt");
  EXPECT_EQ(index.parse_issues[0].mod_id, "mod");
}

TEST(StatementWalker, ParametersFoundWhileWalkingAreAppendedOnceToTheFirstDefinition) {
  // The body's own parameters are collected when the definition is made; a second definition
  // with the same name in the file gets nothing, its body feeds the first one.
  const auto index = walk("common/scripted_effects/dup.txt",
                          "fx = { a = $p$ }\n"
                          "fx = { b = $q$ c = { d = \"$r$ $p$\" } }\n");
  ASSERT_EQ(index.symbol_definitions.size(), 2u);
  // The first body has just p. Walking the second body adds q and r, and the p in the quoted value
  // is not added again.
  EXPECT_THAT(index.symbol_definitions[0].parameters, ElementsAre("p", "q", "r"));
  // The second body mentions q, r and p in that order, yet the list reads p, q, r.
  EXPECT_THAT(index.symbol_definitions[1].parameters, ElementsAre("p", "q", "r"));
}

// An if block takes the kind of its surroundings: Effect under immediate, Trigger under trigger.
// OR is a condition wherever it stands, so it opens a Trigger even inside an effect, in upper or
// lower case.
TEST(StatementWalker, IfAndKeywordKindsFollowTheirContext) {
  const auto index = walk("events/kinds.txt",
                          "country_event = { id = k.1\n"
                          " immediate = { if = { x = y } OR = { } or = { } }\n"
                          " trigger = { if = { x = y } IF = { } }\n"
                          "}\n");
  EXPECT_THAT(render_scopes(index),
              ElementsAre("0 File key= parent=- this=? line=1",                 //
                          "1 Event key=country_event parent=0 this=country line=1",  //
                          "2 Effect key=immediate parent=1 this=country line=2",     //
                          "3 Effect key=if parent=2 this=country line=2",            //
                          "4 Trigger key=OR parent=2 this=country line=2",           //
                          "5 Trigger key=or parent=2 this=country line=2",           //
                          "6 Trigger key=trigger parent=1 this=country line=3",      //
                          "7 Trigger key=if parent=6 this=country line=3",           //
                          "8 Trigger key=IF parent=6 this=country line=3"));
}

// my_group is passed in as a province group name, and its block becomes an Iterator over
// provinces. The number 42 also has province scope, but its block keeps the kind Effect.
TEST(StatementWalker, IteratorsInEffectsFixThisAndPrevKeepsTheOuterThis) {
  const ProvinceGroupNames names{"my_group"};
  const auto index = walk("events/iter.txt",
                          "province_event = { id = i.1 immediate = {\n"
                          " every_country = { x = y }\n"
                          " my_group = { x = y }\n"
                          " 42 = { x = y }\n"
                          "} trigger = { every_country = { x = y } } }\n",
                          names);
  auto scopes = render_scopes(index);
  ASSERT_EQ(scopes.size(), 8u);
  // Drops scope 7, the every_country inside trigger, from the text comparison; just its kind is
  // checked further down.
  scopes.pop_back();
  EXPECT_THAT(scopes,
              ElementsAre("0 File key= parent=- this=? line=1",                         //
                          "1 Event key=province_event parent=0 this=province line=1",   //
                          "2 Effect key=immediate parent=1 this=province line=1",       //
                          "3 Iterator key=every_country parent=2 this=country line=2",  //
                          "4 Iterator key=my_group parent=2 this=province line=3",      //
                          "5 Effect key=42 parent=2 this=province line=4",              //
                          "6 Trigger key=trigger parent=1 this=province line=5"));
  // In a condition the built-in iterator rule decides instead of the effect transition.
  EXPECT_EQ(index.scopes[7].kind, model::semantic::ScopeKind::Iterator);
  // Entering every_country changes THIS from province to country and keeps the old THIS as PREV.
  // ROOT stays with the event, province.
  EXPECT_EQ(render_aliases(index.scopes[3]), "FROM=country PREV=province ROOT=province THIS=country");
}

// The walk must stop at a depth limit, since recursion without one could exhaust the stack. The
// tree is built by hand and has to stay deeper than kMaxWalkDepth, or the walk would end before
// reaching the limit.
TEST(StatementWalker, DeepNestingIsCappedInsteadOfOverflowing) {
  // A tree far deeper than the parser builds.
  parser::AstFile ast{"events/deep.txt", {}};
  parser::AstValue value = parser::AstValue::scalar(parser::ScalarValue::identifier("x"), {});
  // Builds from the inside out: each pass wraps the value so far in a new block under the key k.
  // The value is moved into the statement and assigned again right after, which avoids copying the
  // growing tree on each pass.
  for (int i = 0; i < 3000; ++i) {
    std::vector<parser::AstStatement> items;
    items.push_back(parser::AstStatement::assignment("k", {}, std::move(value), {}));
    value = parser::AstValue::block(std::move(items), {});
  }
  ast.statements.push_back(parser::AstStatement::assignment("k", {}, std::move(value), {}));
  const auto file = ParsedScriptFile::make("mod", std::nullopt, {std::move(ast), {}}, false, "");
  const auto index = index_script_file(file, {}, nullptr);
  // The lower bound shows that the walk does go down to the limit. The upper one allows up to
  // three scopes beyond it, so the test does not depend on how the root and the last level are
  // counted.
  EXPECT_GT(index.scopes.size(), kMaxWalkDepth);
  EXPECT_LT(index.scopes.size(), kMaxWalkDepth + 4);
}

}  // namespace
}  // namespace kelm::game::eu4::script::walker

namespace kelm::game::eu4::script::walker {
namespace {

// With the schema query passed in, owner takes its target scope from the tables: this changes from
// province to country. For any_owned_province the scope is province before and after, so that row
// mainly checks the Iterator kind.
TEST(StatementWalkerWithSchema, ScopeChangersAndIteratorsTakeTheSchemaTablesScopes) {
  const auto file = testing::parse_as("events/schema.txt",
                                      "province_event = { id = s.1 immediate = { owner = { x = y } }\n"
                                      " trigger = { any_owned_province = { x = y } } }\n");
  const auto index = index_script_file(file, {}, embedded_schema_query());
  EXPECT_THAT(testing::render_scopes(index),
              ::testing::ElementsAre("0 File key= parent=- this=? line=1",                        //
                                     "1 Event key=province_event parent=0 this=province line=1",  //
                                     "2 Effect key=immediate parent=1 this=province line=1",      //
                                     "3 ScopeChange key=owner parent=2 this=country line=1",      //
                                     "4 Trigger key=trigger parent=1 this=province line=2",       //
                                     "5 Iterator key=any_owned_province parent=4 this=province line=2"));
}

// The three scopes are the root and the two unknown blocks, the inner one although it is empty.
// The namespace line has a plain value and opens none.
TEST(StatementWalkerWithSchema, UnknownKeysStillOpenBlocks) {
  const auto file = testing::parse_as("events/schema.txt", "namespace = s\nsome_unknown_key = { another = { } }\n");
  const auto index = index_script_file(file, {}, embedded_schema_query());
  ASSERT_EQ(index.scopes.size(), 3u);
  EXPECT_EQ(index.scopes[1].kind, model::semantic::ScopeKind::Block);
  EXPECT_EQ(index.scopes[2].kind, model::semantic::ScopeKind::Block);
}

}  // namespace
}  // namespace kelm::game::eu4::script::walker

namespace kelm::game::eu4::script::walker {
namespace {

TEST(StatementWalker, CultureReferencesFollowTheFileOtherResourceReferencesInWalkOrder) {
  const auto index = walk("events/x.txt",
                          "namespace = x\n"
                          "country_event = {\n"
                          "\tid = x.1\n"
                          "\ttrigger = { culture = swedish has_assimilated_culture_group = east_slavic }\n"
                          "\timmediate = { change_primary_culture = danish }\n"
                          "}\n");
  std::vector<std::string> lines;
  // Positions of culture references point at the value, not the key, and a tab counts as one
  // column: swedish starts at column 24 of its line. The namespace and event entries point at
  // their key, column 1.
  for (const auto& r : index.resource_references)
    lines.push_back(r.kind.str() + " " + r.value.str() + " " + r.path.str() + " " + std::to_string(r.line) + ":" +
                    std::to_string(r.column));
  EXPECT_THAT(lines, ElementsAre("event_namespace x events/x.txt 1:1", "event_definition x.1 events/x.txt 2:1",
                                 "culture_reference swedish events/x.txt 4:24",
                                 "culture_reference danish events/x.txt 5:41",
                                 "culture_group_reference east_slavic events/x.txt 4:64"));
  // A culture file defines cultures; it refers to none.
  const auto definitions = walk("common/cultures/x.txt", "g = { swedish = { } }\n");
  // The file contains swedish as a block key, so this would fail if a culture's own definition
  // were also recorded as a reference to it.
  EXPECT_TRUE(std::ranges::none_of(definitions.resource_references,
                                   [](const auto& r) { return r.kind == "culture_reference" || r.kind == "culture_group_reference"; }));
}

}  // namespace
}  // namespace kelm::game::eu4::script::walker
