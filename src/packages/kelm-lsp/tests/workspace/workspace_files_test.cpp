// The workspace's file table and the session's definition lookup.
#include "kelm/game/eu4/editor/workspace/workspace_session.h"

#include <gtest/gtest.h>

namespace kelm::game::eu4::editor::workspace {
namespace {

using model::game_path::GamePathBuf;
using model::semantic::SymbolDefinition;
using model::semantic::SymbolKind;

// The text must parse as a game path, since value() offers no fallback for one that does not.
GamePathBuf game_path(std::string_view text) { return GamePathBuf::parse(text).value(); }

// A file is keyed by its mod id together with its relative path. Each case fills a new table in
// the listed order and then looks keys up, so a refused insertion can be seen to have left the
// first path in place.
TEST(WorkspaceFiles, InsertKeepsTheFirstFileOfAKey) {
  struct Insert {
    std::string mod_id;
    std::string relative_path;
    std::filesystem::path path;
    std::optional<std::string> conflict;  // the display text of a refused insertion
  };
  struct Lookup {
    std::string mod_id;
    std::string relative_path;
    // Without a value, the lookup must return null.
    std::optional<std::filesystem::path> found;
  };
  struct Case {
    std::string name;
    std::vector<Insert> inserts;
    std::vector<Lookup> lookups;
  };
  // The first case repeats a file with a doubled slash in its path. std::filesystem::path compares
  // the two spellings as equal, and the repeat must be accepted, not reported as a conflict.
  const std::vector<Case> cases = {
      {"the same file twice",
       {{"m", "events/a.txt", "/w/m/events/a.txt", {}}, {"m", "events/a.txt", "/w/m//events/a.txt", {}}},
       {{"m", "events/a.txt", "/w/m/events/a.txt"}}},
      {"a different file under the same keys",
       {{"m", "events/a.txt", "/w/m/events/a.txt", {}},
        {"m", "events/a.txt", "/w/other/a.txt", "events/a.txt of m is both /w/m/events/a.txt and /w/other/a.txt"}},
       {{"m", "events/a.txt", "/w/m/events/a.txt"}}},
      {"two mod ids",
       {{"m", "events/a.txt", "/w/m/events/a.txt", {}}, {"n", "events/a.txt", "/w/n/events/a.txt", {}}},
       {{"m", "events/a.txt", "/w/m/events/a.txt"}, {"n", "events/a.txt", "/w/n/events/a.txt"}, {"o", "events/a.txt", {}}}},
      {"letter case matters",
       {{"m", "events/a.txt", "/w/m/events/a.txt", {}}},
       {{"m", "events/A.txt", {}}, {"M", "events/a.txt", {}}}},
      {"an empty table", {}, {{"m", "events/a.txt", {}}}},
  };
  for (const Case& c : cases) {
    WorkspaceFiles files;
    for (const Insert& insert : c.inserts) {
      const auto result = files.insert(insert.mod_id, game_path(insert.relative_path), insert.path);
      // Success becomes an empty optional and failure its display text, so one comparison covers
      // both outcomes and the exact message.
      EXPECT_EQ(result ? std::nullopt : std::optional(result.error().display()), insert.conflict) << c.name;
    }
    for (const Lookup& lookup : c.lookups) {
      const std::filesystem::path* found = files.get(lookup.mod_id, lookup.relative_path);
      EXPECT_EQ(found ? std::optional(*found) : std::nullopt, lookup.found) << c.name << ": " << lookup.relative_path;
    }
  }
}

TEST(WorkspaceSession, FindDefinitionsByLookupNameAndKind) {
  WorkspaceSession session;
  // Definitions are appended in call order, so the four calls below take positions 0 to 3.
  const auto define = [&](SymbolKind kind, std::string id, std::string name) {
    SymbolDefinition definition;
    definition.kind = kind;
    definition.id = std::move(id);
    definition.name = std::move(name);
    session.index.symbol_definitions.push_back(std::move(definition));
  };
  define(SymbolKind::Event, "x.1", "x.1");
  define(SymbolKind::ScriptedEffect, "x.1", "other");  // a lookup name equal to an event id
  define(SymbolKind::Event, "x.2", "x.2");
  define(SymbolKind::Event, "x.1", "x.1");
  // The subtraction gives a position only for pointers into the session's own vector. The pointers
  // are taken after the last definition is added, because a push_back may move the elements.
  const auto positions = [&](std::string_view name, std::optional<SymbolKind> kind) {
    std::vector<std::ptrdiff_t> out;
    for (const SymbolDefinition* d : session.find_definitions(name, kind))
      out.push_back(d - session.index.symbol_definitions.data());
    return out;
  };
  // The effect at position 1 is found through its id x.1, although its name is other. Asking for
  // events alone drops it and leaves 0 and 3, so repeated definitions are all returned, in index
  // order.
  EXPECT_EQ(positions("x.1", std::nullopt), (std::vector<std::ptrdiff_t>{0, 1, 3}));
  EXPECT_EQ(positions("x.1", SymbolKind::Event), (std::vector<std::ptrdiff_t>{0, 3}));
  // The lookup respects letter case, and a kind that does not match excludes x.2, which is defined
  // only as an event.
  EXPECT_TRUE(positions("X.1", std::nullopt).empty());
  EXPECT_TRUE(positions("x.2", SymbolKind::Decision).empty());

  ASSERT_TRUE(session.files.insert("m", game_path("events/x.txt"), "/w/m/events/x.txt"));
  // The pointer is asserted first because the next line dereferences it.
  ASSERT_NE(session.resolve_path("m", "events/x.txt"), nullptr);
  EXPECT_EQ(*session.resolve_path("m", "events/x.txt"), "/w/m/events/x.txt");
}

}  // namespace
}  // namespace kelm::game::eu4::editor::workspace
