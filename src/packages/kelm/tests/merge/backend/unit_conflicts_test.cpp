/*
 * Follows a unit's unresolved conflicts from their description, through the rules that may defer
 * them, to the questions put to a handler and the record of its answers. The resolution map is the
 * shared state: a pass writes decisions into it by conflict id, and the context built from it for
 * the next pass replays them. Answers also go out through persist functions, either per conflict
 * or per place. The handlers here answer from a queue, so the order and number of questions decide
 * which conflict gets which answer.
 */
#include "kelm/merge/backend/unit_conflicts.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"

namespace kelm::merge::backend {
namespace {

namespace view = resolution::conflict_view;
using project::ResolutionDecision;
using structured::tree_kernel::ConflictCandidate;
using structured::tree_kernel::SemanticConflict;

constexpr std::string_view kUnit = "common/kelm_test/things.txt";

// Candidates keep the order they are given in, so a test can pass them unsorted or repeated and
// see what the description makes of them.
SemanticConflict conflict_at(std::vector<std::string> path, std::vector<std::pair<std::string, std::uint64_t>> mods) {
  SemanticConflict c;
  c.conflict.path = std::move(path);
  c.reason = "policy: both changed";
  for (auto& [mod, precedence] : mods) c.candidates.push_back(ConflictCandidate{mod, std::nullopt, {}, precedence});
  return c;
}

// The last path segment becomes the key and the rest, joined with "/", the address: {x, y, z}
// gives "x/y" and "z". One segment leaves the address empty, and an empty path gets the key
// "$file". Candidates are sorted by precedence, then mod id, and exact repeats are dropped, so b2,
// a2, a1, a2, nov0 becomes nov0, a1, a2, b2. A mod without a listed version reads "unknown".
TEST(UnitConflicts, DescriptorsSplitThePathAndOrderTheirCandidates) {
  const ModVersions versions = {{"a", "1.2"}, {"b", "3"}};
  const std::vector<SemanticConflict> conflicts = {
      conflict_at({"x", "y", "z"}, {{"b", 2}, {"a", 2}, {"a", 1}, {"a", 2}, {"nov", 0}}),
      conflict_at({"top"}, {{"ab", 1}, {"a", 1}}),
      conflict_at({}, {}),
  };
  const auto described = describe_unresolved(kUnit, conflicts, versions);
  ASSERT_EQ(described.size(), 3u);
  EXPECT_EQ(described[0].candidates, (std::vector<CandidateSource>{
                                         {"nov", "unknown", 0}, {"a", "1.2", 1}, {"a", "1.2", 2}, {"b", "3", 2}}));
  EXPECT_EQ(described[0].address, "x/y");
  EXPECT_EQ(described[0].key, "z");
  EXPECT_EQ(described[0].conflict_id, structured::tree_kernel::semantic_conflict_id(kUnit, {}));
  // The made-up ids in the rule tests below copy this length.
  EXPECT_EQ(described[0].conflict_id.size(), 64u);
  EXPECT_EQ(described[1].address, "");
  EXPECT_EQ(described[1].key, "top");
  EXPECT_EQ(described[1].candidates, (std::vector<CandidateSource>{{"a", "1.2", 1}, {"ab", "unknown", 1}}))
      << "a prefix sorts first";
  EXPECT_EQ(described[2].address, "");
  EXPECT_EQ(described[2].key, "$file");
}

// Each rule is a handler decision stored under a conflict id. `emplace` keeps the first rule if an
// id is repeated.
project::ResolutionMap handler_rules(const std::vector<std::pair<std::string, std::string>>& rules) {
  project::ResolutionMap map;
  for (const auto& [id, handler] : rules)
    map.by_conflict_id.emplace(id, ResolutionDecision{ResolutionDecision::Kind::Handler, handler, 0});
  return map;
}

// A unit counts as deferred only when it has at least one descriptor and each descriptor has a
// rule naming the `defer` handler. One undecided conflict is enough to keep the unit open.
TEST(UnitConflicts, DeferredByRules) {
  const UnitConflictDescriptor nested{"x", "z", std::string(64, 'a'), {}, std::nullopt};
  const UnitConflictDescriptor top{"", "top", std::string(64, 'b'), {}, std::nullopt};
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rules;  // conflict id, handler name
    std::vector<UnitConflictDescriptor> descriptors;
    bool deferred;
  };
  // The first case has a fitting rule but no conflict, and the answer is still false: an empty
  // list does not count as "all deferred". The name must match in full apart from letter case, so
  // "deferred" does not pass.
  const std::vector<Case> cases = {
      {"no descriptors", {{nested.conflict_id, "defer"}}, {}, false},
      {"any letter case", {{nested.conflict_id, "DEFER"}, {top.conflict_id, "Defer"}}, {nested, top}, true},
      {"a longer name is another handler", {{nested.conflict_id, "deferred"}}, {nested}, false},
      {"one without a rule", {{nested.conflict_id, "defer"}}, {nested, top}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(all_deferred_by_rules(kUnit, c.descriptors, handler_rules(c.rules)), c.deferred);
  }
  // Here "defer" is the name of a preferred mod, so the kind of the decision has to be checked
  // before its text.
  project::ResolutionMap preferring;
  preferring.by_conflict_id.emplace(top.conflict_id, ResolutionDecision{ResolutionDecision::Kind::PreferMod, "defer", 0});
  EXPECT_FALSE(all_deferred_by_rules(kUnit, std::vector{top}, preferring)) << "only a handler rule defers";
}

TEST(UnitConflicts, AddressRulesSeeTheKeyAloneForAOneKeyPath) {
  // The entry carries a pattern and no conflict id, so it can only be found through the unit path
  // and the address.
  const auto deferring = [](std::string match) {
    project::ResolutionEntry e;
    e.match = std::move(match);
    e.handler = "defer";
    return project::ResolutionMap::from_entries(std::vector{e}).value();
  };
  const UnitConflictDescriptor top{"", "top", std::string(64, 'c'), {}, std::nullopt};
  const UnitConflictDescriptor nested{"x/y", "z", std::string(64, 'd'), {}, std::nullopt};
  EXPECT_TRUE(all_deferred_by_rules(kUnit, std::vector{top}, deferring("common/** :: top")));
  EXPECT_FALSE(all_deferred_by_rules(kUnit, std::vector{top}, deferring("common/** :: */top")));
  EXPECT_TRUE(all_deferred_by_rules(kUnit, std::vector{nested}, deferring("common/** :: x/y/z")));
}

// A name replaces the label only if it holds something other than blanks. With "  ", with an empty
// name or with no entry at all, the label stays as it was. The mod id is left alone, since the
// label is for display only.
TEST(UnitConflicts, DisplayNames) {
  view::ConflictView v;
  v.candidates = {{"a", "a", {}, "", 1}, {"b", "b", {}, "", 2}, {"c", "c", {}, "", 3}, {"d", "d", {}, "", 4}};
  name_candidates(v, {{"a", " Mod A "}, {"b", "  "}, {"d", ""}});
  EXPECT_EQ(v.candidates[0].label, " Mod A ") << "a name is copied untrimmed";
  EXPECT_EQ(v.candidates[1].label, "b");
  EXPECT_EQ(v.candidates[2].label, "c");
  EXPECT_EQ(v.candidates[3].label, "d");
  EXPECT_EQ(v.candidates[0].mod_id, "a");
}

// Answers from a script and counts the questions.
class Answering final : public resolution::conflict_handler::ConflictHandler {
 public:
  explicit Answering(std::deque<view::ConflictResolution> answers) : answers_(std::move(answers)) {}
  // The script must hold an answer for each question: `front` on an empty deque is undefined
  // behaviour. Tests that expect fewer questions than answers check `asked` as well.
  view::ConflictResolution on_conflict(const view::ConflictView&) override {
    ++asked;
    auto a = std::move(answers_.front());
    answers_.pop_front();
    return a;
  }
  std::uint32_t capability() const override { return 2; }
  int asked = 0;

