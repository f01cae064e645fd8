// Completion through the server on a small workspace: which source answers, the fallback's
// choice by typed prefix and flag context, the order and the cut, and cursors after characters
// that UTF-8 and UTF-16 count differently.
#include "kelm_lsp/completion/builtin_candidates.h"
#include "kelm_lsp/completion/event_id_completion.h"
#include "kelm_lsp/completion/fallback_candidates.h"
#include "kelm/game/eu4/base/builtin/builtin_catalog.h"
#include "support/indexed_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace kelm_lsp::completion_tests {
namespace {

using testing::Json;
using Labels = std::vector<std::string>;

// The one file of the shared workspace. my_thing and my_thorn differ only after my_th, so a prefix
// one character too long or too short changes the answer, and Prov_Flag has a capital so that a
// prefix typed in lower case can be tested against it.
constexpr const char* kEvents =
    "namespace = test\n"
    "country_event = {\n"
    "  id = test.1\n"
    "  title = test.1.t\n"
    "  immediate = {\n"
    "    set_country_flag = my_country_flag\n"
    "    set_province_flag = Prov_Flag\n"
    "    my_thing = yes\n"
    "    my_thorn = yes\n"
    "  }\n"
    "}\n";

// Writes the events file in its constructor, so it must be declared before the server that indexes
// it. That order also makes the directory outlive the server, because locals are destroyed in
// reverse.
struct Workspace {
  kelm::testing::TempDir dir;
  Workspace() { dir.write("mod/events/flags.txt", kEvents); }
  // A document outside the target: the rules never answer for it.
  std::string outside(const std::string& name) const { return file_path_to_uri(dir / "outside" / name); }
  // The path need not exist on disk: most tests open a document under a fresh name and send its
  // text to the server themselves.
  std::string inside(const std::string& relative) const { return file_path_to_uri(dir / "mod" / relative); }
};

// The whole completion list.
Json complete_list(testing::IndexedServer& server, const std::string& uri, int line, int character) {
  // Line and character count from zero. The character is in the units of the server's position
  // encoding, which equal bytes while the text before the cursor is ASCII.
  return server.ask("textDocument/completion",
                    {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}});
}

// Its items, after checking that it is a list that holds them all.
Json complete(testing::IndexedServer& server, const std::string& uri, int line, int character) {
  const Json list = complete_list(server, uri, line, character);
  // The default is true, so an answer that leaves the field out fails here just like one that was
  // cut.
  EXPECT_EQ(list.value("isIncomplete", true), false) << list.dump();
  // An answer without items becomes null, which does not equal the empty array that some tests
  // expect. A lost list therefore can't pass for an empty one.
  return list.value("items", Json());
}

// Keeps the order of the answer, so comparing two label lists checks the sorting as well as the
// content.
Labels labels_of(const Json& items) {
  Labels out;
  for (const Json& item : items) out.push_back(item["label"]);
  return out;
}

// The keywords and scope aliases in label order, then the literals and snippets in label order.
Labels keywords_then_literals() {
  namespace builtin = kelm::game::eu4::base::builtin;
  Labels words;
  for (const auto list : {builtin::reserved_keywords(), builtin::contextual_keywords(), builtin::alias_keywords()})
    words.insert(words.end(), list.begin(), list.end());
  // The three lists are sorted as one because unique drops only neighbours that are equal. A word
  // that stands in two lists ends up here once.
  std::ranges::sort(words);
  words.erase(std::ranges::unique(words).begin(), words.end());
  // Added after the sort, since these form a second group behind all the words. They must be
  // written here in label order already.
  for (const char* literal : {"always = no", "always = yes", "false", "no", "true", "yes"}) words.push_back(literal);
  return words;
}

