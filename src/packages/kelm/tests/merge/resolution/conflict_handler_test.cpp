/*
 * Checks how a merge conflict is answered from the project's rules and, where no rule settles it,
 * from mod priority boosts and then from mod dependencies. A test fills a ResolutionMap, builds a
 * ConflictView with view_of and compares the ConflictResolution that comes back. LookupHandler
 * answers from the map alone, while RuleConflictHandler takes such a lookup and adds the boosts
 * and the dependencies held in a RuleScope. Both can also be asked with a ConflictMetadataView in
 * place of the full view. The last test covers the event logged for a conflict without a rule.
 */
#include "kelm/merge/resolution/conflict_handler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "kelm/logging/log.h"

namespace kelm::merge::resolution::conflict_handler {
namespace {

using conflict_view::ConflictCandidate;
using conflict_view::Defer;
using conflict_view::KeepExisting;
using conflict_view::PreferCandidate;
using conflict_view::RuleDecision;
using Kind = project::ResolutionDecision::Kind;

// Shared by the views, the file rules and the expected decisions, so that a by_file rule matches
// the conflict that view_of builds.
constexpr std::string_view kFile = "common/ideas/x.txt";

// Builds a conflict at group/start with one candidate for each pair of mod id and precedence, in
// the given order. The order matters because PreferCandidate holds an index into it. The default
// conflict id is the one that the conflict id case keys its rule on.
ConflictView view_of(std::vector<std::pair<std::string, std::uint64_t>> candidates, std::string conflict_id = "c0ffee00") {
  ConflictView view{.file = std::string(kFile), .address_path = {"group"}, .address_key = "start",
                    .conflict_id = std::move(conflict_id), .reason = "both changed", .candidates = {}, .vanilla = {}};
  for (auto& [mod, precedence] : candidates)
    view.candidates.push_back(ConflictCandidate{.mod_id = mod, .label = mod, .lines = {}, .text = "x = 1", .precedence = precedence});
  return view;
}

// A case sets only what its kind reads: text carries a handler name, a mod id or a file path, and
// candidate carries a zero-based index.
project::ResolutionDecision rule(Kind kind, std::string text = {}, std::uint64_t candidate = 0) {
  return project::ResolutionDecision{.kind = kind, .text = std::move(text), .candidate = candidate};
}

// The record expected along with an answer. A mod of nullopt means that no mod was picked, as for
// an explicit defer.
RuleDecision decision(std::string action, std::optional<std::string> mod, std::string reason) {
  return RuleDecision{.path = std::string(kFile), .action = std::move(action), .source = std::move(mod),
                      .rationale = std::move(reason)};
}

// One conflict with its rules, boosts and dependencies, then the answer and the exact messages
// expected. The table fills the fields by position, so their order must match it.
struct RuleCase {
  std::string name;
  // Left empty by cases that no rule covers.
  std::function<void(project::ResolutionMap&)> rules;
  // Boost by mod id; a boost of 0 counts as none.
  std::map<std::string, std::int32_t, std::less<>> boosts;
  // Each mod id with the mods it depends on directly; chains are followed by the code under test.
  std::unordered_map<std::string, std::vector<std::string>> dependencies;
  std::vector<std::pair<std::string, std::uint64_t>> candidates;
  ConflictResolution expected;
  std::vector<std::string> errors;
};

void by_file(project::ResolutionMap& map, project::ResolutionDecision decision) {
  map.by_file.emplace(std::string(kFile), std::move(decision));
}

std::vector<RuleCase> rule_cases() {
  // Contributors are listed in candidate order, not sorted. b and a tie at precedence 3 and the
  // greater mod id wins, so b at index 0 is picked.
  const std::string lw_reason_b =
      "last_writer picked `b` from contributors [b, a, c] (highest precedence wins, mod_id ties broken lexicographically)";
  // An unknown handler, or prefer_mod without a candidate of that mod, falls through to the next
  // stage, whereas prefer_mod with two candidates defers. A boost is not added to the precedence
  // that is compared: with b boosted by -5, precedences 1 and 2 still give b, reported with 2. In
  // the dependency stage a mod wins when it depends, directly or through others, on the rest: a
  // needs b and b needs d, so a beats d.
  return {
      {"handler DEFER in upper case defers with a record",
       [](auto& m) { by_file(m, rule(Kind::Handler, "DEFER")); }, {{"b", 5}}, {}, {{"a", 1}, {"b", 2}},
       Defer{decision("defer", std::nullopt, "matched DSL handler=defer rule")}, {}},
      {"handler Last_Writer picks highest precedence, then greatest mod id",
       [](auto& m) { by_file(m, rule(Kind::Handler, "Last_Writer")); }, {}, {}, {{"b", 3}, {"a", 3}, {"c", 1}},
       PreferCandidate{0, decision("last_writer", "b", lw_reason_b)}, {}},
      {"last_writer between two candidates of one mod picks the later",
       [](auto& m) { by_file(m, rule(Kind::Handler, "last_writer")); }, {}, {}, {{"a", 2}, {"a", 2}},
       PreferCandidate{1, decision("last_writer", "a",
                                   "last_writer picked `a` from contributors [a, a] (highest precedence wins, mod_id "
                                   "ties broken lexicographically)")},
       {}},
      {"last_writer without candidates defers", [](auto& m) { by_file(m, rule(Kind::Handler, "last_writer")); }, {},
       {}, {}, Defer{}, {}},
      {"handler keep_existing", [](auto& m) { by_file(m, rule(Kind::Handler, "keep_existing")); }, {}, {},
       {{"a", 1}}, KeepExisting{}, {}},
      {"unknown handler prints and falls through to the boost",
       [](auto& m) { by_file(m, rule(Kind::Handler, "Newest")); }, {{"b", 1}}, {}, {{"a", 1}, {"b", 2}},
       PreferCandidate{1, decision("priority_boost", "b",
                                   "priority_boost made `b` the unique highest-precedence contributor (2) among [a, b]")},
       {"[kelm] unknown merge handler `newest`; deferring conflict at common/ideas/x.txt::start"}},
      {"conflict id rule wins over the file rule",
       [](auto& m) {
         // Both rules match this conflict, and KeepExisting would be the answer if the file were
         // looked up first. A direct candidate rule carries no decision record, unlike
         // last_writer.
         by_file(m, rule(Kind::KeepExisting));
         m.by_conflict_id.emplace("c0ffee00", rule(Kind::PreferCandidate, {}, 1));
       },
       {}, {}, {{"a", 1}, {"b", 2}}, PreferCandidate{1, std::nullopt}, {}},
      {"pattern rule with an address side", [](auto& m) {
         m.pattern_rules.push_back(project::PatternRule{rule(Kind::UseFile, "/x/frozen.txt"), "common/**",
                                                        project::Matcher::compile("common/*").value(),
                                                        project::Matcher::compile("group/*").value()});
       },
       {}, {}, {{"a", 1}}, conflict_view::UseFile{"/x/frozen.txt"}, {}},
      {"pattern rule whose address side does not match is skipped", [](auto& m) {
         m.pattern_rules.push_back(project::PatternRule{rule(Kind::UseFile, "/x/frozen.txt"), "common/**",
                                                        project::Matcher::compile("common/*").value(),
                                                        project::Matcher::compile("other/*").value()});
         // Without an address matcher the file pattern alone decides.
         m.pattern_rules.push_back(project::PatternRule{rule(Kind::UseLiveFile, "/x/live.txt"), "*",
                                                        project::Matcher::compile("*").value(), std::nullopt});
       },
       {}, {}, {{"a", 1}}, conflict_view::UseLiveFile{"/x/live.txt"}, {}},
      {"prefer_mod owning one candidate", [](auto& m) { by_file(m, rule(Kind::PreferMod, "a")); }, {}, {},
       {{"a", 1}, {"b", 2}}, PreferCandidate{0, std::nullopt}, {}},
      {"prefer_mod owning no candidate falls to dep_implied", [](auto& m) { by_file(m, rule(Kind::PreferMod, "z")); },
       {}, {{"a", {"b"}}}, {{"a", 1}, {"b", 2}},
       PreferCandidate{0, decision("dep_implied", "a", "mod a declares dep on b")}, {}},
      {"prefer_mod owning two candidates defers", [](auto& m) { by_file(m, rule(Kind::PreferMod, "a")); }, {}, {},
       {{"a", 1}, {"a", 2}}, Defer{}, {}},
      {"prefer_candidate out of range defers", [](auto& m) { by_file(m, rule(Kind::PreferCandidate, {}, 2)); }, {},
       {}, {{"a", 1}, {"b", 2}}, Defer{}, {}},
      {"boost of 0 defers", {}, {{"b", 0}}, {}, {{"a", 1}, {"b", 2}}, Defer{}, {}},
      {"negative boost still picks a unique best", {}, {{"b", -5}}, {}, {{"a", 1}, {"b", 2}},
       PreferCandidate{1, decision("priority_boost", "b",
                                   "priority_boost made `b` the unique highest-precedence contributor (2) among [a, b]")},
       {}},
      {"boost defers on a shared highest precedence", {}, {{"a", 9}, {"b", 9}}, {}, {{"a", 2}, {"b", 2}}, Defer{}, {}},
      {"dep_implied through a chain names the transitive dependency", {}, {}, {{"a", {"b"}}, {"b", {"d"}}},
       {{"d", 1}, {"a", 2}}, PreferCandidate{1, decision("dep_implied", "a", "mod a transitively depends on d")}, {}},
      {"dep_implied prefers a direct dependency for the reason", {}, {}, {{"a", {"b", "d"}}, {"b", {"d"}}},
       {{"d", 1}, {"a", 2}}, PreferCandidate{1, decision("dep_implied", "a", "mod a declares dep on d")}, {}},
      {"dep_implied reports a cycle and defers", {}, {}, {{"A", {"B"}}, {"B", {"A"}}}, {{"A", 1}, {"B", 2}}, Defer{},
       {"[kelm] dep_implied skipped for common/ideas/x.txt: dependency cycle between A and B"}},
      {"dep_implied whose winner owns two candidates defers", {}, {}, {{"a", {"b"}}}, {{"a", 1}, {"b", 2}, {"a", 3}},
       Defer{}, {}},
      {"dep_implied without a mod above all others defers", {}, {}, {{"a", {"c"}}, {"b", {"c"}}},
       {{"a", 1}, {"b", 2}, {"c", 3}}, Defer{}, {}},
  };
}

TEST(RuleConflictHandlerTest, AnswersByRulesThenBoostThenDependencies) {
  for (const RuleCase& c : rule_cases()) {
    SCOPED_TRACE(c.name);
    project::ResolutionMap map;
    // Cases without rules leave the function empty, and calling an empty std::function throws.
    if (c.rules) c.rules(map);
    // Declared before the handler, whose callback appends to it by reference.
    std::vector<std::string> errors;
    planning::dag::ModDag graph;
    for (const auto& [mod, deps] : c.dependencies) graph.dependencies[mod] = deps;
    // The one callback given to the lookup also receives the message about a dependency cycle, so
    // errors covers the later stages as well.
    RuleConflictHandler handler(LookupHandler(std::string(kFile), map, [&](std::string_view l) { errors.emplace_back(l); }),
                                build_rule_scope(std::string(kFile), graph, {}), c.boosts);
    EXPECT_EQ(handler.on_conflict(view_of(c.candidates)), c.expected);
    // Compared in each case, so a stray message fails a case that expects none.
    EXPECT_EQ(errors, c.errors);
  }
}

TEST(RuleConflictHandlerTest, AnswersFromMetadataUnlessANamedHandlerNeedsTheView) {
  project::ResolutionMap map;
  by_file(map, rule(Kind::PreferMod, "b"));
  RuleConflictHandler handler(LookupHandler(std::string(kFile), map), build_rule_scope(std::string(kFile), {}, {}), {});
  const auto metadata = ConflictMetadataView::from(view_of({{"a", 1}, {"b", 2}}));
  // prefer_mod needs no more than the candidates' mod ids, and b sits at index 1.
  EXPECT_EQ(handler.on_conflict_metadata(metadata), ConflictResolution(PreferCandidate{1, std::nullopt}));

  project::ResolutionMap named;
  by_file(named, rule(Kind::Handler, "last_writer"));
  RuleConflictHandler needs_view(LookupHandler(std::string(kFile), named), build_rule_scope(std::string(kFile), {}, {}), {});
  // nullopt means that metadata is not enough and the full view has to be asked. It is not the
  // same as Defer, which is an answer.
  EXPECT_EQ(needs_view.on_conflict_metadata(metadata), std::nullopt);
}

TEST(LookupHandlerTest, AModuleConflictIsKnownByTheFilesItsDefinitionComesFrom) {
  // The module's output path is not a file any mod ships; the definition "group" is read from
  // 00_country_ideas.txt (base game and one mod) and "other" from another file.
  const std::string module_output = "common/ideas/zzz_kelm_ideas.txt";
  // Maps a definition's name to the files it is read from. A rule naming one of these files
  // applies to a conflict inside that definition.
  const DefinitionSourceFiles sources = {{"group", {"common/ideas/00_country_ideas.txt", "common/ideas/mod_ideas.txt"}},
                                         {"other", {"common/ideas/01_other.txt"}}};
  struct Case {
    std::string name;
    std::function<void(project::ResolutionMap&)> rules;
    // The enclosing names, outermost first. When it is empty, address_key itself names the
    // definition.
    std::vector<std::string> address_path;
    std::string address_key;
    ConflictResolution expected;
  };
  // The file name is captured by value because the returned function runs after this call has
  // ended. File rules prefer a and pattern rules prefer b, so an expected index of 0 or 1 also
  // tells which kind of rule answered.
  const auto file_rule = [](std::string file) {
    return [file](project::ResolutionMap& m) { m.by_file.emplace(file, rule(Kind::PreferMod, "a")); };
  };
  const auto match_rule = [](std::string pattern) {
    return [pattern](project::ResolutionMap& m) {
      m.pattern_rules.push_back(
          project::PatternRule{rule(Kind::PreferMod, "b"), pattern, project::Matcher::compile(pattern).value(), std::nullopt});
    };
  };
  // The definition is the first name of the address. For group/start/x that is group, whose second
  // file is mod_ideas.txt, so a rule on that file picks candidate 0. A rule on 01_other.txt
  // belongs to other and leaves a conflict in group deferred.
  const std::vector<Case> cases = {
      {"a file rule naming the definition's file", file_rule("common/ideas/00_country_ideas.txt"), {"group"}, "start",
       PreferCandidate{0, std::nullopt}},
      {"the second file of the definition", file_rule("common/ideas/mod_ideas.txt"), {"group", "start"}, "x",
       PreferCandidate{0, std::nullopt}},
      {"a whole definition in conflict", file_rule("common/ideas/00_country_ideas.txt"), {}, "group",
       PreferCandidate{0, std::nullopt}},
      {"a file rule naming the module output still applies", file_rule(module_output), {"other"}, "start",
       PreferCandidate{0, std::nullopt}},
      {"a file holding another definition does not", file_rule("common/ideas/01_other.txt"), {"group"}, "start", Defer{}},
      {"a pattern over the game's file names", match_rule("common/ideas/00_*"), {"group"}, "start",
       PreferCandidate{1, std::nullopt}},
      {"a pattern matching none of them", match_rule("common/ideas/99_*"), {"group"}, "start", Defer{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project::ResolutionMap map;
    c.rules(map);
    // The lookup is tested alone, without boosts or dependencies behind it, so a rule that does
    // not match ends in a plain Defer.
    LookupHandler lookup(module_output, map, [](std::string_view) {}, &sources);
    ConflictView view = view_of({{"a", 1}, {"b", 2}});
    // view_of sets the ordinary file and the address group/start, so the file and both address
    // parts are replaced here.
    view.file = module_output;
    view.address_path = c.address_path;
    view.address_key = c.address_key;
    EXPECT_EQ(lookup.on_conflict(view), c.expected);
    // These rules depend on names and mod ids only, so metadata must give the same answer as the
    // full view, Defer included.
    EXPECT_EQ(lookup.on_conflict_metadata(ConflictMetadataView::from(view)), std::optional(c.expected));
  }
}

TEST(RuleScopeTest, DependencyOverridesDropOnlyTheirPair) {
  planning::dag::ModDag graph;
  graph.dependencies["a"] = {"b", "c"};
  graph.dependencies["b"] = {"c"};
  // The override names the pair a and c. Dropping c by its id alone would also take it from b,
  // which the last check would catch.
  const std::vector<project::AppliedDepOverride> overrides{{.mod_id = "a", .dep_id = "c", .source = {}}};
  const RuleScope scope = build_rule_scope("f.txt", graph, overrides);
  EXPECT_EQ(scope.dependencies.at("a"), (std::vector<std::string>{"b"}));
  EXPECT_EQ(scope.dependencies.at("b"), (std::vector<std::string>{"c"}));
}

// Global because the sink is installed as a plain function pointer, which cannot carry captured
// state.
std::vector<std::string> g_events;
// Flattens an event to target|message|name=value with the fields in the order they were logged, so
// the check below can compare plain text.
void collect_event(const logging::Event& event) {
  std::string line = std::string(event.target) + "|" + std::string(event.message);
  for (const logging::Field& f : event.fields) line += "|" + std::string(f.name) + "=" + f.value;
  g_events.push_back(line);
}

// Runs in a child process: only one event sink can ever be installed.
int check_schema_suggestion() {
  // The sink has to be in place before the conflict is handled, or the event would be missed.
  logging::install_event_sink(&collect_event);
  const project::ResolutionMap map;
  LookupHandler handler("events/x.txt", map);
  ConflictView view = view_of({{"a", 1}, {"b", 2}});
  // These two names appear in the expected event joined by a slash, as
  // ast_path=country_event/option.
  view.address_path = {"country_event", "option"};
  view.address_key = "name";
  // Handled in a statement of its own, so the event exists before g_events is read. The Defer
  // shows that logging a suggestion does not change the answer.
  const bool deferred = handler.on_conflict(view) == ConflictResolution(Defer{});
  // The size check comes first so that g_events[0] exists. The value of suggested_block_policy is
  // left open; only the text before and after it is compared.
  const bool logged = g_events.size() == 1 &&
                      g_events[0].starts_with("kelm_merge_cwt_suggest|cwt merge suggestion|file=events/x.txt|"
                                              "ast_path=country_event/option|suggested_identity_source=id|"
                                              "suggested_block_policy=") &&
                      g_events[0].ends_with("|schema_provenance=events:<event>");
  // The parent sees just the exit code and stderr, so the line received is printed there to
  // explain a failed run.
  if (!logged) std::fputs(g_events.empty() ? "no event" : g_events[0].c_str(), stderr);
  return deferred && logged ? 0 : 1;
}

TEST(LookupHandlerTest, SchemaSuggestionIsLoggedForAConflictWithoutRule) {
  // The threadsafe style starts the test binary afresh for the child instead of merely forking, so
  // a sink installed in this process is not carried over.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // _Exit ends the child with the check's result and skips static destructors and exit handlers; 0
  // stands for success.
  EXPECT_EXIT(std::_Exit(check_schema_suggestion()), ::testing::ExitedWithCode(0), "");
  // The flag is global to the process, so later death tests would otherwise inherit the changed
  // style.
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace kelm::merge::resolution::conflict_handler
