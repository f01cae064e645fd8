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
  std::vector<std::unique_ptr<std::string>> held;
  std::vector<Statement> parse(std::string_view path, std::string_view text) {
    held.push_back(std::make_unique<std::string>(text));
    return game::eu4::script::parser::parse_clausewitz_content(std::string(path), *held.back()).first.statements;
  }
};

const game::eu4::content::ContentFamilyDescriptor* family_of(std::string_view path) {
  return game::eu4::content::families::eu4().family_for_path(*model::game_path::GamePath::parse(path));
}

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
    std::vector<std::string> missing;
    const char* restored;  // the older copy afterwards, flattened
  };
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
      {"a name the base game repeats is no one definition", "common/ideas/x.txt", "a = { v = 1 } a = { v = 2 } b = { }",
       "b = { }", "a = { v = 1 } a = { v = 2 } b = { }", {}, "b = { } "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Texts texts;
    const auto* family = family_of(c.path);
    const auto base = texts.parse(c.path, c.base);
    auto old = texts.parse(c.path, c.old);
    const auto loaded = texts.parse(c.path, c.loaded);
    const ShippedCopy copies[] = {{"old", old}, {"new", loaded}};
    const auto gaps = unloaded_copy_gaps(family, base, copies, {});
    const std::vector<std::string> missing = gaps.empty() ? std::vector<std::string>{} : gaps.front().definitions;
    EXPECT_EQ(missing, c.missing);
    restore_definitions(family, base, missing, old);
    EXPECT_EQ(flat(old), c.restored);
  }
}

TEST(UnloadedCopyGaps, AModdersEntryKeepsTheRemovalAndTheLoadedCopyHasNoGaps) {
  Texts texts;
  const char* path = "common/ideas/x.txt";
  const auto base = texts.parse(path, "a = { } b = { } c = { }");
  const auto old = texts.parse(path, "a = { }");
  const auto loaded = texts.parse(path, "a = { } b = { } c = { }");
  const ShippedCopy copies[] = {{"old", old}, {"new", loaded}, {"old", old}};
  const RemovalWanted wanted = [](std::string_view mod, std::string_view definition) {
    return mod == "old" && definition == "c";
  };
  // The last copy loads, whoever shipped an earlier one.
  EXPECT_TRUE(unloaded_copy_gaps(family_of(path), base, copies, wanted).empty());
  const ShippedCopy two[] = {{"old", old}, {"new", loaded}};
  const auto gaps = unloaded_copy_gaps(family_of(path), base, two, wanted);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps.front().definitions, std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace kelm::merge::planning::dag_join
