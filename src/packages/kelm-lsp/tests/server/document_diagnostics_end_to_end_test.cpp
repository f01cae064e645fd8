// The built `kelm lsp` as an editor meets it: a game and a mod that share events/x.txt, a rule
// fixture, and the diagnostics published while a file is opened, edited and fixed.
#include "server/server_fixture.h"
#include "kelm_lsp/uri/file_uri.h"

#include <gtest/gtest.h>

#include "testing/build_paths.h"

#include <string>
#include <vector>

namespace kelm_lsp::document_diagnostics_end_to_end_tests {
namespace {

using testing::Json;

// One parse error (the stray brace) and one V001 (the unknown key).
constexpr const char* kShared = "a = { name = x unknown = 1 }\n}\n";

// The four files are written before a server exists, and start() then runs one process over the
// game and mod folders and returns once `initialize` is answered. A test sends a document with
// open() and reads the result with published_codes(), matched by uri and version. `initialized` is
// not sent by start().
struct Workspace {
  kelm::testing::TempDir dir;
  Workspace() {
    dir.write("game/events/x.txt", kShared);
    dir.write("mod/events/x.txt", kShared);
    // The unknown key stands twice in the mod copy and once in the game copy written next. Hiding
    // game findings therefore has to work by count: 2 in the mod less 1 in the game leaves one
    // V001, where dropping every finding of an equal kind would leave none.
    dir.write("mod/events/twice.txt", "a = { name = x unknown = 1 }\nb = { name = y unknown = 1 }\n");
    dir.write("game/events/twice.txt", "a = { name = x unknown = 1 }\n");
  }
  std::string uri(const std::string& relative) const { return file_path_to_uri(dir / relative); }