 private:
  std::deque<view::ConflictResolution> answers_;
};

// Takes any arguments and reports success, for tests that look at the map and not at what is
// written per conflict.
const resolution::conflict_handler::PersistFn kNoPersist = [](auto&&...) -> std::expected<void, std::string> {
  return {};
};

// The entries a pass writes to the project file, each as one line: "id ID" with the answer's
// variant index for an entry of one conflict, "place A/B mod" for a choice of a mod at a place.
struct Persisted {
  std::vector<std::string> entries;
  // The returned function keeps a pointer to this object, so the object must stay in place and
  // outlive the pass that calls it. Both functions append to the same list, which therefore shows
  // the order of writes across the two kinds.
  resolution::conflict_handler::PersistFn by_id() {
    return [this](const std::filesystem::path&, std::string_view, std::string_view id,
                  const view::ConflictResolution& answer, std::string_view) -> std::expected<void, std::string> {
      entries.push_back("id " + std::string(id) + " " + std::to_string(answer.index()));
      return {};
    };
  }
  // The definition path is joined with "/", so {series, slot} and mod2 give "place series/slot
  // mod2".
  resolution::conflict_handler::PersistChoiceFn by_place() {
    return [this](const std::filesystem::path&, std::string_view, const view::DefinitionChoice& choice,
                  std::string_view) -> std::expected<void, std::string> {
      std::string place;
      for (const std::string& part : choice.definition) place += (place.empty() ? "" : "/") + part;
      entries.push_back("place " + place + " " + choice.mod_id);
      return {};
    };
  }
};

// A conflict at key `key`; two views at one key look the same to the user.
view::ConflictView view_of(std::string conflict_id, std::string key = {}) {
  view::ConflictView v;
  v.file = std::string(kUnit);
  // The id must be read before the next line moves it away. Without a key of its own, a view is
  // placed at its conflict id, so views with different ids are different questions by default.
  v.address_key = key.empty() ? conflict_id : std::move(key);
  v.conflict_id = std::move(conflict_id);
  v.candidates = {{"mod1", "mod1", {}, "a = 2", 10}, {"mod2", "mod2", {}, "a = 3", 20}};
  return v;
}

// Takes one map through several passes: no conflicts, a deferral, a mix of deferral and decision,
// and then the replay by the next pass.
TEST(UnitConflicts, HandlerDecisionsBecomeConflictRulesTheNextPassApplies) {
  const view::ConflictView first = view_of("id1");
  const view::ConflictView other = view_of("id2");
  project::ResolutionMap map;

  Answering none({});
  const auto nothing = resolve_unit_conflicts(kUnit, {}, none, "p.toml", map, kNoPersist);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->recorded);
  EXPECT_EQ(none.asked, 0);

