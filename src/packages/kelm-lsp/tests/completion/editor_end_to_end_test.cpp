// The built `kelm lsp` as an editor meets it: a completion from the rules, a completion from
// the fallback lists and a workspace symbol search on a small mod.
#include "server/server_fixture.h"
#include "testing/build_paths.h"
#include "kelm_lsp/uri/file_uri.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm_lsp::editor_end_to_end_tests {
namespace {

using testing::Json;

// Follows the protocol's session order from initialize to exit against a real process. Each step
// waits for an answer or a notification before the next, so the result does not depend on timing.
TEST(EditorEndToEnd, CompletionAndWorkspaceSymbols) {
  kelm::testing::TempDir dir;
  dir.write("mod/events/flags.txt", "a = { name = x }\nb = { set_country_flag = my_flag }\n");
  dir.write("mod/common/scripted_effects/effects.txt", "my_effect = { }\n");
  const Json targets = Json::array({{{"path", (dir / "mod").string()}, {"role", "mod"}}});
  // Settings, cache, targets and rules are all passed through the environment, with the first two
  // inside the temporary directory. The run then keeps its state apart from the user's own.
  testing::ServerProcess server(
      {"lsp"}, {"KELM_CONFIG_DIR=" + (dir / "config").string(), "KELM_CACHE_ROOT=" + (dir / "cache").string(),
                "KELM_LSP_PROJECT_MANIFEST", "KELM_LSP_TARGETS_JSON=" + targets.dump(),
                "KELM_CWTOOLS_SCHEMA_DIR=" + (kelm::testing::fixtures_dir() / "event_rules").string()});
  auto& client = server.client();
  client.request(1, "initialize", testing::initialize_params());
  ASSERT_TRUE(client.wait_for_response(1).has_value());
  client.notify("initialized");
  // The flag and the symbol asked for below come from the snapshot, so asking before it is loaded
  // could find neither.
  ASSERT_TRUE(client.wait_for_log("kelm lsp workspace snapshot loaded: ").has_value());

  const std::string inside = file_path_to_uri(dir / "mod/events/new.txt");
  const std::string outside = file_path_to_uri(dir / "scratch.txt");
  for (const auto& [uri, text] : {std::pair{inside, std::string("c = {\n  n\n}\n")}, std::pair{outside, std::string("set_country_flag = \n")}}) {
    client.notify("textDocument/didOpen",
                  {{"textDocument", {{"uri", uri}, {"languageId", "paradox"}, {"version", 1}, {"text", text}}}});
    // Published diagnostics for this URI show that the server has processed the opened text.
    ASSERT_TRUE(client.wait_for([&](const Json& m) {
      return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri;
    }));
  }
  // A request without an answer gives null, which fails the comparison instead of reading an empty
  // optional.
  const auto completion = [&](int id, const std::string& uri, int line, int character) {
    client.request(id, "textDocument/completion",
                   {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}});
    const auto answer = client.wait_for_response(id);
    return answer ? (*answer)["result"]["items"] : Json();
  };
  // The cursor is behind the n inside the block, in a file of the mod. The single item shows that
  // no fallback names are mixed in.
  EXPECT_EQ(completion(2, inside, 1, 3),
            Json::array({{{"label", "name"}, {"kind", 5}, {"detail", "cwt schema field"}, {"insertText", "name"}}}));
  // Character 19 is the end of the line, with nothing typed yet.
  EXPECT_EQ(completion(3, outside, 0, 19),
            Json::array({{{"label", "my_flag"}, {"kind", 6}, {"detail", "workspace country flag"}, {"insertText", "my_flag"}}}));

  // Typed in capitals to find a name in lower case, so the search must ignore case.
  client.request(4, "workspace/symbol", {{"query", "MY_EFF"}});
  const auto symbols = client.wait_for_response(4);
  ASSERT_TRUE(symbols.has_value());
  ASSERT_EQ((*symbols)["result"].size(), 1u) << symbols->dump();
  EXPECT_EQ((*symbols)["result"][0]["name"], "my_effect");
  EXPECT_EQ((*symbols)["result"][0]["location"]["uri"], file_path_to_uri(dir / "mod/common/scripted_effects/effects.txt"));

  client.request(5, "shutdown");
  ASSERT_TRUE(client.wait_for_response(5).has_value());
  client.notify("exit");
  // The protocol asks for exit code 0 when shutdown came before exit.
  EXPECT_EQ(server.wait_exit(), 0);
}

}  // namespace
}  // namespace kelm_lsp::editor_end_to_end_tests