TEST(Completion, FallbackByPrefixAndFlagContext) {
  Workspace w;
  testing::IndexedServer server({{w.dir / "mod", "mod"}}, {});
  // Labels sort by byte value, so the capital P of Prov_Flag comes before the lower-case m.
  const Labels flags = {"Prov_Flag", "my_country_flag"};
  struct Case {
    std::string name;
    std::string line;
    Labels expected;
  };
  // The cursor stands at the end of each line. The flag cases leave out keywords and literals
  // altogether, while the case with a stray x before the equals sign falls back to the full list
  // for an empty prefix.
  const std::vector<Case> cases = {
      {"an empty prefix: keywords and aliases, then literals and snippets", "  ", keywords_then_literals()},
      {"after a flag command only the workspace's flags", "  set_country_flag = ", flags},
      {"no blanks around the equals sign", "set_country_flag=", flags},
      {"many blanks around the equals sign", "set_country_flag   =   ", flags},
      {"a word between the key and the equals sign is no flag context", "set_country_flag x = ",
       keywords_then_literals()},
      {"two characters offer the workspace's names", "    my_th", {"my_thing", "my_thorn"}},
      // Both a flag and a value of the workspace: each label once.
      {"a capital in the label matches a lower-case prefix", "    prov_f", {"Prov_Flag"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // A URI for each case, so that no case completes in a document that an earlier one opened.
    const std::string uri = w.outside("case" + std::to_string(i) + ".txt");
    server.open(uri, c.line + "\n");
    EXPECT_EQ(labels_of(complete(server, uri, 0, static_cast<int>(c.line.size()))), c.expected);
  }
}

TEST(Completion, OneCharacterOffersWorkspaceNamesOnlyInAFlagContext) {
  Workspace w;
  testing::IndexedServer server({{w.dir / "mod", "mod"}}, {});
  const std::string uri = w.outside("one.txt");
  server.open(uri, "m\nset_country_flag = m\n");

  const Json plain = complete(server, uri, 0, 1);
  // Stops the test on an empty list, for which the loop below would check nothing and pass.
  ASSERT_FALSE(plain.empty());
  for (const Json& item : plain) EXPECT_FALSE(item["detail"].get<std::string>().starts_with("workspace")) << item;

  // In a flag context: the workspace's flags and the keywords and literals, never a trigger.
  const Json flagged = complete(server, uri, 1, 20);
  // Character 20 is right behind the typed m: set_country_flag takes 16 characters and the spaced
  // equals sign 3. The count is exactly one because the flag is also a value of the workspace and
  // could come from both lists.
  EXPECT_TRUE(std::ranges::count(labels_of(flagged), "my_country_flag") == 1) << flagged;
  for (const Json& item : flagged) {
    const std::string detail = item["detail"];
    // The details name the source of each item. my_thing and my_thorn start with m as well, but
    // they are not flags, so an answer that took in other workspace names would show a detail
    // outside this set.
    EXPECT_TRUE(detail == "workspace country flag" || detail.ends_with("keyword") || detail == "scope alias" ||
                detail == "boolean literal" || detail == "common trigger pattern")
        << item;
  }
}

// Relies on more than 200 built-in names starting with h. It asks through complete_list, because
// complete expects a list that holds everything.
TEST(Completion, MoreThanTwoHundredMatchesAreCutAfterSorting) {
  Workspace w;
  testing::IndexedServer server({{w.dir / "mod", "mod"}}, {});
  const std::string uri = w.outside("many.txt");
  server.open(uri, "h\n");
  const Json list = complete_list(server, uri, 0, 1);
  EXPECT_EQ(list["isIncomplete"], true) << "the editor must ask again as the word grows";
  const Json items = list["items"];
  ASSERT_EQ(items.size(), 200u);
  // The keywords first, then the triggers and effects in label order.
  const Labels labels = labels_of(items);
  // The two keywords rank before the triggers and effects. Were the list cut before sorting, they
  // could be among the names that were dropped.
  EXPECT_EQ(labels[0], "hidden_effect");
  EXPECT_EQ(labels[1], "hidden_trigger");
  // Leaves out the two keywords, as label order holds only within a rank and not across the whole
  // list.
  const Labels rest(labels.begin() + 2, labels.end());
  EXPECT_TRUE(std::ranges::is_sorted(rest));
  for (std::size_t i = 2; i < items.size(); ++i) EXPECT_EQ(items[i]["detail"].get<std::string>().rfind("builtin ", 0), 0u);
  // One item is compared whole, to pin the fields that the editor receives. Kind 14 is Keyword in
  // the protocol.
  EXPECT_EQ(items[0], (Json{{"label", "hidden_effect"}, {"kind", 14}, {"detail", "contextual keyword"}, {"insertText", "hidden_effect"}}));
}

TEST(Completion, WithoutDocumentOrSnapshot) {
  Workspace w;
  {
    SCOPED_TRACE("a document that is not open completes as an empty text");
    testing::IndexedServer server({{w.dir / "mod", "mod"}}, {});
    EXPECT_EQ(labels_of(complete(server, w.outside("closed.txt"), 3, 7)), keywords_then_literals());
  }
  {
    SCOPED_TRACE("before the first snapshot only built-in candidates");
    testing::IndexedServer server({{w.dir / "mod", "mod"}}, {.build_snapshot = false});
    const std::string uri = w.outside("early.txt");
    server.open(uri, "my_th\nset_country_flag = \n");
    // No built-in name starts with my_th, and the names that do come from the snapshot. The answer
    // must still be an empty array and not null.
    EXPECT_EQ(complete(server, uri, 0, 5), Json::array());
    // Character 19 is behind the equals sign and its blank. An empty prefix in a flag context
    // offers flags alone, so without a snapshot nothing is left and the keywords do not step in.
    EXPECT_EQ(complete(server, uri, 1, 19), Json::array());
  }
}

TEST(Completion, RulesAnswerAloneInsideTheWorkspace) {
  Workspace w;
  testing::IndexedServer server({{w.dir / "mod", "mod"}}, {});
  const std::string uri = w.inside("events/new.txt");
  server.open(uri, "namespace = new\ncountry_event = {\n  is_triggered_o\n  zzzq\n}\n");
  // Character 16 is the end of is_triggered_o: two blanks and 14 letters. The name is cut one word
  // short of complete, so the answer has to come from matching a prefix.
  const Json named = complete(server, uri, 2, 16);
  ASSERT_FALSE(named.empty());
  EXPECT_EQ(named[0]["label"], "is_triggered_only");
  // Kind 5 is Field in the protocol, which sets an answer of the rules apart from the keyword kind
  // 14 of the fallback.
  EXPECT_EQ(named[0]["kind"], 5);
  EXPECT_EQ(complete(server, uri, 3, 6), Json::array()) << "an empty answer of the rules is the answer";
}

TEST(Completion, TriggerAndEffectBlocksOfferTheirControlWords) {
  Workspace w;
  testing::IndexedServer server({{w.dir / "mod", "mod"}}, {});
  const std::string uri = w.inside("events/control.txt");
  // The first two letters of `word` typed on line 3, in a trigger block, or on line 6, in an
  // effect block.
  const auto offered = [&](int line, const std::string& word) {
    // For OR the two letters are the whole word, so a word that is typed in full must still be
    // offered.
    const std::string typed = word.substr(0, 2);
    // Both blocks are in the text every time, and the one not asked about keeps a blank line. The
    // line numbers 3 and 6 therefore hold for either call.
    server.open(uri, "namespace = control\ncountry_event = {\n  trigger = {\n    " + (line == 3 ? typed : "") +
                         "\n  }\n  immediate = {\n    " + (line == 6 ? typed : "") + "\n  }\n}\n");
    // The cursor follows four blanks and the typed letters. The items are taken without the check
    // that complete makes, so a list that was cut is accepted here.
    const Labels labels = labels_of(complete_list(server, uri, line, 4 + static_cast<int>(typed.size()))["items"]);
    return std::ranges::count(labels, word) == 1;
  };
  for (const char* word : {"AND", "OR", "NOT", "if", "else_if", "else"}) EXPECT_TRUE(offered(3, word)) << word;
  for (const char* word : {"if", "else_if", "else"}) EXPECT_TRUE(offered(6, word)) << word;
  EXPECT_FALSE(offered(6, "OR")) << "no logical operator among effects";
  EXPECT_FALSE(offered(3, "scope_field")) << "the rules' name for scope links is no word to write";
}

TEST(Completion, NoLabelTwice) {
  Workspace w;
  // Has to be on disk before the server starts, so that the snapshot knows both names as keys of
  // the workspace besides being built-in effects.
  w.dir.write("mod/events/keys.txt", "k = { add_prestige = 1 add_prestige_or_monarch_power = { amount = 1 } }\n");
  testing::IndexedServer server({{w.dir / "mod", "mod"}}, {});
  // The fallback: a built-in effect that the workspace also uses as a key.
  const std::string outside = w.outside("fallback.txt");
  server.open(outside, "add_prest\n");
  // The first two labels come from both sources and the third is in no file of this workspace.
  // Equality with the list shows that merging the sources leaves each name once.
  EXPECT_EQ(labels_of(complete(server, outside, 0, 9)),
            (Labels{"add_prestige", "add_prestige_or_monarch_power", "add_prestige_scaled_to_seats"}));
  // The rules inside a scope-changing block.
  const std::string inside = w.inside("events/scoped.txt");
  server.open(inside, "namespace = scoped\ncountry_event = {\n  immediate = {\n    capital_scope = { add_b }\n  }\n}\n");
  // Character 27 is right behind add_b: 4 blanks, 13 letters of capital_scope, 3 for the equals
  // sign, 2 for the brace and its blank, then 5.
  const Labels labels = labels_of(complete_list(server, inside, 3, 27)["items"]);
  ASSERT_FALSE(labels.empty());
  // A set drops repeats, so equal sizes mean that no label came twice.
  EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size());
  for (const std::string& label : labels) EXPECT_TRUE(label.starts_with("add_b")) << label;
}

TEST(Completion, EventIdValuesOfferEventIdsOnly) {
  Workspace w;
  w.dir.write("mod/events/more.txt", "namespace = ME_Maritime\ncountry_event = {\n  id = ME_Maritime.2\n"
                                      "  title = ME_Maritime.2.T\n  desc = ME_Maritime.2.D\n}\n");
  testing::IndexedServer server({{w.dir / "mod", "mod"}}, {});
  struct Case {
    std::string name;
    std::string path;
    std::string text;  // the cursor at the end of line `line`
    int line;
    Labels expected;
  };
  const std::string mission = "me_column = {\n  slot = 1\n  me_mission = {\n    effect = {\n";
  // Three of the four texts leave the block of the fired event open, as it is while someone types.
  // The id has to be recognised although the braces do not balance.
  const std::vector<Case> cases = {
      // Not test.1.t, the title's localisation key that the workspace writes as a value.
      {"an event's immediate", "events/fire.txt",
       "namespace = fire\ncountry_event = {\n  id = fire.1\n  immediate = {\n    country_event = { id = test.\n  }\n}\n",
       4, {"test.1"}},
      // Not ME_Maritime.2.T or .D, nor the namespace.
      {"a mission's effect, a prefix typed", "missions/m.txt",
       mission + "      country_event = { id = ME_Mar\n    }\n  }\n}\n", 4, {"ME_Maritime.2"}},
      // Not the keys of the block (AND, ai_chance, allow), nor keywords and literals.
      {"a mission's effect, nothing typed", "missions/m.txt",
       mission + "      country_event = {\n        id = \n      }\n    }\n  }\n}\n", 5, {"ME_Maritime.2", "test.1"}},
      {"a province event fired from an option", "events/opt.txt",
       "namespace = opt\ncountry_event = {\n  id = opt.1\n  option = { province_event = { id = test\n  }\n}\n", 3,
       {"test.1"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string uri = w.inside(c.path);
    // The two mission cases share a path, so the second one opens the same URI again with another
    // text.
    server.open(uri, c.text);
    std::size_t start = 0;
    // Each round moves the start behind one more line break, which makes it the offset of the
    // cursor's line. The length up to the next break is then the character to ask for, as the
    // texts are ASCII.
    for (int l = 0; l < c.line; ++l) start = c.text.find('\n', start) + 1;
    const auto length = static_cast<int>(c.text.find('\n', start) - start);
    EXPECT_EQ(labels_of(complete(server, uri, c.line, length)), c.expected);
  }
}

TEST(EventIdValue, TheIdOfABlockThatFiresAnEvent) {
  struct Case {
    const char* name;
    std::string text;  // the cursor at `|`
    bool expected;
  };
  // The true cases vary the layout between the brace and the id, while each false case changes one
  // condition: the block around it, the key, the side of the equals sign, or having a block at
  // all.
  const std::vector<Case> cases = {
      {"on the block's line, a prefix typed", "effect = {\n  country_event = { id = ME_Mar|\n  }\n}\n", true},
      {"below the block's brace, nothing typed", "effect = {\n  province_event = {\n    id = |\n", true},
      {"the brace on a line of its own", "country_event =\n{\n  id = |", true},
      {"after a closed block and a comment", "country_event = { # fired by the mission\n  tooltip = { x = y }\n  id = |",
       true},
      {"in another block", "country_event = { option = { id = |", false},
      {"another key of the event block", "country_event = { title = |", false},
      {"the key, not its value", "country_event = { id|", false},
      {"at the top of a file", "id = |", false},
  };
  for (const Case& c : cases) {
    // The cursor is the byte offset where the marker stood, and the marker is taken out of the
    // text. For "id = |" this gives the text "id = " and cursor 5, the very end. Every text needs
    // a marker: without one the offset would be npos, and adding 1 to it wraps to 0.
    const std::size_t cursor = c.text.find('|');
    const std::string text = c.text.substr(0, cursor) + c.text.substr(cursor + 1);
    EXPECT_EQ(at_event_id_value(text, cursor), c.expected) << c.name;
  }
}

// A completion sent right behind a burst of changes answers for the last of them.
TEST(Completion, AnswersForTheTextAsLastChanged) {
  Workspace w;
  testing::IndexedServer server({{w.dir / "mod", "mod"}}, {});
  const std::string uri = w.outside("typing.txt");
  server.open(uri, "\n");
  int version = 100;
  // Nothing waits between these notifications, so changes may still be queued when the completion
  // request arrives. Each carries the full text without a range and replaces the one before.
  for (int i = 0; i < 40; ++i)
    server.client().notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", ++version}}},
                                                      {"contentChanges", {{{"text", "zz" + std::to_string(i) + "\n"}}}}});
  server.client().notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", ++version}}},
                                                    {"contentChanges", {{{"text", "my_th\n"}}}}});
  // The zz texts contain neither name, so an answer computed from any of them could not give this
  // list.
  EXPECT_EQ(labels_of(complete(server, uri, 0, 5)), (Labels{"my_thing", "my_thorn"}));
}

