#pragma once
// JSON-RPC 2.0 messages of the editor connection: decoding one framed body into a request, a
// notification or a response (which the server ignores), and the answers it writes.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kelm_lsp {

namespace error_code {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kServerNotInitialized = -32002;
}  // namespace error_code

// Deeper JSON is refused before it is built: nothing the protocol sends nests this far.
inline constexpr std::size_t kMaxJsonDepth = 128;

struct RpcError {
  int code = error_code::kInternalError;
  std::string message;
};

struct Request {
  nlohmann::json id;  // a number or a string
  std::string method;
  nlohmann::json params;  // null when absent
};

struct Notification {
  std::string method;
  nlohmann::json params;
};

struct Response {};  // an answer from the editor to a request of the server, which awaits none

// A message that cannot be served: answered with `error`, under `id` when one could be read.
struct Malformed {
  nlohmann::json id;  // null when unknown
  RpcError error;
};

using Incoming = std::variant<Request, Notification, Response, Malformed>;

Incoming decode_message(std::string_view body);

// Serialised answers and notifications. Invalid UTF-8 in any text is replaced, so that what is
// written is always JSON.
std::string encode(const nlohmann::json& message);
nlohmann::json result_message(const nlohmann::json& id, nlohmann::json result);
nlohmann::json error_message(const nlohmann::json& id, const RpcError& error);
nlohmann::json notification_message(std::string_view method, nlohmann::json params);
nlohmann::json request_message(const nlohmann::json& id, std::string_view method, nlohmann::json params);

}  // namespace kelm_lsp