  // A deferral is reported in the result but leaves both `recorded` and the map untouched.
  Answering deferring({view::Defer{}});
  const auto deferred = resolve_unit_conflicts(kUnit, std::vector{first}, deferring, "p.toml", map, kNoPersist);
  ASSERT_TRUE(deferred);
  EXPECT_FALSE(deferred->recorded);
  EXPECT_EQ(deferred->deferred, std::vector<std::string>{"id1"});
  EXPECT_TRUE(map.by_conflict_id.empty()) << "a deferral is no rule for the next pass";

  // Answers go out in view order: id2 comes first and is deferred, and id1 gets candidate 1. One
  // decision among the answers is enough to set `recorded`.
  Answering twice({view::Defer{}, view::PreferCandidate{1, std::nullopt}});
  const auto recorded = resolve_unit_conflicts(kUnit, std::vector{other, first}, twice, "p.toml", map, kNoPersist);
  ASSERT_TRUE(recorded);
  EXPECT_TRUE(recorded->recorded);
  EXPECT_EQ(recorded->deferred, std::vector<std::string>{"id2"});
  EXPECT_EQ(map.by_conflict_id.at("id1"), (ResolutionDecision{ResolutionDecision::Kind::PreferCandidate, "", 1}));
  EXPECT_FALSE(map.by_conflict_id.contains("id2"));

  // The context is built from the map alone and gives the stored answer for id1 without asking the
  // scripted handler again.
  auto next_pass = unit_resolution_context(kUnit, {}, {}, map);
  EXPECT_EQ(next_pass.capability(), 1u);
  const view::ConflictResolution answer = next_pass.on_conflict(first);
  ASSERT_TRUE(std::holds_alternative<view::PreferCandidate>(answer));
  EXPECT_EQ(std::get<view::PreferCandidate>(answer).index, 1u);