  // A server over the two targets; `show` is the showGameDiagnostics option.
  std::unique_ptr<testing::ServerProcess> start(bool show, bool utf8 = false) const {
    const Json targets = Json::array({{{"path", (dir / "game").string()}, {"role", "game"}},
                                      {{"path", (dir / "mod").string()}, {"role", "mod"}}});
    auto server = std::make_unique<testing::ServerProcess>(
        std::vector<std::string>{"lsp"},
        std::vector<std::string>{"KELM_CONFIG_DIR=" + (dir / "config").string(),
                                 "KELM_CACHE_ROOT=" + (dir / "cache").string(), "KELM_LSP_PROJECT_MANIFEST",
                                 "KELM_LSP_TARGETS_JSON=" + targets.dump(),
                                 "KELM_CWTOOLS_SCHEMA_DIR=" + (kelm::testing::fixtures_dir() / "event_rules").string()});
    auto& client = server->client();
    Json params = testing::initialize_params({{"initializationOptions", {{"showGameDiagnostics", show}}}});
    // Assigning replaces the whole `capabilities` object instead of merging into it. The inner
    // braces make a one-element array, since the protocol takes a list of encodings. When none is
    // offered the protocol falls back to UTF-16.
    if (utf8) params["capabilities"] = {{"general", {{"positionEncodings", {"utf-8"}}}}};
    client.request(1, "initialize", params);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns the server.
    const auto answer = client.wait_for_response(1);
    EXPECT_TRUE(answer && answer->contains("result")) << (answer ? answer->dump() : "no answer");
    return server;
  }
};

Json open(const std::string& uri, int version, const std::string& text) {
  return testing::notification("textDocument/didOpen",
                               {{"textDocument", {{"uri", uri}, {"languageId", "paradox"}, {"version", version}, {"text", text}}}});
}

// The codes of the publication of `uri` at `version`.
std::vector<std::string> published_codes(testing::ScriptedClient& client, const std::string& uri, int version) {
  // The method is tested first, so that answers and log messages are ruled out before `params` is
  // indexed. Matching the version keeps a publication for an earlier edit from being taken for the
  // one awaited.
  const auto message = client.wait_for([&](const Json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri &&
           m["params"]["version"] == version;
  });
  std::vector<std::string> codes;
  // A marker instead of an empty vector: several cases expect an empty list, and a publication
  // that never came would otherwise pass for one.
  if (!message) return {"(nothing published)"};
  // Codes keep the order in which they were published, so the comparisons in the tests fix that
  // order as well. A diagnostic without a code shows as "-".
  for (const Json& d : (*message)["params"]["diagnostics"]) codes.push_back(d.value("code", "-"));
  return codes;
}

TEST(DocumentDiagnosticsEndToEnd, GameFindingsShownOrHidden) {
  Workspace w;
  struct Case {
    std::string name;
    bool show;
    std::string file;
    std::vector<std::string> codes;
  };
  // With game findings hidden, mod/events/x.txt loses both of its findings because the game copy
  // has the same two. No a:b.txt is written by Workspace, so its text reaches the server through
  // didOpen alone; a colon is not allowed in Windows file names.
  const std::vector<Case> cases = {
      {"a mod copy shows everything while game findings are shown", true, "mod/events/x.txt",
       {"V001", "unmatched_closing_brace"}},
      {"a mod copy drops what the game copy has", false, "mod/events/x.txt", {}},
      {"a game file shows everything while game findings are shown", true, "game/events/x.txt",
       {"V001", "unmatched_closing_brace"}},
      {"a game file publishes an empty list", false, "game/events/x.txt", {}},
      {"a game file with an unportable path publishes an empty list", false, "game/events/a:b.txt", {}},
      {"two equal mod findings against one of the game: one stays", false, "mod/events/twice.txt", {"V001"}},
      {"an unportable mod path: one diagnostic, parse findings, no schema", false, "mod/events/a:b.txt",
       {"unportable-path", "unmatched_closing_brace"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // showGameDiagnostics is handed over in `initialize`, so each case needs a process of its own.
    // It also starts with no documents open from the case before.
    const auto server = w.start(c.show);
    auto& client = server->client();
    // The buffer for twice.txt must equal the file on disk to hold both unknown keys. The other
    // cases send kShared, which also serves the a:b.txt paths that have no file to read.
    const std::string text = c.file.ends_with("twice.txt") ? kelm::testing::slurp(w.dir / c.file) : kShared;
    client.send(open(w.uri(c.file), 1, text));
    EXPECT_EQ(published_codes(client, w.uri(c.file), 1), c.codes);
  }
}

TEST(DocumentDiagnosticsEndToEnd, PlacesAfterNonAsciiTextInEachEncoding) {
  Workspace w;
  // "Ærø" is 5 bytes and 3 UTF-16 units: `unknown` starts at byte 21, the stray brace at 35.
  const std::string text = "a = { name = \"\xC3\x86r\xC3\xB8\" unknown = 1 } }\n";
  // The text before Æ is 14 units long in both encodings. The name then takes 5 bytes or 3 UTF-16
  // units, and the quote and space bring `unknown` to 14 + 5 + 2 = 21 or 14 + 3 + 2 = 19. The same
  // gap of 2 carries on to the stray brace, at 35 or 33.
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "utf-8" : "utf-16");
    const auto server = w.start(true, utf8);
    auto& client = server->client();
    const std::string uri = w.uri("mod/events/names.txt");
    client.send(open(uri, 1, text));
    const auto message = client.wait_for([&](const Json& m) {
      return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri;
    });
    ASSERT_TRUE(message.has_value());
    std::vector<std::pair<std::string, int>> starts;
    for (const Json& d : (*message)["params"]["diagnostics"])
      starts.emplace_back(d.value("code", "-"), d["range"]["start"]["character"].get<int>());
    EXPECT_EQ(starts, (std::vector<std::pair<std::string, int>>{{"V001", utf8 ? 21 : 19},
                                                                {"unmatched_closing_brace", utf8 ? 35 : 33}}));
  }
}

TEST(DocumentDiagnosticsEndToEnd, OpenEditFix) {
  Workspace w;
  const auto server = w.start(true);
  auto& client = server->client();
  const std::string uri = w.uri("mod/events/new.txt");
  client.send(open(uri, 1, "a = { name = x\n"));
  EXPECT_EQ(published_codes(client, uri, 1), std::vector<std::string>{"missing_closing_brace"});
  // The first line is 14 characters long, so the empty range at character 14 inserts at its end
  // and gives `a = { name = x oops = 1`. The brace is still missing and `oops` is an unknown key,
  // hence two codes.
  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri}, {"version", 2}}},
                 {"contentChanges", {{{"range", {{"start", {{"line", 0}, {"character", 14}}}, {"end", {{"line", 0}, {"character", 14}}}}},
                                      {"text", " oops = 1"}}}}});
  EXPECT_EQ(published_codes(client, uri, 2), (std::vector<std::string>{"V001", "missing_closing_brace"}));
  // A change without a range replaces the whole document, so neither `oops` nor the open block
  // survives. The version rises with each edit, which lets published_codes() wait for the right
  // publication.
  client.notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 3}}},
                                           {"contentChanges", {{{"text", "a = { name = x }\n"}}}}});
  EXPECT_EQ(published_codes(client, uri, 3), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelm_lsp::document_diagnostics_end_to_end_tests
