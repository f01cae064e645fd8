// The protocol's lifecycle, through the built `kelm lsp` as an editor runs it, exit codes
// included.

#include "server/server_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelm_lsp::lifecycle_tests {
namespace {

using testing::Json;

// One message of a script. A message with an `id` is a request, and the test loop waits for its
// answer before sending the next step; a notification has none, and the loop goes straight on.
struct Step {
  Json message;
  std::optional<int> error;  // for a request: the error code awaited, or success
};

Step request(int id, const char* method, std::optional<int> error = std::nullopt, Json params = Json::object()) {
  return {testing::request_message(id, method, std::move(params)), error};
}
Step initialize(int id, std::optional<int> error = std::nullopt) {
  return request(id, "initialize", error, testing::initialize_params());
}
Step notify(const char* method) { return {testing::notification(method), std::nullopt}; }

TEST(Lifecycle, ScriptsAndExitCodesOfTheBuiltServer) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<Step> steps;
    bool send_exit;  // else the input is closed
    int exit_code;   // 1 only for `exit` without `shutdown` before it
  };
  // An error answer does not change how the process ends: the refused hover after `shutdown` still
  // leads to 0, and the refused second `initialize` leads to 1 only because no `shutdown` came
  // before `exit`. Closing the input gives 0 even when `shutdown` was never accepted.
  const std::vector<Case> cases = {
      {"a request before initialize", {"lsp"}, {request(1, "shutdown", error_code::kServerNotInitialized)}, false, 0},
      {"a notification before initialize is dropped",
       {"lsp"},
       {notify("initialized"), initialize(1), notify("initialized")},
       true,
       1},
      {"initialize twice", {"lsp"}, {initialize(1), initialize(2, error_code::kInvalidRequest)}, true, 1},
      {"a request after shutdown",
       {"lsp"},
       {initialize(1), notify("initialized"), request(2, "shutdown"),
        request(3, "textDocument/hover", error_code::kInvalidRequest)},
       true,
       0},
      {"shutdown then exit", {"lsp"}, {initialize(1), notify("initialized"), request(2, "shutdown")}, true, 0},
      {"exit alone", {"lsp"}, {}, true, 1},
      {"exit after initialize without shutdown", {"lsp"}, {initialize(1), notify("initialized")}, true, 1},
      {"closed input", {"lsp"}, {initialize(1)}, false, 0},
      {"extra words after lsp",
       {"lsp", "--stdio", "--clientProcessId=1"},
       {initialize(1), request(2, "shutdown")},
       true,
       0},
  };
  // Declared before the servers that use it, so the directory outlives each of them. All cases
  // share it.
  kelm::testing::TempDir config_dir;
  const std::vector<std::string> env = {"KELM_CONFIG_DIR=" + config_dir.path().string(), "KELM_LSP_PROJECT_MANIFEST",
                                        "KELM_LSP_TARGETS_JSON", "KELM_CWTOOLS_SCHEMA_DIR"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A process yields a single exit code, so each case starts its own.
    testing::ServerProcess server(c.args, env);
    auto& client = server.client();
    for (const Step& step : c.steps) {
      client.send(step.message);
      // Nothing answers a notification, so waiting here would run into the deadline. That an early
      // `initialized` was dropped shows in the next step, where `initialize` still succeeds.
      if (!step.message.contains("id")) continue;
      const auto answer = client.wait_for_response(step.message["id"]);
      // Must be an ASSERT, since the lines after it dereference the answer. A missing one ends the
      // whole test, later cases included.
      ASSERT_TRUE(answer.has_value()) << step.message.dump();
      if (step.error) EXPECT_EQ((*answer)["error"]["code"], *step.error) << answer->dump();
      else EXPECT_TRUE(answer->contains("result")) << answer->dump();
    }
    // Both endings come after every request has been answered, so the exit code does not depend on
    // work still under way.
    if (c.send_exit) client.notify("exit");
    else client.close_input();
    // The exit and the closing of the output are awaited before the stray bytes are compared, so
    // that anything written during the shutdown counts too.
    EXPECT_EQ(server.wait_exit(), c.exit_code);
    EXPECT_TRUE(client.wait_closed());
    EXPECT_EQ(client.stray_bytes(), "");
  }
}

TEST(Lifecycle, AnEditorSeesTheCapabilitiesAndTheLogLines) {
  kelm::testing::TempDir config_dir;
  testing::ServerProcess server({"lsp"}, {"KELM_CONFIG_DIR=" + config_dir.path().string(), "KELM_LSP_PROJECT_MANIFEST",
                                          "KELM_LSP_TARGETS_JSON", "KELM_CWTOOLS_SCHEMA_DIR"});
  auto& client = server.client();
  client.request(1, "initialize", testing::initialize_params());
  const auto answer = client.wait_for_response(1);
  ASSERT_TRUE(answer.has_value());
  // The protocol allows a boolean or an options object here. get<bool>() throws on an object, so
  // the test holds the server to the boolean form.
  EXPECT_TRUE((*answer)["result"]["capabilities"]["hoverProvider"].get<bool>());
  client.notify("initialized");
  EXPECT_TRUE(client.wait_for_log("kelm lsp loaded compiled CWT rule pack: ").has_value());
  EXPECT_TRUE(client.wait_for_log("kelm lsp initialized").has_value());
  // The answer to `shutdown` is awaited before `exit` goes out, the order that gives exit code 0
  // in the table of the test above.
  client.request(2, "shutdown");
  EXPECT_TRUE(client.wait_for_response(2).has_value());
  client.notify("exit");
  EXPECT_EQ(server.wait_exit(), 0);
}

}  // namespace
}  // namespace kelm_lsp::lifecycle_tests
