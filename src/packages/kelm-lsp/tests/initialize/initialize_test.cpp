/*
 * Checks how the server starts up, from the smallest pieces to the whole program. The first tests
 * call the option reader, the encoding choice, the result builder and the log line directly. The
 * next two run the server in-process with a recording build in place of the real one and follow
 * the full order: initialize, its response, the initialized notification that lets the build
 * start, shutdown, exit. The recorder is shared between the test and the server's build thread, so
 * it is read in full only after the server has exited. The last test starts the binary itself to
 * see a failed initialize followed by a successful one.
 */
#include "kelm_lsp/initialize/initialize.h"

#include "kelm_lsp/initialize/initialization_options.h"
#include "server/server_fixture.h"
#include "kelm_lsp/uri/file_uri.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace kelm_lsp::initialize_tests {
namespace {

using kelm::game::eu4::editor::position::PositionEncoding;
using testing::Json;

// The reader gets the raw message because a parsed JSON object no longer shows that a key was
// repeated, and a repeated option has to be an error.
TEST(InitializationOptions, ReadFromTheMessageText) {
  struct Case {
    const char* name;
    std::string options;  // the JSON text of initializationOptions; empty: absent
    // Absent options, null and an object without the key all read as false, while a wrong type or
    // shape is an error rather than a silent default.
    std::optional<bool> show;  // absent: unreadable
  };
  const std::vector<Case> cases = {
      {"absent", "", false},
      {"null", "null", false},
      {"true", R"({"showGameDiagnostics": true})", true},
      {"false", R"({"showGameDiagnostics": false})", false},
      {"another key only", R"({"other": 1})", false},
      {"a string instead of a boolean", R"({"showGameDiagnostics": "no"})", std::nullopt},
      {"a repeated key", R"({"showGameDiagnostics": true, "showGameDiagnostics": false})", std::nullopt},
      {"the array form", "[true]", true},
      {"an array of two", "[false, true]", std::nullopt},
      {"a bare string", R"("yes")", std::nullopt},
  };
  for (const auto& c : cases) {
    // The key "a" is repeated in a neighbouring object on purpose: duplicates outside the options
    // must not make them unreadable.
    const std::string params = c.options.empty() ? "{}" : R"({"a": {"a": 1, "a": 2}, "initializationOptions": )" + c.options + "}";
    const std::string body = R"({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": )" + params + "}";
    const auto read = read_initialization_options(body);
    if (c.show) {
      ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error();
      EXPECT_EQ(read->show_game_diagnostics, *c.show) << c.name;
    } else {
      EXPECT_FALSE(read.has_value()) << c.name;
    }
  }
}

TEST(InitializeResult, ExactCapabilitiesAndTheEncodingOffered) {
  // The part that is the same for both encodings. The results are compared whole, so adding or
  // changing a capability in the server means changing this text too.
  const Json part_capabilities = Json::parse(R"({
    "textDocumentSync": 2,
    "completionProvider": {"resolveProvider": false, "triggerCharacters": [".", "_", ":"]},
    "hoverProvider": true,
    "definitionProvider": true,
    "referencesProvider": true,
    "documentSymbolProvider": true,
    "workspaceSymbolProvider": true,
    "codeActionProvider": {"codeActionKinds": ["quickfix"], "resolveProvider": false},
    "executeCommandProvider": {"commands": ["kelm.createLocalisationStub"]}
  })");
  struct Case {
    const char* name;
    Json params;
    PositionEncoding encoding;
  };
  const std::vector<Case> cases = {
      {"utf-8 and utf-16 offered", {{"capabilities", {{"general", {{"positionEncodings", {"utf-8", "utf-16"}}}}}}},
       PositionEncoding::Utf8},
      {"utf-16 offered", {{"capabilities", {{"general", {{"positionEncodings", {"utf-16"}}}}}}},
       PositionEncoding::Utf16},
      {"none offered", {{"capabilities", Json::object()}}, PositionEncoding::Utf16},
      {"a malformed list", {{"capabilities", {{"general", {{"positionEncodings", "utf-8"}}}}}}, PositionEncoding::Utf16},
  };
  for (const auto& c : cases) {
    // The malformed case gives a bare string where a list belongs; although it reads "utf-8", it
    // counts as no offer and UTF-16 is used.
    const PositionEncoding encoding = negotiated_encoding(c.params);
    EXPECT_EQ(encoding, c.encoding) << c.name;
    Json expected = {{"capabilities", part_capabilities}};
    // UTF-16 is the protocol's default and is left unstated, so the key is expected for UTF-8
    // alone.
    if (c.encoding == PositionEncoding::Utf8) expected["capabilities"]["positionEncoding"] = "utf-8";
    EXPECT_EQ(initialize_result(encoding), expected) << c.name;
  }
}

