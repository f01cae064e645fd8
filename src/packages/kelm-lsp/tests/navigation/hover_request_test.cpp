// Hover through the server: the key's text and range in both encodings, positions past the
// text, an answer computed for a text that changed meanwhile, and a hover task that fails.
#include "navigation/navigation_session.h"

#include <gtest/gtest.h>

#include <cctype>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace kelm_lsp::hover_request_tests {
namespace {

using testing::Json;
using testing::NavigationOptions;
using testing::NavigationSession;

constexpr const char* kLoose = "mod/events/loose.txt";

// A range within one line whose end is exclusive: a nine-letter word at 27 ends at 36.
Json range(int line, int start, int end) {
  return {{"start", {{"line", line}, {"character", start}}}, {"end", {{"line", line}, {"character", end}}}};
}

// What the tests make of the hover task once it has computed: hold it until released, or fail it.
struct HoverTasks {
  // Guards the four flags, which the hook and the test use from different threads.
  std::mutex mutex;
  std::condition_variable changed;
  // `hold` is set by the test to stop the next hover, `held` by the hook once it has stopped,
  // `released` by the test to let it go on. The last two are not cleared, so one object serves for
  // one hold.
  bool hold = false;
  bool held = false;
  bool released = false;
  // Works once: the hook clears it before it throws, so the hover after that succeeds.
  bool fail = false;

  // The hook keeps a pointer to this object, so a test must declare it before the session, which
  // is then destroyed first. The wait has a deadline, so a test that gives up early doesn't block
  // the task for good, and it checks `released` first, so a release that came before the wait
  // isn't lost.
  HoverComputedHook hook() {
    return [this](std::string_view) {
      std::unique_lock lock(mutex);
      if (fail) {
        fail = false;
        throw std::runtime_error("the hover broke");
      }
      if (!hold) return;
      held = true;
      changed.notify_all();
      changed.wait_for(lock, testing::kDeadline, [&] { return released; });
      hold = false;
    };
  }
  // False means that no hover reached the hook within the deadline.
  bool wait_held() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, testing::kDeadline, [&] { return held; });
  }
  // Takes one of this object's own flags and changes it under the lock, so that a waiter sees the
  // new value when it wakes.
  void set(bool& flag) {
    std::lock_guard lock(mutex);
    flag = true;
    changed.notify_all();
  }
};

TEST(HoverRequest, KeyAfterNonAsciiText) {
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "utf-8" : "utf-16");
    NavigationSession session(NavigationOptions{.utf8 = utf8});
    session.open(kLoose);
    // The two encodings differ by 2 columns, 5 bytes less 3 units. The request asks 3 past the
    // start, inside the word, and the answer must still cover the word from its first character.
    const int start = utf8 ? 29 : 27;  // "Ærø" is 5 bytes, 3 UTF-16 units
    const Json answer = session.ask("textDocument/hover", kLoose, 3, start + 3);
    ASSERT_TRUE(answer.contains("result") && answer["result"].is_object()) << answer.dump();
    EXPECT_EQ(answer["result"]["contents"]["kind"], "markdown");
    EXPECT_EQ(answer["result"]["contents"]["value"],
              "scripted effect `my_effect`, defined in common/scripted_effects/my_effects.txt:1 (base game)");
    EXPECT_EQ(answer["result"]["range"], range(3, start, start + 9));
  }
}

