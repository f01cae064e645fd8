/*
 * Turns one framed body into one of the Incoming alternatives, and builds and serialises the
 * messages that go the other way. decode_message parses under the depth cap, then sorts the object
 * by its id and method; input it cannot accept comes back as a Malformed value that already holds
 * the error to answer, not as an exception. The message builders only assemble JSON values, which
 * encode turns into text.
 */
#include "kelm_lsp/rpc/message.h"

#include <fmt/format.h>

namespace kelm_lsp {

namespace {

struct TooDeep {};

// Parses with nlohmann's iterative parser, stopping as soon as nesting passes the cap.
std::optional<nlohmann::json> parse_bounded(std::string_view body, std::string& why) {
  try {
    const nlohmann::json::parser_callback_t depth_guard = [](int depth, nlohmann::json::parse_event_t event,
                                                            nlohmann::json&) {
      // The outermost container is reported at depth 0, so 128 nested levels pass and the start of
      // the 129th throws. Throwing leaves the parser at once, while returning false would only
      // discard that value and read on.
      if ((event == nlohmann::json::parse_event_t::object_start ||
           event == nlohmann::json::parse_event_t::array_start) &&
          static_cast<std::size_t>(depth) >= kMaxJsonDepth)
        throw TooDeep{};
      return true;
    };
    return nlohmann::json::parse(body.begin(), body.end(), depth_guard);
  } catch (const TooDeep&) {
    why = fmt::format("JSON nested deeper than {} levels", kMaxJsonDepth);
  } catch (const nlohmann::json::exception& e) {
    why = e.what();
  }
  return std::nullopt;
}

bool usable_id(const nlohmann::json& id) { return id.is_string() || id.is_number_integer() || id.is_number_unsigned(); }

}  // namespace

Incoming decode_message(std::string_view body) {
  std::string why;
  auto parsed = parse_bounded(body, why);
  if (!parsed) return Malformed{nullptr, {error_code::kParseError, fmt::format("parse error: {}", why)}};
  nlohmann::json& message = *parsed;
  if (!message.is_object()) return Malformed{nullptr, {error_code::kInvalidRequest, "a message must be an object"}};

  const auto id_it = message.find("id");
  const bool has_id = id_it != message.end();
  const auto method_it = message.find("method");
  // Tested before the id is judged, so an answer from the editor with an odd id is ignored instead
  // of being answered with an error.
  if (method_it == message.end() && has_id && (message.contains("result") || message.contains("error")))
    return Response{};

  nlohmann::json id = has_id && usable_id(*id_it) ? *id_it : nlohmann::json(nullptr);
  // An id of null, 1.5 or an object is present but unusable: the message is refused under a null
  // id, not taken for a notification.
  if (has_id && !usable_id(*id_it))
    return Malformed{nullptr, {error_code::kInvalidRequest, "a request id must be a number or a string"}};
  if (method_it == message.end() || !method_it->is_string())
    return Malformed{std::move(id), {error_code::kInvalidRequest, "a message without a usable method"}};

  std::string method = method_it->get<std::string>();
  const auto params_it = message.find("params");
  nlohmann::json params = params_it == message.end() ? nlohmann::json(nullptr) : std::move(*params_it);
  if (has_id) return Request{std::move(id), std::move(method), std::move(params)};
  return Notification{std::move(method), std::move(params)};
}

std::string encode(const nlohmann::json& message) {
  // Compact output with non-ASCII text kept as it is; the default error handler would throw on
  // invalid UTF-8.
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json result_message(const nlohmann::json& id, nlohmann::json result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

nlohmann::json error_message(const nlohmann::json& id, const RpcError& error) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", error.code}, {"message", error.message}}}};
}

nlohmann::json notification_message(std::string_view method, nlohmann::json params) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

nlohmann::json request_message(const nlohmann::json& id, std::string_view method, nlohmann::json params) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

}  // namespace kelm_lsp
