// Definition and references through the server on the fixture workspace: event ids,
// localisation keys, flags, symbol calls and modifiers, in both position encodings, and the
// requests that find nothing to work on.
#include "navigation/navigation_session.h"

#include <gtest/gtest.h>

namespace kelm_lsp::navigation_requests_tests {
namespace {

using testing::Json;
using testing::NavigationOptions;
using testing::NavigationSession;
using testing::places;
using Places = std::vector<std::string>;

// Paths are relative to the fixture root. places() strips that root from the URIs it gets back, so
// one constant serves both to open a file and to spell an expected place.
constexpr const char* kEvents = "mod/events/my_events.txt";
constexpr const char* kLoose = "mod/events/loose.txt";
constexpr const char* kEffects = "game/common/scripted_effects/my_effects.txt";
constexpr const char* kTriggers = "mod/common/scripted_triggers/my_triggers.txt";
constexpr const char* kLocalisation = "mod/localisation/my_l_english.yml";
constexpr const char* kModifiers = "mod/common/event_modifiers/my_modifiers.txt";
constexpr const char* kModifierEffects = "mod/common/scripted_effects/modifier_effects.txt";

// Builds the same "path:line:character" text as places(), with zero-based numbers. That text holds
// the start of a range, so these tests say nothing about where a location ends.
std::string at(const char* file, int line, int character) {
  return std::string(file) + ":" + std::to_string(line) + ":" + std::to_string(character);
}

// One request and its answer. An expected {"null"} means a null result. An empty array would come
// out of places() as an empty list and would not match it.
struct Case {
  std::string name;
  std::string method;  // "definition" or "references"
  std::string file;
  int line = 0;
  int character = 0;
  // Read for references requests alone; definition rows pass false as a filler.
  bool include_declaration = false;
  Places expected;
};

// The cases share one session, and run_cases only asks, so they don't depend on each other's
// order. A failing case doesn't stop the rest, and the trace names it.
void run_cases(NavigationSession& session, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This has to start as an object, not a default null value, because ask() merges it into the
    // parameters with update(), which throws on null.
    Json extra = Json::object();
    if (c.method == "references") extra["context"] = {{"includeDeclaration", c.include_declaration}};
    // The lists are compared in order and with duplicates. An error answer becomes a "no result:
    // ..." string, so it can't pass for an expected null.
    EXPECT_EQ(places(session.ask("textDocument/" + c.method, c.file, c.line, c.character, extra)), c.expected);
  }
}

TEST(NavigationRequests, DefinitionsAndReferencesOnTheFixture) {
  NavigationSession session;
  // Files a cursor is placed in must be open, since the server takes the words from the open text.
  // The trigger and localisation files appear here purely as targets, which the snapshot supplies
  // without opening them.
  for (const char* file : {kEvents, kLoose, kEffects}) session.open(file);
  // An unsaved buffer: the word c of "a = b c" belongs to the key a.
  session.open("mod/events/unsaved.txt", "desc = x my_events.1.t\n");
  const Places effect_calls = {at(kLoose, 3, 27), at(kEvents, 9, 2), at(kEvents, 25, 2), at(kEvents, 25, 29)};
  Places effect_everything = {at(kEffects, 0, 0)};
  effect_everything.insert(effect_everything.end(), effect_calls.begin(), effect_calls.end());

  run_cases(session, {
      {"definition from an event id", "definition", kEvents, 3, 7, false, {at(kEvents, 2, 16)}},
      {"definition from the cursor right after the id", "definition", kEvents, 3, 17, false, {at(kEvents, 2, 16)}},
      {"definition from an event id in a call", "definition", kEvents, 15, 26, false, {at(kEvents, 19, 16)}},
      {"references from the value 1 under id: every event ending in .1", "references", kLoose, 1, 6, true,
       {at(kLoose, 0, 16), at(kEvents, 2, 16)}},
      {"a tested flag's definition is where it is set", "definition", kEvents, 13, 21, false, {at(kEvents, 8, 2)}},
      {"a flag only ever tested: its testing sites", "definition", kEvents, 21, 32, false, {at(kEvents, 21, 13)}},
      {"a ruler flag of the same name stays apart", "definition", kEvents, 14, 19, false, {at(kEvents, 14, 2)}},
      {"references of a country flag: every country flag command, declarations or not", "references", kEvents, 8, 21,
       false, {at(kEvents, 8, 2), at(kEvents, 13, 2), at(kEvents, 24, 2)}},
      {"the same with includeDeclaration", "references", kEvents, 8, 21, true,
       {at(kEvents, 8, 2), at(kEvents, 13, 2), at(kEvents, 24, 2)}},
      {"desc names a localisation key", "definition", kEvents, 5, 8, false, {at(kLocalisation, 2, 1)}},
      {"a name with a full stop", "definition", kEvents, 12, 9, false, {at(kLocalisation, 3, 1)}},
      {"a name with a capital", "definition", kEvents, 23, 9, false, {at(kLocalisation, 4, 1)}},
      {"a name with a known suffix", "definition", kEvents, 28, 19, false, {at(kLocalisation, 5, 1)}},
      {"a plain name is no localisation key", "definition", kEvents, 27, 19, false, {"null"}},
      {"a = b c: c has the key a", "definition", "mod/events/unsaved.txt", 0, 12, false, {at(kLocalisation, 1, 1)}},
      {"the key word itself has no definition of its own", "definition", "mod/events/unsaved.txt", 0, 2, false, {"null"}},
      {"references of a localisation key with its definition", "references", kEvents, 5, 8, true,
       {at(kLocalisation, 2, 1), at(kEvents, 5, 1)}},
      {"references of a localisation key without", "references", kEvents, 5, 8, false, {at(kEvents, 5, 1)}},
      {"definition of a scripted effect call", "definition", kEvents, 9, 2, false, {at(kEffects, 0, 0)}},
      {"definition of a scripted trigger call", "definition", kEvents, 6, 13, false, {at(kTriggers, 0, 0)}},
      {"definition of the second call on a line", "definition", kEvents, 25, 31, false, {at(kEffects, 0, 0)}},
      {"references of a call with includeDeclaration", "references", kEvents, 9, 2, true, effect_everything},
      {"references of a call without: the calls only", "references", kEvents, 9, 2, false, effect_calls},
      {"references from the definition itself", "references", kEffects, 0, 3, true, effect_everything},
      {"a call after a non-ASCII string", "definition", kLoose, 3, 27, false, {at(kEffects, 0, 0)}},
      {"inside the non-ASCII string: no word", "definition", kLoose, 3, 22, false, {"null"}},
      {"a cursor on white space between words", "definition", kEvents, 9, 1, false, {"null"}},
      {"a line past the text", "definition", kEvents, 99, 0, false, {"null"}},
  });
}

TEST(NavigationRequests, ModifiersAndLocalisationKeys) {
  NavigationSession session;
  for (const char* file : {kModifiers, kModifierEffects, kLocalisation}) session.open(file);
  // add_country_modifier's name, has_country_modifier's and remove_country_modifier's values.
  const Places uses = {at(kModifierEffects, 2, 2), at(kModifierEffects, 8, 12), at(kModifierEffects, 9, 2)};
  Places with_definition = {at(kModifiers, 0, 0)};
  with_definition.insert(with_definition.end(), uses.begin(), uses.end());

  // On a modifier block, the name inside at 2:10 navigates, while the block's own key at 1:4 gives
  // null. The localisation row at 7:4 shows that a modifier's definition counts as a use of the
  // key for its text, so it is returned even without includeDeclaration.
  run_cases(session, {
      {"definition from the name of a modifier block", "definition", kModifierEffects, 2, 10, false,
       {at(kModifiers, 0, 0)}},
      {"definition from a trigger's value", "definition", kModifierEffects, 8, 36, false, {at(kModifiers, 0, 0)}},
      {"definition from an effect's value", "definition", kModifierEffects, 9, 30, false, {at(kModifiers, 0, 0)}},
      {"the key of a modifier block is no modifier", "definition", kModifierEffects, 1, 4, false, {"null"}},
      {"references from a use, with the definition", "references", kModifierEffects, 2, 10, true, with_definition},
      {"references from the definition, without it", "references", kModifiers, 0, 3, false, uses},
      {"a localisation key's uses, from its entry", "references", kLocalisation, 1, 3, false, {at(kEvents, 4, 1)}},
      {"with its own entry", "references", kLocalisation, 1, 3, true, {at(kLocalisation, 1, 1), at(kEvents, 4, 1)}},
      {"a modifier's name is the key of its text", "references", kLocalisation, 7, 4, false, {at(kModifiers, 0, 0)}},
      {"the text of an entry is no key", "references", kLocalisation, 1, 22, false, {"null"}},
  });
}

TEST(NavigationRequests, Utf8ClientCountsBytes) {
  NavigationSession session(NavigationOptions{.utf8 = true});
  session.open(kLoose);
  session.open(kEffects);
  // The first row checks that an incoming position is read in bytes, the second that outgoing ones
  // are written in bytes. The places in the events file have the same numbers as in the default
  // session.
  run_cases(session, {
      {"the call after the non-ASCII string", "definition", kLoose, 3, 29, false, {at(kEffects, 0, 0)}},
      {"its place in the references", "references", kEffects, 0, 0, false,
       {at(kLoose, 3, 29), at(kEvents, 9, 2), at(kEvents, 25, 2), at(kEvents, 25, 29)}},
  });
}

// The targets become game, mod and the mod again with a slash. places() keeps repeated locations,
// so one that was not merged would lengthen the list and fail the comparison.
TEST(NavigationRequests, OneLocationPerPlace) {
  // The mod listed twice (once with a trailing separator) indexes each of its files twice:
  // every record comes twice, at the same place of the same file.
  NavigationSession session(NavigationOptions{
      .targets = testing::navigation_targets({(testing::navigation_root() / "mod").string() + "/"})});
  session.open(kEvents);
  // References and definitions get a row each, so that merging is checked for both requests.
  run_cases(session, {
      {"two references at one place appear once", "references", kEvents, 8, 21, false,
       {at(kEvents, 8, 2), at(kEvents, 13, 2), at(kEvents, 24, 2)}},
      {"two definitions at one place appear once", "definition", kEvents, 6, 13, false, {at(kTriggers, 0, 0)}},
  });
}

TEST(NavigationRequests, NothingToWorkOn) {
  {
    SCOPED_TRACE("no snapshot yet");
    // With index off the session never sends `initialized`, so no snapshot is waited for. open()
    // still works, as it waits for the diagnostics of the file alone.
    NavigationSession session(NavigationOptions{.index = false});
    session.open(kEvents);
    // Position 3:7 finds an event in the first test, so null here comes from the absent snapshot
    // and not from the cursor. It must be a null result, not an error.
    EXPECT_EQ(places(session.ask("textDocument/definition", kEvents, 3, 7)), Places{"null"});
    EXPECT_EQ(places(session.ask("textDocument/references", kEvents, 3, 7)), Places{"null"});
  }
  // The block above has ended the first server by now. Both sessions set the same environment
  // variables, which belong to the whole process, so their lifetimes should not overlap.
  NavigationSession session;
  const std::string outside = "../elsewhere/events/x.txt";
  // The text is passed in, so no such file has to exist on disk. Character 6 is the second
  // character of my_events.1, an id the index knows, which leaves the path as the reason for null.
  session.open(outside, "id = my_events.1\n");
  session.open("mod/events/a:b.txt", "id = my_events.1\n");
  // The last row asks in the events file, which is indexed but not opened in this session: the
  // index alone gives no word under the cursor.
  run_cases(session, {
      {"a document outside the targets", "definition", outside, 0, 6, false, {"null"}},
      {"an unportable path", "definition", "mod/events/a:b.txt", 0, 6, false, {"null"}},
      {"references on an unportable path", "references", "mod/events/a:b.txt", 0, 6, true, {"null"}},
      {"a document that is not open has no words", "definition", kEvents, 3, 7, false, {"null"}},
  });
}

}  // namespace
}  // namespace kelm_lsp::navigation_requests_tests
