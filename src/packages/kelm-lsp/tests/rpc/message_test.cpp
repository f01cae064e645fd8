/*
 * Checks both directions of the message layer. A table of bodies goes through decode_message,
 * which sorts each into a request, notification, response or malformed message, and a log
 * notification goes through encode to show what happens to invalid UTF-8.
 */
#include "kelm_lsp/rpc/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm_lsp::message_tests {
namespace {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(DecodeMessage, KindsAndRefusals) {
  struct Case {
    const char* name;
    std::string body;
    int kind;  // index into Incoming
    int code;  // for Malformed
    // Compared for requests and malformed messages only, so the null in the response rows says
    // nothing about their id.
    nlohmann::json id;
  };
  // These numbers follow the order of the alternatives in Incoming, and reordering that variant
  // means changing them.
  constexpr int kRequest = 0, kNotification = 1, kResponse = 2, kMalformed = 3;
  // The enclosing object counts as a level: 127 arrays make 128, which is accepted, and 128 make
  // 129, which is refused. That refusal is a parse error, so its id is null although the body has
  // one.
  const std::string deep_ok = R"({"jsonrpc":"2.0","method":"m","params":)" + nested_arrays(127) + "}";
  const std::string deep_bad = R"({"jsonrpc":"2.0","id":1,"method":"m","params":)" + nested_arrays(128) + "}";
  const std::vector<Case> cases = {
      {"request with a number id", R"({"jsonrpc":"2.0","id":3,"method":"x"})", kRequest, 0, 3},
      {"request with a string id", R"({"jsonrpc":"2.0","id":"a","method":"x","params":{}})", kRequest, 0, "a"},
      {"notification", R"({"jsonrpc":"2.0","method":"x"})", kNotification, 0, nullptr},
      {"editor response", R"({"jsonrpc":"2.0","id":1,"result":null})", kResponse, 0, nullptr},
      {"editor error response", R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"m"}})", kResponse, 0, nullptr},
      {"not JSON", "{\"id\":1,", kMalformed, error_code::kParseError, nullptr},
      {"not UTF-8", "{\"id\":1,\"method\":\"\xff\"}", kMalformed, error_code::kParseError, nullptr},
      {"128 levels", deep_ok, kNotification, 0, nullptr},
      {"129 levels", deep_bad, kMalformed, error_code::kParseError, nullptr},
      {"not an object", "[1]", kMalformed, error_code::kInvalidRequest, nullptr},
      {"no method, id kept", R"({"id":5})", kMalformed, error_code::kInvalidRequest, 5},
      {"method not a string", R"({"id":5,"method":7})", kMalformed, error_code::kInvalidRequest, 5},
      {"id of another type", R"({"id":[1],"method":"x"})", kMalformed, error_code::kInvalidRequest, nullptr},
  };
  for (const auto& c : cases) {
    const Incoming message = decode_message(c.body);
    ASSERT_EQ(static_cast<int>(message.index()), c.kind) << c.name;
    if (const auto* bad = std::get_if<Malformed>(&message)) {
      EXPECT_EQ(bad->error.code, c.code) << c.name;
      EXPECT_EQ(bad->id, c.id) << c.name;
    }
    if (const auto* request = std::get_if<Request>(&message)) {
      EXPECT_EQ(request->id, c.id) << c.name;
    }
  }
}

TEST(EncodeMessage, ReplacesInvalidUtf8InTexts) {
  // The literal is split because the b would otherwise be read as another digit of the \xff
  // escape.
  const std::string text = encode(notification_message("window/logMessage", {{"message", "a\xff" "b"}}));
  EXPECT_EQ(text, "{\"jsonrpc\":\"2.0\",\"method\":\"window/logMessage\",\"params\":{\"message\":\"a\xEF\xBF\xBD" "b\"}}");
}

}  // namespace
}  // namespace kelm_lsp::message_tests