TEST(Completion, CursorAfterCharactersCountedDifferentlyByEncoding) {
  Workspace w;
  struct Case {
    std::string name;
    std::string before;  // the characters before "my_thing"
    int utf16_units;
  };
  // The first takes 4 bytes and 2 UTF-16 units, the second 3 bytes and 1 unit. The two encodings
  // disagree on both, by a different amount.
  const std::vector<Case> cases = {{"a character above U+FFFF", "\xF0\x9F\x98\x80", 2}, {"a 3-byte character", "\xE2\x82\xAC", 1}};
  for (const bool utf8 : {false, true}) {
    // The encoding is agreed when a session is initialized, so each one needs its own server.
    testing::IndexedServer server({{w.dir / "mod", "mod"}}, {.utf8 = utf8});
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name + (utf8 ? ", utf-8" : ", utf-16"));
      const std::string uri = w.outside("encoding" + std::to_string(i) + ".txt");
      server.open(uri, c.before + "my_thing\n");
      // Right after "my_th": a miscounted cursor types "my_" or "my_thin" instead.
      const int character = (utf8 ? static_cast<int>(c.before.size()) : c.utf16_units) + 5;
      // For the first character the cursor is at 2 + 5 = 7 in UTF-16 and at 4 + 5 = 9 in UTF-8. A
      // prefix of my_ would bring in my_country_flag too, and my_thin would lose my_thorn.
      EXPECT_EQ(labels_of(complete(server, uri, 0, character)), (Labels{"my_thing", "my_thorn"}));
    }
  }
}