  // Deferrals enter the map only through this separate call, as rules for the `defer` handler. It
  // fills gaps and does not overwrite, so naming id1 here leaves the candidate chosen for it in
  // force.
  record_deferrals(recorded->deferred, map);
  record_deferrals(std::vector<std::string>{"id1"}, map);
  EXPECT_EQ(map.by_conflict_id.at("id2"), (ResolutionDecision{ResolutionDecision::Kind::Handler, "defer", 0}));
  EXPECT_EQ(map.by_conflict_id.at("id1").kind, ResolutionDecision::Kind::PreferCandidate) << "a decision stays";
}

// The twin has its own conflict id but shares the key and the candidates of id1. The first answer
// therefore settles id1 and id2 together, and the second goes to id3, making two questions for
// three conflicts.
TEST(UnitConflicts, ConflictsThatLookTheSameAreOneQuestionAndOneEntry) {
  view::ConflictView twin = view_of("id2", "id1");
  twin.reason = "policy: live class 23 is unreachable";  // the merge's own account differs, nothing shown does
  project::ResolutionMap map;
  Answering once({view::PreferCandidate{0, std::nullopt}, view::Defer{}});
  Persisted persisted;
  const auto answered = resolve_unit_conflicts(kUnit, std::vector{view_of("id1"), twin, view_of("id3")}, once,
                                               "p.toml", map, persisted.by_id(), {}, persisted.by_place());
  ASSERT_TRUE(answered);
  EXPECT_EQ(once.asked, 2);
  using Kind = ResolutionDecision::Kind;
  // The map is still keyed by conflict, so the shared answer is stored once under each id. The
  // deferred id3 is absent.
  EXPECT_EQ(map.by_conflict_id, (std::map<std::string, ResolutionDecision, std::less<>>{
                                    {"id1", {Kind::PreferCandidate, "", 0}},
                                    {"id2", {Kind::PreferCandidate, "", 0}},
                                }));
  EXPECT_EQ(answered->deferred, std::vector<std::string>{"id3"});
  EXPECT_EQ(persisted.entries, std::vector<std::string>{"place id1 mod1"}) << "one entry for the answer, by place";

  // A file or "keep" stands for the whole file: one entry too.
  for (const view::ConflictResolution& answer : {view::ConflictResolution(view::UseLiveFile{"/x.txt"}),
                                                 view::ConflictResolution(view::KeepExisting{})}) {
    // The map still holds id1 and id2 from the pass above, yet the handler is asked again:
    // existing decisions do not suppress a question here.
    Answering file_answer({answer});
    Persisted by_file;
    ASSERT_TRUE(resolve_unit_conflicts(kUnit, std::vector{view_of("id1"), twin}, file_answer, "p.toml", map,
                                       by_file.by_id(), {}, by_file.by_place()));
    // The two spaces are intended: the entry is written with an empty conflict id because it
    // speaks for the file and not for one conflict.
    EXPECT_EQ(by_file.entries, std::vector<std::string>{"id  " + std::to_string(answer.index())});
  }
  // A mod with two candidates at the place cannot be chosen by name: an entry per conflict.
  view::ConflictView same_mod = view_of("id1");
  // With both candidates from mod1, an entry preferring mod1 at this place could not tell them
  // apart, so the place form is not used.
  same_mod.candidates[1].mod_id = "mod1";
  view::ConflictView same_mod_twin = same_mod;
  same_mod_twin.conflict_id = "id2";
  Answering second({view::PreferCandidate{1, std::nullopt}});
  Persisted by_id;
  ASSERT_TRUE(resolve_unit_conflicts(kUnit, std::vector{same_mod, same_mod_twin}, second, "p.toml", map, by_id.by_id(),
                                     {}, by_id.by_place()));
  // The trailing 0 is the index of the answer's type in the variant, not the chosen candidate,
  // which was 1.
  EXPECT_EQ(by_id.entries, (std::vector<std::string>{"id id1 0", "id id2 0"}));
}

TEST(UnitConflicts, FileDecisionsAndAbort) {
  project::ResolutionMap map;
  // Answers line up with the views f, l, k, x, y, so the abort falls on x. The fifth answer is
  // spare: if y were asked by mistake, the count would show it instead of the script running dry.
  Answering aborting({view::UseFile{"m/a.txt"}, view::UseLiveFile{"m/b.txt"}, view::KeepExisting{}, view::Abort{},
                      view::PreferCandidate{0, std::nullopt}});
  const auto aborted = resolve_unit_conflicts(kUnit, std::vector{view_of("f"), view_of("l"), view_of("k"), view_of("x"),
                                                                 view_of("y")},
                                              aborting, "p.toml", map, kNoPersist);
  ASSERT_FALSE(aborted);
  EXPECT_EQ(aborted.error().kind, error::MergeError::Kind::Cancelled) << "an abort ends the whole merge";
  EXPECT_EQ(aborting.asked, 4) << "nothing is asked after the abort";
  using Kind = ResolutionDecision::Kind;
  // File decisions keep their path as the text of the decision, while keeping the existing file
  // needs none. Neither x nor y leaves an entry.
  EXPECT_EQ(map.by_conflict_id, (std::map<std::string, ResolutionDecision, std::less<>>{
                                    {"f", {Kind::UseFile, "m/a.txt", 0}},
                                    {"l", {Kind::UseLiveFile, "m/b.txt", 0}},
                                    {"k", {Kind::KeepExisting, "", 0}},
                                }))
      << "decisions before the abort stay";
}

// Remembers what it was shown, answering from a script.
class Recording final : public resolution::conflict_handler::ConflictHandler {
 public:
  explicit Recording(std::deque<view::ConflictResolution> answers) : answers_(std::move(answers)) {}
  // Both lists grow by one per question, so equal indexes describe the same question. As with the
  // other scripted handler, there must be an answer left for each call.
  view::ConflictResolution on_conflict(const view::ConflictView& shown) override {
    places.push_back(view::address_text(shown));
    merge_inside_offered.push_back(view::offers_merge_inside(shown));
    auto a = std::move(answers_.front());
    answers_.pop_front();
    return a;
  }
  std::uint32_t capability() const override { return 2; }
  std::vector<std::string> places;
  std::vector<bool> merge_inside_offered;

