/*
 * Checks the review that finds script calls and parameter defaults through which a changed culture
 * name reaches a culture field. The review's tests build an inventory from a few in-memory files,
 * run it with a set of changed cultures and optional decisions, and compare its messages, held
 * paths and questions. The expected messages are put together from `kNote` and `entry`, so a
 * change of wording in the review has to be repeated there. The last two tests work below the
 * review, on collecting calls from a tree and on recognising callable files and parameter tokens.
 */
#include "kelm/merge/transform/culture/parameters/culture_parameter_review.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "kelm/game/eu4/script/build_semantic_index.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/merge/transform/culture/parameters/callable_calls.h"

namespace kelm::merge::transform::culture::parameters {
namespace {

using ::testing::ElementsAreArray;
using game::eu4::script::ParsedScriptFile;
using kelm::input::resolve::InputInventory;
using kelm::input::resolve::InventoryContributor;

const std::string kNote = "; review parameter substitution before accepting the transformation";

// The end of a note: the kelm.toml entry that decides the call (or the default), ready to paste.
std::string entry(const std::string& parameter, const std::string& value, const std::string& callee,
                  const std::string& file = "events/e.txt", const std::string& what = "call") {
  // Written out in full because the message is compared character by character. The mod is fixed
  // to `m` and follow_rename to true, so it fits cases whose noted file belongs to `m`. `what` is
  // `call` or `default`, depending on whether an argument or a token's default brings the culture
  // in.
  return "; to decide, answer the question in the conflict dialog (or with `--cli-prompt`), or add to kelm.toml "
         "(`follow_rename = true` gives the " +
         what + " the culture's new name, `false` keeps `" + value +
         "`):\n[[cultures.parameters]]\nmod = \"m\"\nfile = \"" + file + "\"\ncallee = \"" + callee +
         "\"\nparameter = \"" + parameter + "\"\nvalue = \"" + value + "\"\nfollow_rename = true\n";
}

ParsedScriptFile parsed(const std::string& mod, const std::string& path, const std::string& text) {
  return ParsedScriptFile::make(mod, std::nullopt, game::eu4::script::parser::parse_clausewitz_content(path, text),
                                false, text);
}

// The run's inputs over a few mod files: a store whose trees are parsed when first fetched (and
// counted), the inventory's documents and each mod's semantic index.
struct ReviewInputs {
  // Ordered by mod and then path, so files go into the inventory in that order whatever order a
  // test lists them in, and `common/...` comes before `events/...`. A second text for the same mod
  // and path replaces the first.
  std::map<std::pair<std::string, std::string>, std::string> texts;  // (mod, path) -> text
  std::shared_ptr<int> fetched = std::make_shared<int>(0);
  InputInventory inventory;

