// The connection as an editor sees it: framing, decoding, routing of unknown methods, and how
// a broken stream ends the server.

#include "server/server_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm_lsp::transport_tests {
namespace {

using testing::frame;
using testing::InProcessServer;
using testing::Json;
using testing::request_message;

// The check for the key comes first because indexing a const Json by a missing key is not allowed.
// It also keeps log notifications, which have no id, apart from an answer whose id is null.
bool has_id(const Json& m, const Json& id) { return m.contains("id") && m["id"] == id; }

// Initializes the server, so that routing (not the lifecycle) decides the answers.
void initialize(testing::ScriptedClient& client) {
  client.request(1, "initialize", testing::initialize_params());
  ASSERT_TRUE(client.wait_for_response(1).has_value());
  client.notify("initialized");
}

TEST(Transport, MessagesAreReadHoweverTheyArriveAndAnsweredByKind) {
  testing::IsolatedEnvironment isolated;
  // A null `id` stands for an answer to input whose own id the server could not take over, and an
  // empty `code` means that a result is expected.
  struct Case {
    const char* name;
    std::string bytes;        // sent after initialize
    Json id;                  // the answer awaited
    std::optional<int> code;  // its error code, or success
  };
  const std::string unknown = request_message(7, "textDocument/formatting").dump();
  // Where a case sends two messages, the id awaited is that of the second, so an answer shows that
  // the first did not stop the reading. The two parse errors expect a null id although the ids 11
  // and 12 stand in the bytes; the nested one is well-formed JSON, refused for its 200 levels
  // alone.
  const std::vector<Case> cases = {
      {"an unknown request", frame(unknown), 7, error_code::kMethodNotFound},
      {"an unknown notification, then shutdown (only shutdown is answered)",
       frame(testing::notification("$/unknown").dump()) + frame(request_message(8, "shutdown").dump()), 8,
       std::nullopt},
      {"two messages in one write",
       frame(request_message(9, "a/b").dump()) + frame(request_message(10, "c/d").dump()), 10,
       error_code::kMethodNotFound},
      {"bad JSON", frame("{\"id\": 11, \"method\""), nullptr, error_code::kParseError},
      {"nesting too deep",
       frame(R"({"jsonrpc":"2.0","id":12,"method":"x","params":)" + std::string(200, '[') + std::string(200, ']') +
             "}"),
       nullptr, error_code::kParseError},
      {"no usable method", frame(R"({"jsonrpc":"2.0","id":13})"), 13, error_code::kInvalidRequest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InProcessServer server;
    initialize(server.client());
    server.client().send_raw(c.bytes);
    // A request from the server carries an id as well, so a message with a method is not taken for
    // the answer.
    const auto answer = server.client().wait_for([&](const Json& m) { return has_id(m, c.id) && !m.contains("method"); });
    ASSERT_TRUE(answer.has_value());
    if (c.code) EXPECT_EQ((*answer)["error"]["code"], *c.code) << answer->dump();
    else EXPECT_TRUE(answer->contains("result")) << answer->dump();
    // End of input is enough for exit code 0, even in the cases that never sent a shutdown.
    server.client().close_input();
    EXPECT_EQ(server.wait_exit(), 0);
    // Only the initialize answer, the log lines and the awaited answers were written.
    for (const Json& m : server.client().messages())
      EXPECT_TRUE(m.contains("id") || m.value("method", "") == "window/logMessage") << m.dump();
    EXPECT_EQ(server.client().stray_bytes(), "");
  }
}

TEST(Transport, AMessageFedByteByByteIsAnswered) {
  testing::IsolatedEnvironment isolated;
  InProcessServer server;
  const std::string bytes = frame(request_message(1, "initialize", testing::initialize_params()).dump());
  // Each write holds one byte, so the header, the blank line and the body all arrive in pieces and
  // the server has to keep what it has read between reads.
  for (char byte : bytes) server.client().send_raw(std::string_view(&byte, 1));
  const auto answer = server.client().wait_for_response(1);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE((*answer)["result"].contains("capabilities"));
}

// Both cases share one pipe. Each reads its line back before the next server starts, so a reason
// found in the text belongs to the frame just sent.
TEST(Transport, ABrokenFrameEndsTheServerWithALineOnStandardError) {
  testing::IsolatedEnvironment isolated;
  testing::Pipe errors;
  ServeOptions options;
  options.error_fd = errors.write;
  // The second frame has no body at all: the refusal must come from the announced length, without
  // waiting for the bytes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Content-Type: x\r\n\r\n{}", "without a Content-Length"},
      {"Content-Length: 999999999999\r\n\r\n", "over the limit"},
  };
  for (const auto& [bytes, reason] : cases) {
    InProcessServer server(options);
    server.client().send_raw(bytes);
    // The exit is awaited before the pipe is read, so that the line has been written by then. A
    // broken stream still counts as a normal end, with code 0.
    EXPECT_EQ(server.wait_exit(), 0);
    EXPECT_TRUE(server.client().wait_closed());
    char line[512] = {};
    const ssize_t n = ::read(errors.read, line, sizeof line - 1);
    ASSERT_GT(n, 0);
    const std::string text(line, static_cast<std::size_t>(n));
    EXPECT_TRUE(text.starts_with("kelm lsp: ")) << text;
    EXPECT_NE(text.find(reason), std::string::npos) << text;
    // Nothing is answered on the protocol stream, not even a parse error.
    EXPECT_TRUE(server.client().messages().empty());
  }
  ::close(errors.read);
  ::close(errors.write);
}

}  // namespace
}  // namespace kelm_lsp::transport_tests