TEST(BuiltinCandidates, SortedByRankAndLabelWithANameOfTwoListsOnce) {
  const auto candidates = builtin_completion_candidates();
  // Compares rank first and label second, so a lower rank stands in front whatever its label is.
  EXPECT_TRUE(std::ranges::is_sorted(candidates, {}, [](const CompletionCandidate& c) {
    return std::pair<int, std::string_view>(c.rank, c.label);
  }));
  // holy_order is both a trigger and an effect.
  const auto holy = std::ranges::find(candidates, "holy_order", &CompletionCandidate::label);
  ASSERT_NE(holy, candidates.end());
  // Of the two entries the trigger's is kept, which shows in the detail.
  EXPECT_EQ(*holy, (CompletionCandidate{"holy_order", "holy_order", "builtin trigger", 3, 3}));
  EXPECT_EQ(std::ranges::count(candidates, "holy_order", &CompletionCandidate::label), 1);
}

TEST(FallbackCandidates, LabelsCompareWithoutCaseInAsciiOnly) {
  struct Case {
    std::string label;
    std::string prefix;
    bool starts;
  };
  // The second case has a prefix longer than its label. The accented literals are split in two
  // because a hex escape takes every hex digit that follows, and the c of clair is one.
  const std::vector<Case> cases = {
      {"Prov_Flag", "prov", true},
      {"prov", "prov_", false},
      {"\xC3\x89" "clair", "\xC3\xA9", false},  // É does not fold to é
      {"\xC3\xA9" "clair", "\xC3\xA9", true},
      {"anything", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(label_starts_with(c.label, c.prefix), c.starts) << c.label << " / " << c.prefix;
}

}  // namespace
}  // namespace kelm_lsp::completion_tests
