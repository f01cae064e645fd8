/*
 * Answers the editor's definition and references requests. Each handler first reads the URI and
 * the cursor from the JSON parameters, then searches inside the state's read callback and passes
 * what it finds through locations_or_null.
 */
#include "kelm_lsp/navigation/navigation_requests.h"

#include "kelm_lsp/navigation/definition.h"
#include "kelm_lsp/navigation/references.h"
#include "kelm_lsp/server/locations.h"

namespace kelm_lsp {
namespace {

using kelm::game::eu4::editor::position::Position;

// The document's URI and the cursor of a text-document position request.
std::pair<std::string, Position> document_position(const nlohmann::json& params) {
  // `at` throws on a missing field, so a request without a position or a document leaves the
  // handler as an exception before the state is read.
  const auto& at = params.at("position");
  return {params.at("textDocument").at("uri").get<std::string>(),
          Position{at.at("line").get<std::uint32_t>(), at.at("character").get<std::uint32_t>()}};
}

}  // namespace

std::expected<nlohmann::json, RpcError> handle_definition(ServerBackend& server, const MessageContext& message) {
  const auto request = document_position(message.params);
  return server.state.read([&](const ServerState& state) -> std::expected<nlohmann::json, RpcError> {
    return locations_or_null(definition_locations(state, request.first, request.second));
  });
}

std::expected<nlohmann::json, RpcError> handle_references(ServerBackend& server, const MessageContext& message) {
  const auto request = document_position(message.params);
  const auto context = message.params.find("context");
  // Without a `context` object, or without the flag in it, declarations are left out. The object
  // test has to come first because `value` throws on any other JSON type.
  const bool include_declaration =
      context != message.params.end() && context->is_object() && context->value("includeDeclaration", false);
  return server.state.read([&](const ServerState& state) -> std::expected<nlohmann::json, RpcError> {
    return locations_or_null(reference_locations(state, request.first, request.second, include_declaration));
  });
}

}  // namespace kelm_lsp