TEST(InitializeLog, RulePackLine) {
  using namespace std::chrono_literals;
  kelm::game::eu4::editor::schema::SchemaInfo info;
  // Of these 64 characters the line shows the first 12, all "a". Times are rounded to one decimal
  // of a millisecond, so 2260 us becomes 2.3 ms, and the cache and compile times, not set here,
  // print as n/a.
  info.source_id = std::string(32, 'a') + std::string(32, 'b');
  info.root_count = 12;
  info.alias_count = 3;
  info.hash_time = 1500us;
  info.total_time = 2260us;
  info.source = kelm::game::eu4::editor::schema::RulePackSource::CompiledFromSource;
  EXPECT_EQ(rule_pack_log_line(info, 40ms),
            "kelm lsp loaded compiled CWT rule pack: 12 roots, 3 aliases, compiled from source, source aaaaaaaaaaaa, "
            "hash 1.5 ms, cache n/a, compile n/a, total 2.3 ms, task 40.0 ms");
}

// A build that records what it was given, and that can be held open until released or
// abandoned.
struct RecordingBuild {
  // Guards `calls` and `had_schema`; the atomic flags below are used without it.
  std::mutex mutex;
  std::vector<std::vector<ScanTarget>> calls;
  bool had_schema = false;
  std::atomic<bool> hold{false};
  // Means that a build has started, not that one is still going: it is never set back to false.
  std::atomic<bool> running{false};
  std::atomic<bool> saw_abandon{false};