  explicit ReviewInputs(const std::vector<std::tuple<std::string, std::string, std::string>>& files) {
    for (const auto& [mod, path, text] : files) texts[{mod, path}] = text;
    // The store's callback captures copies of the counter pointer and of the texts rather than
    // `this`, so it stays valid when the struct is moved or copied; a copy would share the count.
    const auto counter = fetched;
    const auto sources = texts;
    inventory.semantic_snapshot_inputs = check::runtime::VerifiedAstStore(
        [counter, sources](const check::runtime::SnapshotBoundScript& script) -> check::runtime::AstResult {
          ++*counter;
          const std::string& text = sources.at({script.mod_id, script.game_path});
          return std::make_shared<const ParsedScriptFile>(parsed(script.mod_id, script.game_path, text));
        });
    std::map<std::string, std::vector<ParsedScriptFile>> by_mod;
    for (const auto& [key, text] : texts) {
      const auto& [mod, path] = key;
      auto bound = std::make_unique<check::runtime::SnapshotBoundScript>();
      bound->mod_id = mod;
      bound->game_path = path;
      bound->recorded_location = std::filesystem::path("/mods") / mod / path;
      bound->expected_parse_ok = true;
      EXPECT_TRUE(inventory.semantic_snapshot_inputs.insert_snapshot_bound(std::move(bound)));
      inventory.documents[path].push_back(
          InventoryContributor{mod, std::filesystem::path("/mods") / mod, path, std::nullopt, 1, false, false, true});
      // Parsed apart from the store, for the semantic index. This parse does not go through the
      // callback, so it leaves `fetched` alone and the count covers the trees taken from the
      // store.
      by_mod[mod].push_back(parsed(mod, path, text));
    }
    for (auto& [mod, files] : by_mod) {
      kelm::input::mod_snapshot::ModSemanticSnapshot snapshot;
      snapshot.semantic_index = game::eu4::script::build_semantic_index(files);
      inventory.mod_snapshots.push_back(std::move(snapshot));
    }
    inventory.mod_snapshots.push_back(std::nullopt);  // a mod without root
  }
};

TEST(CultureParameterReview, EdgeCases) {
  const std::string effects = "common/scripted_effects/x.txt";
  const std::string triggers = "common/scripted_triggers/t.txt";
  const std::string event = "events/e.txt";
  const struct {
    const char* name;
    std::vector<std::tuple<std::string, std::string, std::string>> files;
    std::vector<std::string> messages;
    // Held files, compared in order. The callable's own file is held along with the file that
    // calls it, as in the first row; is_norse has no caller, so its file stands alone.
    std::vector<std::string> paths;
  } cases[] = {
      {"a changed culture handed to a culture parameter",
       {{"m", effects, "set_people = { change_culture = $culture$ }\n"},
        {"m", event, "country_event = {\n\tid = e.1\n\timmediate = {\n\t\tset_people = { culture = norse }\n\t}\n}\n"}},
       {"m:events/e.txt:4:3: parameter `culture = norse` reaches a culture field through `set_people`" + kNote +
        entry("culture", "norse", "set_people")},
       {effects, event}},
      {"the same call twice in a file: one entry decides both, and the project file takes it once",
       {{"m", effects, "set_people = { change_culture = $culture$ }\n"},
        {"m", event,
         "country_event = {\n\tid = e.1\n\timmediate = {\n\t\tset_people = { culture = norse }\n\t\tset_people = { "
         "culture = norse }\n\t}\n}\n"}},
       {"m:events/e.txt:4:3: parameter `culture = norse` reaches a culture field through `set_people`" + kNote +
            entry("culture", "norse", "set_people"),
        "m:events/e.txt:5:3: parameter `culture = norse` reaches a culture field through `set_people`" + kNote +
            "; decided with the entry given for m:events/e.txt:4:3"},
       {effects, event}},
      {"a parameter defaulting to a changed culture",
       {{"m", triggers, "is_norse = { culture = $c|norse$ }\n"}},
       {"script `is_norse` has a culture parameter default referring to a changed culture" + kNote +
        entry("c", "norse", "is_norse", triggers, "default")},
       {triggers}},
      {"a parameter forwarded through an outer effect",
       {{"m", effects, "inner = { change_culture = $who$ }\nouter = { inner = { who = $who$ } }\n"},
        {"m", event, "country_event = {\n\tid = e.1\n\timmediate = {\n\t\touter = { who = norse }\n\t}\n}\n"}},
       {"m:events/e.txt:4:3: parameter `who = norse` reaches a culture field through `outer`" + kNote +
        entry("who", "norse", "outer")},
       {effects, event}},
      {"a hyphenated token is no parameter",
       {{"m", effects, "set_people = { change_culture = $cul-ture$ }\n"},
        {"m", event, "country_event = {\n\tid = e.1\n\timmediate = {\n\t\tset_people = { cul-ture = norse }\n\t}\n}\n"}},
       {},
       {}},
      {"a scalar call of a changed callable",
       {{"m", effects, "my_effect = { change_culture = $c|norse$ }\n"},
        {"m", event, "country_event = {\n\tid = e.1\n\timmediate = {\n\t\tmy_effect = yes\n\t}\n}\n"}},
       {"script `my_effect` has a culture parameter default referring to a changed culture" + kNote +
        entry("c", "norse", "my_effect", effects, "default")},
       {effects, event}},
      {"a call whose argument defaults to a changed culture",
       {{"m", effects, "inner = { change_culture = $who$ }\nouter = { inner = { who = $w|norse$ } }\n"}},
       {"m:common/scripted_effects/x.txt:2:11: parameter `who = $w|norse$` reaches a culture field through `inner`" +
        kNote + entry("who", "norse", "inner", effects)},
       {effects}},
      {"a culture that did not change",
       {{"m", effects, "set_people = { change_culture = $culture$ }\n"},
        {"m", event, "country_event = {\n\tid = e.1\n\timmediate = {\n\t\tset_people = { culture = danish }\n\t}\n}\n"}},
       {},
       {}},
  };
  // In the forwarding row inner's call passes `$who$` on, which holds no culture yet, so the note
  // falls on the call of outer, where norse is given. With `$w|norse$` the argument itself holds
  // the culture and the inner call is noted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReviewInputs inputs(c.files);
    // danish is left out of the changed cultures, so the last row's call reaches a culture field
    // and still gives no note.
    const auto review = review_culture_parameters(inputs.inventory, {"norse", "swedish"});
    ASSERT_TRUE(review) << review.error();
    EXPECT_THAT(review->messages, ElementsAreArray(c.messages));
    std::vector<std::string> paths;
    for (const auto& path : review->paths) paths.emplace_back(path.as_str());
    EXPECT_THAT(paths, ElementsAreArray(c.paths));
  }
}

// A call the project file decides, either way, is neither noted nor holds its files; a decision
// naming another mod, file, parameter or value leaves the call open.
TEST(CultureParameterReview, ADecidedCallIsNeitherNotedNorHeld) {
  const std::string effects = "common/scripted_effects/x.txt";
  const std::string event = "events/e.txt";
  ReviewInputs inputs(
      {{"m", effects, "set_people = { change_culture = $culture$ }\n"},
       {"m", event, "country_event = {\n\tid = e.1\n\timmediate = {\n\t\tset_people = { culture = norse }\n\t}\n}\n"}});
  using Decision = project::cultures::CultureParameterDecision;
  // The fields are mod, file, callee, parameter, value and follow_rename, as in the toml entry.
  // The other rows change one of them at a time, and only follow_rename can change without leaving
  // the call open.
  const Decision follows{"m", event, "set_people", "culture", "norse", true};
  const struct {
    Decision decision;
    bool decided;
  } cases[] = {
      {follows, true},
      {{"m", event, "set_people", "culture", "norse", false}, true},
      {{"n", event, "set_people", "culture", "norse", true}, false},
      {{"m", "events/f.txt", "set_people", "culture", "norse", true}, false},
      {{"m", event, "set_people", "who", "norse", true}, false},
      {{"m", event, "set_people", "culture", "swedish", true}, false},
      {{"m", event, "set_others", "culture", "norse", true}, false},
  };
  for (const auto& c : cases) {
    const auto review = review_culture_parameters(inputs.inventory, {"norse"}, std::span(&c.decision, 1));
    ASSERT_TRUE(review) << review.error();
    EXPECT_EQ(review->messages.empty(), c.decided) << c.decision.mod << " " << c.decision.file << " "
                                                    << c.decision.parameter << " " << c.decision.value;
    EXPECT_EQ(review->paths.empty(), c.decided);
  }
}

// A token default the project file decides, either way, holds neither the callable's file nor
// its callers'; a decision of another parameter or file leaves it open.
TEST(CultureParameterReview, ADecidedDefaultIsNeitherNotedNorHeld) {
  const std::string effects = "common/scripted_effects/x.txt";
  const std::string event = "events/e.txt";
  ReviewInputs inputs({{"m", effects, "my_effect = { change_culture = $c|norse$ }\n"},
                       {"m", event, "country_event = {\n\tid = e.1\n\timmediate = {\n\t\tmy_effect = yes\n\t}\n}\n"}});
  using Decision = project::cultures::CultureParameterDecision;
  const struct {
    // For a default, the file is the one that defines the callable. The last row names the calling
    // event instead, and the default stays open.
    Decision decision;
    bool decided;
  } cases[] = {
      {{"m", effects, "my_effect", "c", "norse", true}, true},
      {{"m", effects, "my_effect", "c", "norse", false}, true},
      {{"m", effects, "my_effect", "d", "norse", true}, false},
      {{"m", event, "my_effect", "c", "norse", true}, false},
  };
  for (const auto& c : cases) {
    const auto review = review_culture_parameters(inputs.inventory, {"norse"}, std::span(&c.decision, 1));
    ASSERT_TRUE(review) << review.error();
    EXPECT_EQ(review->messages.empty(), c.decided) << c.decision.file << " " << c.decision.parameter;
    EXPECT_EQ(review->paths.empty(), c.decided);
    // Questions have to go with the notes; one left over would ask about something already
    // decided.
    EXPECT_EQ(review->questions.empty(), c.decided);
  }
}

TEST(CultureParameterReview, NoChangedCultureFetchesNoTree) {
  ReviewInputs inputs({{"m", "common/scripted_effects/x.txt", "set_people = { change_culture = $culture$ }\n"}});
  // Checked before the run with norse, since the count is never reset: 0 here shows that an empty
  // set ends the review before a tree is fetched, and 1 below then belongs to the second run
  // alone.
  EXPECT_EQ(review_culture_parameters(inputs.inventory, {}).value(), CultureParameterReview{});
  EXPECT_EQ(*inputs.fetched, 0);
  EXPECT_TRUE(review_culture_parameters(inputs.inventory, {"norse"}));
  EXPECT_EQ(*inputs.fetched, 1);
}

TEST(CultureParameterReview, ATreeThatCannotBeHadEndsTheReview) {
  ReviewInputs inputs({});
  // Put into the documents by hand, with no matching entry in the store. The review returns an
  // error for the whole run instead of leaving the file out, where a call could go unnoticed.
  inputs.inventory.documents["common/scripted_effects/x.txt"].push_back(
      InventoryContributor{"m", "/mods/m", "common/scripted_effects/x.txt", std::nullopt, 1, false, false, true});
  EXPECT_EQ(review_culture_parameters(inputs.inventory, {"norse"}).error(),
            "no semantic-snapshot input for m:common/scripted_effects/x.txt");
}

TEST(CallableCalls, WithoutSchemaContextBothKindsAreCalledEffectFirst) {
  const auto file =
      game::eu4::script::parser::parse_clausewitz_content("nowhere/x.txt", "both = { c = norse d = { } }\n").first;
  // The same name stands for both kinds, with no schema context to choose between them, so one
  // statement gives two calls with the same place and arguments.
  const CallableTable callables{{"both", CallableKind::ScriptedEffect}, {"both", CallableKind::ScriptedTrigger}};
  std::vector<std::string> chain;
  std::vector<CallableCall> calls;
  collect_callable_calls(file.statements, *model::game_path::GamePath::parse("nowhere/x.txt"), "m", std::nullopt,
                         chain, callables, calls);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, CallableKind::ScriptedEffect);
  EXPECT_EQ(calls[1].kind, CallableKind::ScriptedTrigger);
  for (const auto& call : calls) {
    EXPECT_EQ(call.callee, "both");
    EXPECT_EQ(call.location, "m:nowhere/x.txt:1:1");
    // `d = { }` is a block and is dropped; the scalar `c = norse` is the one argument kept.
    EXPECT_EQ(call.arguments, (std::vector<std::pair<std::string, std::string>>{{"c", "norse"}}));
  }
}

