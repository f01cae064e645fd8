// Document and workspace symbols through the server on a small workspace: the order, the kinds
// and containers, the query, the cut at 500 and the null answers.
#include "kelm_lsp/server/serve.h"
#include "support/indexed_server.h"
#include "kelm_lsp/symbols/symbol_list.h"
#include "kelm_lsp/workspace/workspace_snapshot.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace kelm_lsp::symbols_tests {
namespace {

using testing::Json;

struct Workspace {
  kelm::testing::TempDir dir;
  Workspace() {
    dir.write("mod/common/scripted_effects/effects.txt",
              "zeta = { }\nalpha = { }\nmy_thing = { }\nalpha = { }\n");
    dir.write("mod/events/events.txt", "namespace = test\ncountry_event = {\n  id = test.1\n}\n");
    dir.write("mod/decisions/decisions.txt", "country_decisions = {\n  my_decision = { }\n}\n");
    dir.write("mod/localisation/b_l_english.yml", "\xEF\xBB\xBFl_english:\n MY_KEY:0 \"B\"\n");
    dir.write("mod/localisation/a_l_english.yml", "\xEF\xBB\xBFl_english:\n\n MY_KEY:0 \"A\"\n");
  }
  std::string uri(const std::string& relative) const { return file_path_to_uri(dir / "mod" / relative); }
};

// "name container line:character" of each symbol.
std::vector<std::string> summary(const Json& symbols) {
  std::vector<std::string> out;
  // A null value iterates as empty, so null and an empty array both give an empty summary. Tests
  // that must tell them apart compare the Json itself.
  for (const Json& s : symbols) {
    const Json& start = s["location"]["range"]["start"];
    out.push_back(fmt::format("{} {} {}:{}", s["name"].get<std::string>(), s["containerName"].get<std::string>(),
                              start["line"].get<int>(), start["character"].get<int>()));
  }
  return out;
}

Json document_symbols(testing::IndexedServer& server, const std::string& uri) {
  return server.ask("textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
}
Json workspace_symbols(testing::IndexedServer& server, const std::string& query) {
  return server.ask("workspace/symbol", {{"query", query}});
}

// The index records an interface element at its key and at its name: one symbol, at the key.
TEST(DocumentSymbols, AnInterfaceElementOnce) {
  kelm::testing::TempDir dir;
  const std::string text =
      "guiTypes = {\n  windowType = {\n    name = \"my_window\"\n    buttonType = {\n      name = \"my_button\"\n"
      "    }\n  }\n  windowType = {\n    name = \"my_window\"\n  }\n}\n";
  dir.write("mod/interface/panel.gui", text);
  testing::IndexedServer server({{dir / "mod", "mod"}}, {});
  // The workspace reads no interface file: the open document is indexed on its own.
  const std::string uri = file_path_to_uri(dir / "mod/interface/panel.gui");
  server.open(uri, text);
  EXPECT_EQ(summary(document_symbols(server, uri)),
            (std::vector<std::string>{"my_button ui 3:4", "my_window ui 1:2", "my_window ui 7:2"}));
}

TEST(DocumentSymbols, SortedByNameThenLine) {
  Workspace w;
  testing::IndexedServer server({{w.dir / "mod", "mod"}}, {});
  const std::string uri = w.uri("common/scripted_effects/effects.txt");
  const Json symbols = document_symbols(server, uri);
  EXPECT_EQ(summary(symbols), (std::vector<std::string>{"alpha scripted_effect 1:0", "alpha scripted_effect 3:0",
                                                        "my_thing scripted_effect 2:0", "zeta scripted_effect 0:0"}));
  ASSERT_FALSE(symbols.empty());
  // The whole object is compared, so a field added to the answer fails here too. Kind 12 is
  // Function in the protocol, and the range covers one character, 1:0 to 1:1, not the five of the
  // name.
  EXPECT_EQ(symbols[0], (Json{{"name", "alpha"},
                              {"kind", 12},
                              {"location",
                               {{"uri", uri},
                                {"range", {{"start", {{"line", 1}, {"character", 0}}}, {"end", {{"line", 1}, {"character", 1}}}}}}},
                              {"containerName", "scripted_effect"}}));
}

TEST(DocumentSymbols, KindsOfEventsAndDecisions) {
  Workspace w;
  testing::IndexedServer server({{w.dir / "mod", "mod"}}, {});
  struct Case {
    std::string file;
    std::string name;
    int kind;
    std::string container;
  };
  // An event is named by its `id`, not by its key `country_event`, and a decision by its key
  // inside the `country_decisions` block. The size check below also shows that neither `namespace`
  // nor the enclosing block becomes a symbol. Kinds 24 and 6 are Event and Method in the protocol.
  const std::vector<Case> cases = {{"events/events.txt", "test.1", 24, "event"},
                                   {"decisions/decisions.txt", "my_decision", 6, "decision"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Json symbols = document_symbols(server, w.uri(c.file));
    ASSERT_EQ(symbols.size(), 1u) << symbols;
    EXPECT_EQ(symbols[0]["name"], c.name);
    EXPECT_EQ(symbols[0]["kind"], c.kind);
    EXPECT_EQ(symbols[0]["containerName"], c.container);
  }
}

TEST(WorkspaceSymbols, Queries) {
  Workspace w;
  testing::IndexedServer server({{w.dir / "mod", "mod"}}, {});
  struct Case {
    std::string query;
    std::vector<std::string> expected;
  };
  // No name in the workspace contains `effect`; the four expected symbols are those whose
  // container does. `MY` also finds `my_decision` and `my_thing`, so case is ignored when
  // matching, yet it counts when sorting: `MY_KEY` comes before `my_decision` because capitals
  // sort first.
  const std::vector<Case> cases = {
      {"effect",
       {"alpha scripted_effect 1:0", "alpha scripted_effect 3:0", "my_thing scripted_effect 2:0",
        "zeta scripted_effect 0:0"}},
      // One key in two files: two symbols, ordered by their URIs.
      {"MY",
       {"MY_KEY localisation 2:1", "MY_KEY localisation 1:1", "my_decision decision 1:2",
        "my_thing scripted_effect 2:0"}},
      {"nothing matches this", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const Json symbols = workspace_symbols(server, c.query);
    EXPECT_EQ(summary(symbols), c.expected);
    // The summary leaves out the URI, so the order of the two `MY_KEY` symbols is checked here.
    // The size test keeps the indexing within a list that came out too short.
    if (c.query == "MY" && symbols.size() >= 2) {
      EXPECT_EQ(symbols[0]["location"]["uri"], w.uri("localisation/a_l_english.yml"));
      EXPECT_EQ(symbols[1]["location"]["uri"], w.uri("localisation/b_l_english.yml"));
      EXPECT_EQ(symbols[0]["kind"], 15);
    }
  }
}

TEST(DocumentSymbols, ColumnsAfterNonAsciiTextInEachEncoding) {
  kelm::testing::TempDir dir;
  // "Ærø" is 5 bytes and 3 UTF-16 units: `second` starts at byte 24.
  dir.write("mod/common/scripted_effects/names.txt", "first = { x = \"\xC3\x86r\xC3\xB8\" } second = { }\n");
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "utf-8" : "utf-16");
    testing::IndexedServer server({{dir / "mod", "mod"}}, {.utf8 = utf8});
    const Json symbols = document_symbols(server, file_path_to_uri(dir / "mod/common/scripted_effects/names.txt"));
    // Each of the two non-ASCII letters takes two bytes but one UTF-16 unit, so byte 24 becomes
    // character 24 - 2 = 22. In UTF-8 the byte column is the answer as it stands.
    EXPECT_EQ(summary(symbols), (std::vector<std::string>{"first scripted_effect 0:0",
                                                          utf8 ? "second scripted_effect 0:24" : "second scripted_effect 0:22"}));
  }
}

TEST(WorkspaceSymbols, AnEmptyQueryGivesTheFirstFiveHundred) {
  kelm::testing::TempDir dir;
  std::string effects;
  // The names are written from 599 down, so cutting before sorting would keep `effect_599` to
  // `effect_100`. The three padded digits make name order equal to number order, which puts
  // `effect_499` last among the first 500.
  for (int i = 599; i >= 0; --i) effects += fmt::format("effect_{:03} = {{ }}\n", i);
  dir.write("mod/common/scripted_effects/many.txt", effects);
  testing::IndexedServer server({{dir / "mod", "mod"}}, {});
  const Json symbols = workspace_symbols(server, "");
  ASSERT_EQ(symbols.size(), 500u);
  EXPECT_EQ(symbols[0]["name"], "effect_000");
  EXPECT_EQ(symbols[499]["name"], "effect_499");
}

// Null means that the server cannot speak for the document: no snapshot yet, or a URI that leads
// to no target. An empty array means that the document belongs to a target but no symbols are
// listed for it.
TEST(Symbols, NullAndEmptyAnswers) {
  Workspace w;
  {
    SCOPED_TRACE("before the first snapshot");
    testing::IndexedServer server({{w.dir / "mod", "mod"}}, {.build_snapshot = false});
    EXPECT_EQ(document_symbols(server, w.uri("events/events.txt")), Json());
    EXPECT_EQ(workspace_symbols(server, ""), Json());
  }
  testing::IndexedServer server({{w.dir / "mod", "mod"}}, {});
  EXPECT_EQ(document_symbols(server, file_path_to_uri(w.dir / "outside.txt")), Json()) << "outside every target";
  EXPECT_EQ(document_symbols(server, "untitled:Untitled-1"), Json()) << "not a file URI";
  EXPECT_EQ(document_symbols(server, w.uri("events/none.txt")), Json::array()) << "a file without symbols";
  EXPECT_EQ(document_symbols(server, w.uri("events/events.txt").replace(0, 7, "file://localhost")), Json::array())
      << "a URI spelled otherwise";
}

TEST(Symbols, ASnapshotWithoutIndexedWorkspace) {
  testing::IsolatedEnvironment isolated;
  kelm::testing::TempDir dir;
  // Set before the server starts, and `isolated` is declared before the server, so it outlives the
  // server's thread.
  isolated.env.set("KELM_LSP_TARGETS_JSON", Json::array({{{"path", dir.path().string()}, {"role", "mod"}}}).dump());
  ServeOptions options;
  options.build = [](const std::vector<ScanTarget>&, const SchemaSlot&,
                     kelm::game::eu4::editor::position::PositionEncoding, const std::atomic<bool>&) {
    return std::make_shared<const WorkspaceSnapshot>();
  };
  testing::InProcessServer server(std::move(options));
  auto& client = server.client();
  client.request(1, "initialize", testing::initialize_params());
  ASSERT_TRUE(client.wait_for_response(1).has_value());
  client.notify("initialized");
  // Without this wait the requests could arrive before the snapshot, when `workspace/symbol`
  // answers null instead of the empty array expected below.
  ASSERT_TRUE(client.wait_for_log("kelm lsp workspace snapshot loaded: ").has_value());
  // Both requests go out before either answer is awaited. The client keeps every message and
  // matches responses by id, so the order of the answers does not matter.
  client.request(2, "textDocument/documentSymbol", {{"textDocument", {{"uri", file_path_to_uri(dir / "a.txt")}}}});
  client.request(3, "workspace/symbol", {{"query", ""}});
  EXPECT_EQ((*client.wait_for_response(2))["result"], Json());
  EXPECT_EQ((*client.wait_for_response(3))["result"], Json::array());
}

}  // namespace
}  // namespace kelm_lsp::symbols_tests