  // Returns the flag itself, so false means that no build started before the deadline.
  bool wait_until_running() {
    const auto deadline = std::chrono::steady_clock::now() + testing::kDeadline;
    while (!running && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return running;
  }

  // The returned function points to this object, which must therefore outlive the server; the
  // tests declare it first.
  WorkspaceBuild function() {
    return [this](const std::vector<ScanTarget>& targets, const SchemaSlot& schema, PositionEncoding,
                  const std::atomic<bool>& abandoned) {
      {
        // The lock ends with this inner block, so a build that is held open does not keep the
        // mutex.
        std::lock_guard lock(mutex);
        calls.push_back(targets);
        had_schema = schema.has_value();
      }
      // Set after the arguments are stored, so whoever sees it true will also find the call
      // recorded.
      running = true;
      while (hold && !abandoned) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // The loop ends when the hold is lifted or the build is abandoned; this records whether the
      // latter had happened by then.
      saw_abandon = abandoned.load();
      // A null snapshot: the build ends without a result.
      return std::shared_ptr<const WorkspaceSnapshot>();
    };
  }
};

TEST(Initialize, InProcessSetsUpTheServer) {
  testing::IsolatedEnvironment isolated;
  kelm::testing::TempDir folder;
  RecordingBuild build;
  ServeOptions options;
  options.build = build.function();
  testing::InProcessServer server(options);
  auto& client = server.client();
  client.request(1, "initialize",
                 testing::initialize_params({{"workspaceFolders", {{{"uri", file_path_to_uri(folder.path())}}}},
                                             {"initializationOptions", {{"showGameDiagnostics", "yes"}}}}));
  ASSERT_TRUE(client.wait_for_response(1).has_value());
  // "yes" is a string where a boolean is needed. Initialize succeeds all the same, and the client
  // is told by a message of type 2, a warning; type 3 below is information.
  const auto warning = client.wait_for_log("kelm lsp ignored unreadable initializationOptions: ");
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ((*warning)["params"]["type"], 2);
  const auto loaded = client.wait_for_log("kelm lsp loaded compiled CWT rule pack: ");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ((*loaded)["params"]["type"], 3);
  // The built-in pack: its id cut to 12 digits, and no hash, cache or compile stage.
  EXPECT_TRUE(std::regex_search((*loaded)["params"]["message"].get<std::string>(),
                                std::regex(R"(embedded, source [0-9a-f]{12}, hash n/a, cache n/a, compile n/a, )"
                                           R"(total [0-9]+\.[0-9] ms, task [0-9]+\.[0-9] ms$)")))
      << loaded->dump();

  client.notify("initialized");
  ASSERT_TRUE(client.wait_for_log("kelm lsp initialized").has_value());
  // Without this wait the shutdown could come before the build has started, and the single call
  // expected below might be missing.
  ASSERT_TRUE(build.wait_until_running());
  client.request(2, "shutdown");
  ASSERT_TRUE(client.wait_for_response(2).has_value());
  client.notify("exit");
  EXPECT_EQ(server.wait_exit(), 0);
  std::lock_guard lock(build.mutex);
  ASSERT_EQ(build.calls.size(), 1u);
  // The one workspace folder sent as a URI arrives as a single target, converted back to its path
  // and given the Mod role.
  EXPECT_EQ(build.calls[0], (std::vector<ScanTarget>{{folder.path(), TargetRole::Mod}}));
  EXPECT_TRUE(build.had_schema);
}

TEST(Initialize, AnswersWhileTheWorkspaceBuildIsHeldOpen) {
  testing::IsolatedEnvironment isolated;
  RecordingBuild build;
  // Set before the server exists, so the build cannot slip through unheld.
  build.hold = true;
  ServeOptions options;
  options.build = build.function();
  testing::InProcessServer server(options);
  auto& client = server.client();
  client.request(1, "initialize", testing::initialize_params());
  ASSERT_TRUE(client.wait_for_response(1).has_value());
  client.notify("initialized");
  ASSERT_TRUE(build.wait_until_running());
  client.request(2, "textDocument/formatting");
  // Any response will do, an error included; what counts is that one comes while the build is
  // still blocked.
  EXPECT_TRUE(client.wait_for_response(2).has_value());
  client.request(3, "shutdown");
  EXPECT_TRUE(client.wait_for_response(3).has_value());
  client.notify("exit");
  EXPECT_EQ(server.wait_exit(), 0);
  EXPECT_TRUE(build.running);
  EXPECT_TRUE(build.saw_abandon);  // the exit abandoned it; it did not run to its end
}

// The pack loads once per process, so a broken schema directory is tried on the binary.
TEST(Initialize, ABrokenSchemaDirectoryFailsUntilItIsMended) {
  kelm::testing::TempDir config_dir;
  kelm::testing::TempDir rules;
  // The brace is never closed, so the rules cannot be parsed.
  rules.write("bad.cwt", "x = {\n");
  testing::ServerProcess server({"lsp"}, {"KELM_CONFIG_DIR=" + config_dir.path().string(), "KELM_LSP_PROJECT_MANIFEST",
                                          "KELM_LSP_TARGETS_JSON", "KELM_CWTOOLS_SCHEMA_DIR=" + rules.path().string()});
  auto& client = server.client();
  client.request(1, "initialize", testing::initialize_params());
  const auto failed = client.wait_for_response(1);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ((*failed)["error"]["code"], error_code::kInternalError);
  EXPECT_TRUE((*failed)["error"]["message"].get<std::string>().starts_with("kelm lsp could not load its CWT schema: "))
      << failed->dump();
  // Still uninitialized: other requests are refused as before initialize.
  client.request(2, "shutdown");
  const auto refused = client.wait_for_response(2);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ((*refused)["error"]["code"], error_code::kServerNotInitialized);

  // The broken file has to go before the retry, since the good one is written beside it under
  // another name.
  std::filesystem::remove(rules / "bad.cwt");
  rules.write("good.cwt", "t = { x = int }\n");
  // A second initialize is accepted because the failed one left the server uninitialized, and it
  // reads the directory afresh.
  client.request(3, "initialize", testing::initialize_params());
  const auto mended = client.wait_for_response(3);
  ASSERT_TRUE(mended.has_value());
  EXPECT_TRUE(mended->contains("result")) << mended->dump();
  const auto loaded = client.wait_for_log("kelm lsp loaded compiled CWT rule pack: ");
  ASSERT_TRUE(loaded.has_value());
  // Shows that the pack came from the mended directory and not from the embedded rules.
  EXPECT_NE((*loaded)["params"]["message"].get<std::string>().find("compiled from source"), std::string::npos);
  client.request(4, "shutdown");
  ASSERT_TRUE(client.wait_for_response(4).has_value());
  client.notify("exit");
  EXPECT_EQ(server.wait_exit(), 0);
}

}  // namespace
}  // namespace kelm_lsp::initialize_tests