TEST(CallableKinds, DocumentsAndTokens) {
  const auto kind = [](std::string_view path) { return callable_kind(*model::game_path::GamePath::parse(path)); };
  EXPECT_EQ(kind("common/scripted_effects/x.txt"), CallableKind::ScriptedEffect);
  // Files in deeper directories count, and the extension is matched without regard to case. By
  // contrast, `scripted_effects.txt` below is a file and not the directory, so it has no kind.
  EXPECT_EQ(kind("common/scripted_triggers/a/x.TXT"), CallableKind::ScriptedTrigger);
  EXPECT_EQ(kind("common/scripted_effects/x.yml"), std::nullopt);
  EXPECT_EQ(kind("common/scripted_effects.txt"), std::nullopt);
  EXPECT_EQ(kind("events/x.txt"), std::nullopt);

  // Writes a token as `name` or `name|default`, so the expected lists show whether a default was
  // found.
  const auto names = [](std::string_view text) {
    std::vector<std::string> out;
    for (const auto& token : parameter_tokens(text))
      out.push_back(std::string(token.name) + (token.default_text ? "|" + std::string(*token.default_text) : ""));
    return out;
  };
  EXPECT_THAT(names("$a$"), ElementsAreArray({"a"}));
  EXPECT_THAT(names("x_$a|norse$_$b$"), ElementsAreArray({"a|norse", "b"}));
  // The second `$` closes a, which leaves `b` as plain text; the third opens c. Taking each `$` as
  // an opening one would give b as a token.
  EXPECT_THAT(names("$a$b$c"), ElementsAreArray({"a", "c"}));  // an unclosed last token counts
  // A hyphen is not allowed in a name, and a name may not be empty even when a default follows.
  EXPECT_THAT(names("$a-b$ $|x$ plain"), ElementsAreArray<std::string>({}));
}

}  // namespace
}  // namespace kelm::merge::transform::culture::parameters