 private:
  std::deque<view::ConflictResolution> answers_;
};

// One mod removes `series` while another changes the slot inside it: the merge reports the
// removal at the slot, then at the series (inner first, as it walks), and once more at the slot.
std::vector<view::ConflictView> nested_views() {
  std::vector<view::ConflictView> views{view_of("slot", "slot"), view_of("whole", "series"), view_of("slot2", "slot")};
  // The two slot views lie inside `series` and share one place. The middle view has no parent path
  // and the key `series`, so it sits at the definition itself.
  views[0].address_path = views[2].address_path = {"series"};
  views[1].candidates[1].text = "(removed)";
  // The common definition path is what ties the three views together into one question about the
  // whole.
  for (auto& v : views) v.definition = {"series"};
  return views;
}

// The unit's question about the whole series: each mod's version of it.
std::optional<view::ConflictView> whole_series(std::span<const view::ConflictView> inside) {
  // Starts from the first conflict of the group, so `inside` must not be empty. Path and key are
  // then reset so that the place reads "series" and not "series/slot". The candidates are replaced
  // as well, because the copied ones hold only texts from inside the definition.
  view::ConflictView v = inside.front();
  v.address_path.clear();
  v.address_key = "series";
  v.conflict_id = "definition:series";
  v.whole_definition = true;
  v.candidates = {{"mod1", "Mod One", {}, "series = {\n\tslot = 3\n}", 10}, {"mod2", "Mod Two", {}, "(removed)", 20}};
  return v;
}

// The three passes use the same views and differ only in the answer: a mod chosen, merging inside,
// and a deferral.
TEST(UnitConflicts, TheConflictsOfOneDefinitionAreOneQuestionAboutTheWholeDefinition) {
  kelm::testing::TempDir dir;
  const std::filesystem::path project = dir.path() / "kelm.toml";
  project::ResolutionMap map;
  Recording chooser({view::PreferCandidate{0, std::nullopt}});
  // Only the writer for single conflicts is replaced. No writer for places is passed, so the
  // choice is written to the project file in the temporary directory, where its text is checked
  // below.
  const auto chosen = resolve_unit_conflicts(kUnit, nested_views(), chooser, project, map, kNoPersist, whole_series);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chooser.places, std::vector<std::string>{"series"}) << "asked once, at the definition, not inside it";
  EXPECT_EQ(chosen->choices, (std::vector<view::DefinitionChoice>{{{"series"}, "mod1"}}));
  EXPECT_TRUE(chosen->deferred.empty()) << "the places inside are settled by the answer";
  // The choice is returned in `choices` and not stored per conflict, so none of the three ids
  // appears in the map.
  EXPECT_TRUE(map.by_conflict_id.empty());
  EXPECT_EQ(kelm::testing::slurp(project),
            "# common/kelm_test/things.txt: series -> Mod One (mod1)'s whole definition\n"
            "[[resolutions]]\nmatch = \"common/kelm_test/things.txt::series\"\nprefer_mod = \"mod1\"\n");