// Where the rules have no text for a key, the hover tells what the workspace defines under the
// word, or nothing: never the rule's type or cardinality.
TEST(HoverRequest, WorkspaceTextsAndNoRuleJargon) {
  NavigationSession session;
  const char* files[] = {kLoose, "mod/events/my_events.txt", "mod/common/scripted_effects/modifier_effects.txt",
                         "mod/common/event_modifiers/my_modifiers.txt"};
  for (const char* file : files) session.open(file);
  // Gives the markdown of an answer, or the null itself where there is no hover; the sweep below
  // skips those because they aren't strings.
  const auto text_at = [&](const char* file, int line, int character) {
    const Json answer = session.ask("textDocument/hover", file, line, character);
    return answer["result"].is_object() ? answer["result"]["contents"]["value"] : answer.value("result", Json("no result"));
  };
  EXPECT_EQ(text_at(files[2], 2, 10),
            "event modifier `my_modifier`, defined in common/event_modifiers/my_modifiers.txt:1");
  EXPECT_EQ(text_at(files[2], 8, 36),
            "event modifier `my_modifier`, defined in common/event_modifiers/my_modifiers.txt:1");
  EXPECT_EQ(text_at(files[1], 15, 26), "event `my_events.2`, defined in events/my_events.txt:20");
  EXPECT_EQ(text_at(files[1], 6, 15), "scripted trigger `my_trigger`, defined in common/scripted_triggers/my_triggers.txt:1");
  EXPECT_EQ(text_at(files[1], 5, 9), Json(nullptr)) << "a value that names nothing the workspace defines";

  for (const char* file : files) {
    const std::string text = testing::slurp_text(file);
    int line = 0;
    int character = 0;
    for (std::size_t i = 0; i < text.size(); ++i, ++character) {
      if (text[i] == '\n') {
        ++line;
        character = -1;
        continue;
      }
      // Every word's first character.
      if (!std::isalpha(static_cast<unsigned char>(text[i])) || (i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1]))))
        continue;
      // An underscore also starts a new word here, so `my_effect` is asked at its `m` and again at
      // its `e`.
      const Json hover = text_at(file, line, character);
      if (!hover.is_string()) continue;
      const std::string markdown = hover;
      for (const char* jargon : {"Type: `", "Cardinality", "Value set", "Dynamic "})
        EXPECT_EQ(markdown.find(jargon), std::string::npos) << file << ":" << line << ":" << character << ": " << markdown;
    }
  }
}

TEST(HoverRequest, NullAnswers) {
  NavigationSession session;
  session.open(kLoose);
  const struct {
    const char* name;
    std::string file;
    int line;
    int character;
  } cases[] = {
      {"a line past the text", kLoose, 99, 0},
      {"a character past its line", kLoose, 3, 200},
      {"a document that is not open", "mod/events/my_events.txt", 3, 7},
      {"a document that is not a file", "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json answer;
    // An empty file name marks the document without a path; its URI is written out, since `ask`
    // takes a fixture path.
    if (c.file.empty()) {
      session.client().request(900, "textDocument/hover",
                               {{"textDocument", {{"uri", "untitled:1"}}}, {"position", {{"line", 0}, {"character", 0}}}});
      answer = session.client().wait_for_response(900).value_or(Json());
    } else {
      answer = session.ask("textDocument/hover", c.file, c.line, c.character);
    }
    // An error answer has no `result` and would show as "no result", so it can't pass for null.
    EXPECT_EQ(answer.value("result", Json("no result")), Json(nullptr)) << answer.dump();
  }
}

TEST(HoverRequest, TextChangedWhileComputingAnswersNull) {
  HoverTasks tasks;
  NavigationSession session(NavigationOptions{.hover_computed = tasks.hook()});
  session.open(kLoose);
  // Set after the document is open and before the request, so that this hover is the one held.
  tasks.set(tasks.hold);
  const std::string uri = NavigationSession::uri(kLoose);
  // Sent without waiting for the answer, which can't come until the hook is released.
  session.client().request(500, "textDocument/hover",
                           {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 3}, {"character", 30}}}});
  ASSERT_TRUE(tasks.wait_held());
  session.client().notify("textDocument/didChange",
                          {{"textDocument", {{"uri", uri}, {"version", 2}}},
                           {"contentChanges", {{{"text", testing::slurp_text(kLoose) + "\n"}}}}});
  // The diagnostics for version 2 show that the server has taken in the new text. Releasing the
  // hover before that could let it answer for the old one.
  ASSERT_TRUE(session.wait_publication(kLoose, 2));
  tasks.set(tasks.released);
  const auto answer = session.client().wait_for_response(500);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value("result", Json("no result")), Json(nullptr)) << answer->dump();
  // The same request on the new text is answered.
  EXPECT_TRUE(session.ask("textDocument/hover", kLoose, 3, 30)["result"].is_object());
}

TEST(HoverRequest, FailedTaskIsAnInternalErrorAndTheServerGoesOn) {
  HoverTasks tasks;
  NavigationSession session(NavigationOptions{.hover_computed = tasks.hook()});
  session.open(kLoose);
  tasks.set(tasks.fail);
  const Json failed = session.ask("textDocument/hover", kLoose, 3, 30);
  // The client gets the general JSON-RPC internal error; the text of the exception is not passed
  // on.
  EXPECT_EQ(failed["error"], (Json{{"code", -32603}, {"message", "Internal error"}})) << failed.dump();
  EXPECT_TRUE(session.ask("textDocument/hover", kLoose, 3, 30)["result"].is_object());
}

}  // namespace
}  // namespace kelm_lsp::hover_request_tests
