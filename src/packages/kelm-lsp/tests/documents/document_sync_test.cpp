// The open documents through the in-process server: what each notification does to the text,
// which publications follow, and that a publication of an outdated text never reaches the editor.
#include "kelm_lsp/server/serve.h"
#include "server/server_fixture.h"
#include "kelm_lsp/uri/file_uri.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kelm_lsp::document_sync_tests {
namespace {

using testing::Json;

constexpr const char* kUri = "file:///w/mod/events/x.txt";
constexpr const char* kSentinelUri = "file:///w/sentinel.txt";
// The recorder keeps texts without their URIs, and `without` drops the sentinel's by value, so no
// test document may ever have exactly this text.
constexpr const char* kSentinelText = "sentinel = 1\n";

Json open(const std::string& uri, int version, const std::string& text) {
  return testing::notification("textDocument/didOpen",
                               {{"textDocument", {{"uri", uri}, {"languageId", "paradox"}, {"version", version}, {"text", text}}}});
}
// `changes` has to be a JSON array. An empty one is valid and still carries the version, which the
// tests use to get the stored text published again without editing it.
Json change(const std::string& uri, int version, Json changes) {
  return testing::notification("textDocument/didChange",
                               {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", std::move(changes)}});
}
Json whole(const std::string& text) { return {{"text", text}}; }
// Lines and characters count from 0 and the end is exclusive, so equal ends insert: `ranged(1, 0,
// 1, 0, s)` puts `s` at the start of the second line.
Json ranged(int l1, int c1, int l2, int c2, const std::string& text) {
  return {{"range", {{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}}},
          {"text", text}};
}
// Without a text the key is left out altogether rather than sent as null.
Json save(const std::string& uri, std::optional<std::string> text) {
  Json params = {{"textDocument", {{"uri", uri}}}};
  if (text) params["text"] = *text;
  return testing::notification("textDocument/didSave", std::move(params));
}
Json close(const std::string& uri) {
  return testing::notification("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
}

// Responses have no method, so `value` falls back to "" and the `&&` stops before `params` is
// looked up; indexing a const object with an absent key is undefined.
bool is_publication(const Json& m, const std::string& uri) {
  return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri;
}

// The texts the server computed diagnostics for, in the order computed; a text can be held
// in the computation until released.
struct ComputedTexts {
  // Guards all the fields below, because the hook runs on a server thread while the test reads and
  // sets them from its own.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> texts;
  // Set this under the mutex before sending the document that has the text; while it is empty no
  // computation is held.
  std::optional<std::string> hold;
  // The three flags form a handshake: the hook sets `held`, the test answers with `released`, and
  // the hook confirms with `returned`. None is reset, so a recorder can stage one hold.
  bool held = false;
  bool released = false;
  bool returned = false;

  DiagnosticsComputedHook hook() {
    // The lambda keeps a pointer to this object, so the recorder must stay in place and outlive
    // the server that calls it.
    return [this](std::string_view text) {
      std::unique_lock lock(mutex);
      texts.emplace_back(text);
      if (hold && text == *hold) {
        held = true;
        changed.notify_all();
        // Waiting gives up the mutex, so computations of other texts can still record themselves
        // meanwhile. The deadline lets the server thread go on even if a failed test never
        // releases it.
        changed.wait_for(lock, testing::kDeadline, [&] { return released; });
        returned = true;
      }
      changed.notify_all();
    };
  }
  // Order and repetitions are kept: a text computed twice appears twice, which is how the tests
  // count recomputations of an unchanged text.
  std::vector<std::string> without(std::string_view text) {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const std::string& t : texts)
      if (t != text) out.push_back(t);
    return out;
  }
};

// An initialized in-process server without scan targets or workspace build.
struct Session {
  // Member order matters: the environment is isolated before the server starts, and `computed` is
  // built before `options()` takes its hook and destroyed only after the server that calls it.
  testing::IsolatedEnvironment isolated;
  ComputedTexts computed;
  testing::InProcessServer server;

  explicit Session(PositionEncoding encoding = PositionEncoding::Utf16) : server(options()) {
    Json params = testing::initialize_params();
    if (encoding == PositionEncoding::Utf8) params["capabilities"] = {{"general", {{"positionEncodings", {"utf-8"}}}}};
    client().request(1, "initialize", params);
    // A fatal ASSERT cannot be used in a constructor, so a failed handshake is recorded here and
    // the test body still runs.
    EXPECT_TRUE(client().wait_for_response(1).has_value());
  }
  ServeOptions options() {
    ServeOptions o;
    o.diagnostics_computed = computed.hook();
    return o;
  }
  testing::ScriptedClient& client() { return server.client(); }

  // Gathers the list anew from the client's messages on each call and returns the `params` objects
  // alone, in message order.
  std::vector<Json> publications(const std::string& uri) {
    std::vector<Json> out;
    for (const Json& m : client().messages())
      if (is_publication(m, uri)) out.push_back(m["params"]);
    return out;
  }
  // Waits for the publication number `count` (from 1) of `uri`.
  std::optional<Json> wait_publication(const std::string& uri, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + testing::kDeadline;
    do {
      // Returns exactly the publication asked for, even if later ones have arrived, wrapped under
      // `params` so that callers read it like a whole message. `count` must be at least 1, since
      // the index is `count - 1`.
      if (auto seen = publications(uri); seen.size() >= count) return Json{{"params", seen[count - 1]}};
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }
  // Everything sent before has been handled once the sentinel's publication is out: the
  // notifications run in order, and those that publish nothing start no task.
  void settle() {
    // Works once per session: a second call would find the first sentinel publication and return
    // at once. A failed ASSERT leaves only this helper, not the calling test.
    client().send(open(kSentinelUri, 1, kSentinelText));
    ASSERT_TRUE(wait_publication(kSentinelUri, 1).has_value());
  }
};

TEST(DocumentSync, NotificationsChangeTheTextAndPublish) {
  struct Step {
    Json message;
    // A step without a version is not waited for; its silence shows in the complete list compared
    // at the end of the case.
    std::optional<int> publishes;  // the version published, when one is
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> computed;  // texts diagnostics were computed for
  };
  const std::string a = "a = 1\n";
  const std::string b = "b = 2\n";
  const std::vector<Case> cases = {
      {"opening publishes once, before any snapshot", {{open(kUri, 1, a), 1}}, {a}},
      {"two changes in one notification apply in order",
       {{open(kUri, 1, a), 1}, {change(kUri, 2, {ranged(1, 0, 1, 0, "b = 2\n"), ranged(1, 4, 1, 5, "3")}), 2}},
       {a, "a = 1\nb = 3\n"}},
      {"the same version again republishes the current text",
       {{open(kUri, 5, a), 5}, {change(kUri, 5, {whole(b)}), 5}, {change(kUri, 4, {whole(b)}), 5}},
       {a, a, a}},
      {"a range ending before its start loses the text until a whole text comes",
       {{open(kUri, 1, a), 1},
        {change(kUri, 2, {ranged(0, 4, 0, 2, "z")}), std::nullopt},
        {change(kUri, 3, {ranged(0, 0, 0, 0, "q")}), std::nullopt},
        {change(kUri, 4, {whole(b)}), 4}},
       {a, b}},
      {"a range past the text loses it too",
       {{open(kUri, 1, a), 1}, {change(kUri, 2, {ranged(0, 9, 0, 9, "z")}), std::nullopt}, {change(kUri, 3, {whole(b), ranged(0, 0, 0, 1, "c")}), 3}},
       {a, "c = 2\n"}},
      {"a malformed change changes nothing, its version included",
       {{open(kUri, 1, a), 1}, {change(kUri, 2, {whole(b), {{"range", nullptr}}}), std::nullopt}, {change(kUri, 2, {whole(b)}), 2}},
       {a, b}},
      {"a URI never opened changes nothing", {{change(kUri, 2, {whole(a)}), std::nullopt}}, {}},
      {"a save with a text replaces the stored text",
       {{open(kUri, 1, a), 1}, {save(kUri, b), std::nullopt}, {change(kUri, 1, Json::array()), 1}},
       {a, b}},
      {"closing publishes nothing, and later changes are ignored",
       {{open(kUri, 1, a), 1}, {close(kUri), std::nullopt}, {change(kUri, 2, {whole(b)}), std::nullopt}},
       {a}},
      {"a second open replaces text and version", {{open(kUri, 7, a), 7}, {open(kUri, 2, b), 2}, {change(kUri, 3, Json::array()), 3}}, {a, b, b}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, as they share one URI and would otherwise inherit its text,
    // version and publications.
    Session session;
    std::vector<int> expected;
    for (const Step& step : c.steps) {
      session.client().send(step.message);
      if (!step.publishes) continue;
      expected.push_back(*step.publishes);
      // The number of versions expected so far is also the number of the publication to wait for.
      // Waiting before the next step keeps a later edit from outdating this run, which would make
      // the counts depend on timing.
      const auto published = session.wait_publication(kUri, expected.size());
      ASSERT_TRUE(published.has_value());
      EXPECT_EQ((*published)["params"]["version"], *step.publishes);
    }
    // Comes before the final comparison so that a surplus publication from a step expected to be
    // silent has had its chance to arrive.
    session.settle();
    std::vector<int> versions;
    for (const Json& p : session.publications(kUri)) versions.push_back(p["version"].get<int>());
    EXPECT_EQ(versions, expected);
    EXPECT_EQ(session.computed.without(kSentinelText), c.computed);
  }
}

TEST(DocumentSync, PublicationsCarryTheParseDiagnosticsOfTheText) {
  Session session;
  session.client().send(open(kUri, 1, "a = { b = 1 }\n}\n"));
  const auto published = session.wait_publication(kUri, 1);
  ASSERT_TRUE(published.has_value());
  const Json& diagnostics = (*published)["params"]["diagnostics"];
  ASSERT_EQ(diagnostics.size(), 1u) << diagnostics.dump();
  EXPECT_EQ(diagnostics[0]["code"], "unmatched_closing_brace");
  EXPECT_EQ(diagnostics[0]["source"], "kelm");
  EXPECT_EQ(diagnostics[0]["range"]["start"], Json::parse(R"({"line":1,"character":0})"));
  // A URI that is no local file publishes nothing.
  session.client().send(open("untitled:Untitled-1", 1, "}"));
  session.settle();
  EXPECT_TRUE(session.publications("untitled:Untitled-1").empty());
  // The one text left is that of the file; the untitled document was not even computed, so it is
  // not merely its publication that is missing.
  EXPECT_EQ(session.computed.without(kSentinelText).size(), 1u);
}

TEST(DocumentSync, AnEditDuringTheComputationSilencesTheEarlierRun) {
  Session session;
  {
    // The hold has to be in place before the open is sent, or the computation could pass the hook
    // unheld.
    std::lock_guard lock(session.computed.mutex);
    session.computed.hold = "first = 1\n";
  }
  session.client().send(open(kUri, 1, "first = 1\n"));
  {
    std::unique_lock lock(session.computed.mutex);
    // Makes sure the first computation is really under way, so the change below arrives in the
    // middle of it.
    ASSERT_TRUE(session.computed.changed.wait_for(lock, testing::kDeadline, [&] { return session.computed.held; }));
  }
  session.client().send(change(kUri, 2, {whole("second = 1\n")}));
  // The first publication seen is already version 2: the run for the new text finishes while the
  // old one is still blocked in its hook.
  const auto second = session.wait_publication(kUri, 1);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ((*second)["params"]["version"], 2);
  {
    std::unique_lock lock(session.computed.mutex);
    session.computed.released = true;
    session.computed.changed.notify_all();
    // The wait releases the mutex, which the hook needs in order to wake up, see `released` and
    // set `returned`.
    ASSERT_TRUE(session.computed.changed.wait_for(lock, testing::kDeadline, [&] { return session.computed.returned; }));
  }
  // The held run checks the document right after its hook returns.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The sentinel alone would not do, because its run can overtake the held one, as the second edit
  // did.
  session.settle();
  // Version 2 is the one publication; a late one from the held run would make two.
  EXPECT_EQ(session.publications(kUri).size(), 1u);
}

// The position of a byte offset, counted here independently of the server's conversion.
Json position_of(const std::string& text, std::size_t offset, PositionEncoding encoding) {
  int line = 0;
  int character = 0;
  for (std::size_t i = 0; i < offset;) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++line;
      character = 0;
      ++i;
      continue;
    }
    // The lead byte gives the length of the sequence, so the text must be valid UTF-8 and `offset`
    // must lie on a character boundary.
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    // UTF-8 positions count bytes; UTF-16 positions count code units, two for a four-byte
    // character and one for shorter ones. In the burst test's first line the closing quote is at
    // byte 18, which is character 18 in UTF-8 but 14 in UTF-16.
    character += encoding == PositionEncoding::Utf8 ? static_cast<int>(length) : (length == 4 ? 2 : 1);
    i += length;
  }
  return {{"line", line}, {"character", character}};
}

// Offsets that start a character.
std::vector<std::size_t> boundaries(const std::string& text) {
  // Continuation bytes have the form 10xxxxxx and are skipped. The end of the text counts as a
  // boundary, so edits can append and the list is never empty, even for an empty text.
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out.push_back(i);
  return out;
}

TEST(DocumentSync, BurstOfIncrementalEditsOverNonAsciiText) {
  // Characters of one to four bytes, and a newline that moves all later lines, so a wrong unit or
  // line count soon corrupts the text.
  const std::vector<std::string> pieces = {"é", "😀", "x", "\n", "ü = 1", "名", " "};
  for (const PositionEncoding encoding : {PositionEncoding::Utf16, PositionEncoding::Utf8}) {
    SCOPED_TRACE(encoding == PositionEncoding::Utf8 ? "utf-8" : "utf-16");
    Session session(encoding);
    std::string text = "name = \"Ærø 😀\"\nb = { c = 名 }\n";
    session.client().send(open(kUri, 1, text));
    // The fixed seed repeats the same edits in every run. As they are chosen by byte offset, both
    // encodings also go through the same texts and differ only in the positions sent.
    std::mt19937 random(7);
    constexpr int kEdits = 150;
    for (int version = 2; version <= kEdits + 1; ++version) {
      const auto places = boundaries(text);
      std::size_t start = places[random() % places.size()];
      std::size_t end = places[random() % places.size()];
      if (start > end) std::swap(start, end);
      // The limit is in bytes; a longer span turns into an insertion at `start`.
      if (end - start > 6) end = start;  // mostly insertions and short replacements
      const std::string replacement = pieces[random() % pieces.size()];
      // Both positions refer to the text before the edit, so they must be computed before
      // `text.replace` below.
      const Json edit = {{"range", {{"start", position_of(text, start, encoding)}, {"end", position_of(text, end, encoding)}}},
                         {"text", replacement}};
      text.replace(start, end - start, replacement);
      // Nothing is awaited between edits, so runs may be outdated and publish nothing; only the
      // last version, 151, is sure to come out.
      session.client().send(change(kUri, version, Json::array({edit})));
    }
    const auto last = session.client().wait_for(
        [](const Json& m) { return is_publication(m, kUri) && m["params"]["version"] == kEdits + 1; });
    ASSERT_TRUE(last.has_value());
    session.settle();
    const auto computed = session.computed.without(kSentinelText);
    // One wrongly applied edit would carry through to the end, so finding the final text among the
    // computed ones checks the whole burst.
    EXPECT_NE(std::find(computed.begin(), computed.end(), text), computed.end()) << text;
    // Checked after settling: no older version may follow the last one.
    EXPECT_EQ(session.publications(kUri).back()["version"], kEdits + 1);
  }
}

}  // namespace
}  // namespace kelm_lsp::document_sync_tests