  // The removal contests the series at its own place: merging inside would ask that again, so it
  // is not offered, and an answer of it leaves the series open.
  Recording inside({view::MergeInside{}});
  const auto merged = resolve_unit_conflicts(kUnit, nested_views(), inside, project, map, kNoPersist, whole_series);
  ASSERT_TRUE(merged);
  EXPECT_EQ(inside.places, std::vector<std::string>{"series"});
  EXPECT_EQ(inside.merge_inside_offered, std::vector<bool>{false});
  EXPECT_EQ(merged->deferred, (std::vector<std::string>{"slot", "whole", "slot2"}));

  // Deferring the whole definition defers every place in it, as one deferral.
  project::ResolutionMap untouched;
  Recording deferring({view::Defer{}});
  const auto deferred = resolve_unit_conflicts(kUnit, nested_views(), deferring, project, untouched, kNoPersist, whole_series);
  ASSERT_TRUE(deferred);
  // Each id in the group is listed, in the order of the views, although the user was asked once.
  EXPECT_EQ(deferred->deferred, (std::vector<std::string>{"slot", "whole", "slot2"}));
  EXPECT_TRUE(deferred->choices.empty());
}

// Two mods change the slot and the category inside `series` differently; the merge reports the
// slot twice. Merging inside asks each place once, without the whole question again, and keeps
// one entry per answer.
TEST(UnitConflicts, MergeInsideAsksEachPlaceOnceAndKeepsOneEntryPerAnswer) {
  // Unlike in the nested views above, no view sits at `series` itself, so merging inside leads to
  // new questions and can be offered.
  std::vector<view::ConflictView> views{view_of("slot", "slot"), view_of("slot2", "slot"), view_of("cat", "category")};
  for (auto& v : views) {
    v.address_path = {"series"};
    v.definition = {"series"};
  }
  project::ResolutionMap map;
  // The first answer goes to the whole series, the second to the slot and the third to the
  // category. The second covers both slot views, so three answers suffice.
  Recording inside({view::MergeInside{}, view::PreferCandidate{1, std::nullopt}, view::PreferCandidate{0, std::nullopt}});
  Persisted persisted;
  const auto merged =
      resolve_unit_conflicts(kUnit, views, inside, "p.toml", map, persisted.by_id(), whole_series, persisted.by_place());
  ASSERT_TRUE(merged);
  EXPECT_EQ(inside.places, (std::vector<std::string>{"series", "series/slot", "series/category"}));
  // The offer is made for the whole definition only. Once inside, it is false, so the user is not
  // led round in a circle.
  EXPECT_EQ(inside.merge_inside_offered, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(merged->merged_inside, std::vector<std::vector<std::string>>{{"series"}});
  // The slot answer covers two conflicts and is kept by place, with candidate 1 being mod2. The
  // category answer covers one and is kept under its id, where the 0 is again the answer's type.
  EXPECT_EQ(persisted.entries, (std::vector<std::string>{"place series/slot mod2", "id cat 0"}));
  using Kind = ResolutionDecision::Kind;
  // Although the slot has a single persisted entry, the map needs both of its ids, since it is
  // looked up by conflict.
  EXPECT_EQ(map.by_conflict_id, (std::map<std::string, ResolutionDecision, std::less<>>{
                                    {"slot", {Kind::PreferCandidate, "", 1}},
                                    {"slot2", {Kind::PreferCandidate, "", 1}},
                                    {"cat", {Kind::PreferCandidate, "", 0}},
                                }));
}

}  // namespace
}  // namespace kelm::merge::backend
