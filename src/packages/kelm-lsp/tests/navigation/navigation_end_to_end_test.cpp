// The built `kelm lsp` on the fixture workspace answers a hover, a definition and a references
// request as an editor sends them.
#include "navigation/navigation_session.h"

#include <gtest/gtest.h>

namespace kelm_lsp::navigation_end_to_end_tests {
namespace {

using testing::Json;

TEST(NavigationEndToEnd, HoverDefinitionReferences) {
  // Holds the configuration and the cache of the server process, so the run neither reads nor
  // changes those of the user.
  kelm::testing::TempDir dir;
  testing::ServerProcess server({"lsp"}, {"KELM_CONFIG_DIR=" + (dir / "config").string(),
                                          "KELM_CACHE_ROOT=" + (dir / "cache").string(), "KELM_LSP_PROJECT_MANIFEST",
                                          "KELM_CWTOOLS_SCHEMA_DIR",
                                          "KELM_LSP_TARGETS_JSON=" + testing::navigation_targets().dump()});
  auto& client = server.client();
  client.request(1, "initialize", testing::initialize_params());
  ASSERT_TRUE(client.wait_for_response(1).has_value());
  client.notify("initialized");
  // The answers below rest on definitions from other files, so the requests wait until the
  // workspace has been loaded.
  ASSERT_TRUE(client.wait_for_log("kelm lsp workspace snapshot loaded").has_value());
  const std::string relative = "mod/events/my_events.txt";
  const std::string uri = testing::NavigationSession::uri(relative);
  client.notify("textDocument/didOpen", {{"textDocument",
                                          {{"uri", uri}, {"languageId", "paradox"}, {"version", 1}, {"text", testing::slurp_text(relative)}}}});
  // Waits for the diagnostics of this document at version 1, the sign that the opened text has
  // been processed; publications for other files are passed over.
  ASSERT_TRUE(client.wait_for([&](const Json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri &&
           m["params"].value("version", -1) == 1;
  }));

  // Each call needs an id of its own, since the answer is found by it. `extra` adds what a single
  // method needs, such as the `context` of a references request.
  const auto ask = [&](int id, const std::string& method, int line, int character, Json extra = Json::object()) {
    Json params = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
    params.update(extra);
    client.request(id, method, params);
    return client.wait_for_response(id).value_or(Json{{"error", "no answer"}});
  };
  const Json hover = ask(2, "textDocument/hover", 9, 4);
  ASSERT_TRUE(hover["result"].is_object()) << hover.dump();
  EXPECT_TRUE(hover["result"]["contents"]["value"].get<std::string>().starts_with("scripted effect `my_effect`"));
  // Protocol positions count from zero, so this is the first line of the file, which a hover text
  // would show as `:1`.
  EXPECT_EQ(testing::places(ask(3, "textDocument/definition", 9, 4)),
            std::vector<std::string>{"game/common/scripted_effects/my_effects.txt:0:0"});
  EXPECT_EQ(testing::places(ask(4, "textDocument/references", 8, 21, {{"context", {{"includeDeclaration", true}}}})),
            (std::vector<std::string>{relative + ":8:2", relative + ":13:2", relative + ":24:2"}));
  // The protocol wants `shutdown` answered before `exit` is sent; a server that gets `exit`
  // without it ends with code 1, not 0.
  client.request(5, "shutdown");
  client.wait_for_response(5);
  client.notify("exit");
  EXPECT_EQ(server.wait_exit(), 0);
}

}  // namespace
}  // namespace kelm_lsp::navigation_end_to_end_tests
