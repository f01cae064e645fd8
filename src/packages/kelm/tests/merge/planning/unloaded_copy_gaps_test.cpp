/*
 * Checks how a mod's copy of a game file that the playset does not load is brought in line with
 * the copy that it does load. The tests parse short script texts, let plan_unloaded_copies or
 * plan_mending compare the base, older and loaded statements, and pass the plan to apply_mending,
 * which edits the copy in place. A plan names definitions to give back, to leave out, or held in
 * another version than the playset's. The names follow the file's family: a plain key, an event
 * type with its id, or a container with its entry.
 */
#include "kelm/merge/planning/dag_join/unloaded_copy_gaps.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::planning::dag_join {
namespace {

// Parsed texts stay alive with the statements that point into them.
struct Texts {
  // Each text has a heap string of its own, so its characters stay put when the vector grows.
  // Strings held directly could move and leave earlier statements pointing at freed memory.
  std::vector<std::unique_ptr<std::string>> held;
  // The statements returned must not outlive this object, which owns the text they point into.
  std::vector<Statement> parse(std::string_view path, std::string_view text) {
    held.push_back(std::make_unique<std::string>(text));
    return game::eu4::script::parser::parse_clausewitz_content(std::string(path), *held.back()).first.statements;
  }
};

const game::eu4::content::ContentFamilyDescriptor* family_of(std::string_view path) {
  // The path must be one that GamePath::parse accepts, because its result is dereferenced without
  // a check.
  return game::eu4::content::families::eu4().family_for_path(*model::game_path::GamePath::parse(path));
}

// Line breaks, the last one included, become spaces, which is why the expected texts end in a
// space.
std::string flat(const std::vector<Statement>& statements) {
  std::string text = game::eu4::script::emit::emit_statements_with_indent(statements, "");
  std::ranges::replace(text, '\n', ' ');
  return text;
}

TEST(UnloadedCopyGaps, AnOlderCopyGetsBackWhatTheLoadedCopyKeepsInItsPlace) {
  // base: three definitions; old: an older copy; loaded: the copy the game loads.
  struct Case {
    const char* what;
    const char* path;
    const char* base;
    const char* old;
    const char* loaded;
    // The given_back names expected, in the order in which the base text defines them.
    std::vector<std::string> missing;
    const char* restored;  // the older copy afterwards, flattened
  };
  // A name that the older copy lacks comes back with the base game's text, not the loaded copy's.
  // In the first case loaded has b = 5, yet the copy receives b = 2 from base, while its own c = 9
  // stays. Position follows base as well, so a and b land before c.
  const Case cases[] = {
      {"top-level definitions, in the base game's order", "common/ideas/x.txt", "a = { v = 1 } b = { v = 2 } c = { v = 3 }",
       "c = { v = 9 }", "a = { v = 1 } b = { v = 5 } c = { v = 3 }", {"a", "b"},
       "a = { v = 1 } b = { v = 2 } c = { v = 9 } "},
      {"events by id, namespaces left alone", "events/x.txt",
       "namespace = n country_event = { id = n.1 } country_event = { id = n.2 } country_event = { id = n.3 }",
       "namespace = n country_event = { id = n.1 t = x } country_event = { id = n.3 }",
       "namespace = n country_event = { id = n.1 } country_event = { id = n.2 } country_event = { id = n.3 }",
       {"country_event:n.2"},
       "namespace = n country_event = { id = n.1 t = x } country_event = { id = n.2 } country_event = { id = n.3 } "},
      {"a decision goes into the first container of its name", "decisions/x.txt",
       "country_decisions = { d1 = { v = 1 } d2 = { v = 2 } d3 = { v = 3 } }",
       "country_decisions = { d1 = { v = 7 } d3 = { v = 3 } } country_decisions = { d4 = { } }",
       "country_decisions = { d1 = { v = 1 } d2 = { v = 2 } d3 = { v = 3 } }", {"country_decisions/d2"},
       "country_decisions = { d1 = { v = 7 } d2 = { v = 2 } d3 = { v = 3 } } country_decisions = { d4 = { } } "},
      {"a container the copy lacks is added", "decisions/x.txt", "province_decisions = { p1 = { v = 1 } }", "",
       "province_decisions = { p1 = { v = 1 } }", {"province_decisions/p1"}, "province_decisions = { p1 = { v = 1 } } "},
      {"a mission inside its series; the series' own blocks are no missions", "missions/x.txt",
       "ser = { slot = 1 potential = { a = yes } m1 = { icon = a } m2 = { icon = b } }",
       "ser = { slot = 1 m2 = { icon = c } }",
       "ser = { slot = 1 potential = { a = yes } m1 = { icon = a } m2 = { icon = b } }", {"ser/m1"},
       "ser = { slot = 1 m1 = { icon = a } m2 = { icon = c } } "},
      {"what the loaded copy lacks too stays removed", "common/ideas/x.txt", "a = { v = 1 } b = { v = 2 }",
       "a = { v = 1 }", "a = { v = 3 }", {}, "a = { v = 1 } "},
      {"a name the base game repeats comes back as often as it repeats it", "common/static_modifiers/x.txt",
       "a = { v = 1 } a = { v = 2 } b = { }", "b = { }", "a = { v = 1 } a = { v = 2 } b = { }", {"a"},
       "a = { v = 1 } a = { v = 2 } b = { } "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Texts texts;
    const auto* family = family_of(c.path);
    const auto base = texts.parse(c.path, c.base);
    auto old = texts.parse(c.path, c.old);
    const auto loaded = texts.parse(c.path, c.loaded);
    // Copies are listed in load order: the last entry is the loaded one, and the first is the one
    // to mend.
    const ShippedCopy copies[] = {{"old", old}, {"new", loaded}};
    const auto mended = plan_unloaded_copies(family, base, copies, {}, {});
    // A copy that needs nothing gets no entry, as in the case where the loaded copy lacks b too,
    // so front may be read only after the empty check.
    const std::vector<std::string> missing = mended.empty() ? std::vector<std::string>{} : mended.front().mending.given_back;
    EXPECT_EQ(missing, c.missing);
    if (!mended.empty()) apply_mending(family, base, mended.front().mending, old);
    EXPECT_EQ(flat(old), c.restored);
  }
}

TEST(UnloadedCopyGaps, AModdersEntryKeepsTheRemovalAndTheLoadedCopyHasNoGaps) {
  Texts texts;
  const char* path = "common/ideas/x.txt";
  const auto base = texts.parse(path, "a = { } b = { } c = { }");
  const auto old = texts.parse(path, "a = { }");
  const auto loaded = texts.parse(path, "a = { } b = { } c = { }");
  // Here old stands last and is therefore the loaded copy. Nothing is planned for its earlier
  // entry, although that lacks b and c.
  const ShippedCopy copies[] = {{"old", old}, {"new", loaded}, {"old", old}};
  // Says whether an entry prefers this mod's version of a definition. Preferring old for c, which
  // old does not have, means that the removal stands.
  const ModPreferred wanted = [](std::string_view mod, std::string_view definition) {
    return mod == "old" && definition == "c";
  };
  // The last copy loads, whoever shipped an earlier one.
  EXPECT_TRUE(plan_unloaded_copies(family_of(path), base, copies, {}, wanted).empty());
  const ShippedCopy two[] = {{"old", old}, {"new", loaded}};
  // With new loaded, old lacks both b and c against it; the entry keeps c out, so only b is given
  // back.
  const auto mended = plan_unloaded_copies(family_of(path), base, two, {}, wanted);
  ASSERT_EQ(mended.size(), 1u);
  EXPECT_EQ(mended.front().mending.given_back, std::vector<std::string>{"b"});
}

TEST(UnloadedCopyGaps, WhatThePlaysetLoadsFewerTimesIsLeftOut) {
  struct Case {
    const char* what;
    const char* path;
    const char* copy;
    const char* loaded;
    const char* loaded_elsewhere;  // a name the playset loads from another file, or ""
    const char* kept_by_entry;     // a name a kelm.toml entry keeps in the copy, or ""
    std::vector<std::string> left_out;
    const char* after;
  };
  // A name is left out when the copy holds it more often than the loaded copy and the playset
  // still loads it somewhere. In the first case a is gone from the loaded copy but loaded from
  // another file. In the repeated case the copy has m twice and the loaded copy once, so v = 1
  // goes and v = 2, which the loaded copy holds, stays.
  const Case cases[] = {
      {"a name the loaded copy lacks and another file defines", "common/scripted_triggers/x.txt", "a = { stub = yes } b = { }",
       "b = { }", "a", "", {"a"}, "b = { } "},
      {"an addition nothing else loads stays", "common/scripted_triggers/x.txt", "a = { stub = yes } b = { }", "b = { }", "",
       "", {}, "a = { stub = yes } b = { } "},
      {"an entry keeps the copy's version", "common/scripted_triggers/x.txt", "a = { stub = yes } b = { }", "b = { }", "a",
       "a", {}, "a = { stub = yes } b = { } "},
      {"a name the copy repeats keeps the version the loaded copy holds", "common/event_modifiers/x.txt",
       "m = { v = 1 } n = { } m = { v = 2 }", "n = { } m = { v = 2 }", "", "", {"m"}, "n = { } m = { v = 2 } "},
      {"a series the loaded copy moved to a file of its own", "missions/x.txt", "s1 = { m = { } } s2 = { k = { } }",
       "s2 = { k = { } }", "s1", "", {"s1"}, "s2 = { k = { } } "},
      {"an event by its id", "events/x.txt", "namespace = n country_event = { id = n.1 } country_event = { id = n.2 }",
       "namespace = n country_event = { id = n.2 }", "country_event:n.1", "", {"country_event:n.1"},
       "namespace = n country_event = { id = n.2 } "},
      {"a decision inside its container", "decisions/x.txt", "country_decisions = { d1 = { } d2 = { } }",
       "country_decisions = { d2 = { } }", "country_decisions/d1", "", {"country_decisions/d1"},
       "country_decisions = { d2 = { } } "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Texts texts;
    const auto* family = family_of(c.path);
    auto copy = texts.parse(c.path, c.copy);
    const auto loaded = texts.parse(c.path, c.loaded);
    const std::string elsewhere = c.loaded_elsewhere;
    const std::string kept = c.kept_by_entry;
    // The base list is empty, so nothing can be given back and only leaving out is tested. The
    // callbacks refer to elsewhere and kept, which must therefore live as long as roles is used.
    const UnloadedCopy roles{"old", "new", {}, loaded, [&](std::string_view name) { return name == elsewhere; },
                             [&](std::string_view mod, std::string_view name) { return mod == "old" && name == kept; }};
    const auto mending = plan_mending(family, roles, copy);
    EXPECT_EQ(mending.left_out, c.left_out);
    // The base statements can be empty because this plan gives nothing back.
    apply_mending(family, {}, mending, copy);
    EXPECT_EQ(flat(copy), c.after);
  }
}

TEST(UnloadedCopyGaps, AnOlderCopysOtherVersionsAreNamedAndAnEntryGivesThePlaysetsBack) {
  Texts texts;
  const char* path = "common/event_modifiers/x.txt";
  const auto* family = family_of(path);
  const auto base = texts.parse(path, "a = { v = 1 } b = { v = 2 } c = { v = 3 } d = { v = 4 }");
  // An older copy: it lacks b, changed a and c; the loaded copy changed c too and d alone.
  const auto old = texts.parse(path, "a = { v = 9 } c = { v = 8 } d = { v = 4 }");
  const auto loaded = texts.parse(path, "a = { v = 1 } b = { v = 2 } c = { v = 7 } d = { v = 5 }");
  UnloadedCopy roles{"old", "new", base, loaded, {}, {}};
  // b is in base and loaded but not in old, so it is given back. Only a is named as another
  // version: old has 9 while loaded still agrees with base at 1. c was changed on both sides, and
  // d differs only because loaded changed it.
  auto mending = plan_mending(family, roles, old);
  EXPECT_EQ(mending.given_back, std::vector<std::string>{"b"});
  EXPECT_EQ(mending.other_versions, std::vector<std::string>{"a"});

  // A copy that lacks nothing is no older copy: its changes are its own.
  const auto complete = texts.parse(path, "a = { v = 9 } b = { v = 2 } c = { v = 3 } d = { v = 4 }");
  // The same a = 9 that was named above leaves the plan empty here, because b is present.
  EXPECT_TRUE(plan_mending(family, roles, complete).empty());

  // Preferring new for a turns the mere notice into an edit: a leaves other_versions, and the
  // mended copy ends with a = 1.
  roles.preferred = [](std::string_view mod, std::string_view name) { return mod == "new" && name == "a"; };
  mending = plan_mending(family, roles, old);
  EXPECT_TRUE(mending.other_versions.empty());
  // old is const, so the edit is made on a duplicate of it.
  auto copy = old;
  apply_mending(family, base, mending, copy);
  // b lands between a and c as in base. c = 8 and d = 4 stay as the older copy had them, although
  // loaded has 7 and 5.
  EXPECT_EQ(flat(copy), "a = { v = 1 } b = { v = 2 } c = { v = 8 } d = { v = 4 } ");
}

}  // namespace
}  // namespace kelm::merge::planning::dag_join
