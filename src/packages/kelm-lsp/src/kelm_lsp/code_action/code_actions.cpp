/*
 * Answers a code action request by joining two independent sources: localisation stubs built from
 * the diagnostics the editor sent back, and syntax repairs built from a new parse of the open
 * text. The handler reads the request before it takes the state, then computes everything under
 * one read, so targets, text and position encoding belong together. The stub actions carry only a
 * command, to be run by a later request, while the repairs carry their edits with them.
 */
#include "kelm_lsp/code_action/code_actions.h"

#include "kelm_lsp/code_action/repair_actions.h"
#include "kelm_lsp/diagnostics/diagnostic.h"
#include "kelm_lsp/diagnostics/document_diagnostics.h"
#include "kelm_lsp/uri/file_uri.h"
#include "kelm/util/white_space.h"
#include "kelm_lsp/workspace/deepest_scan_target.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string_view>

namespace kelm_lsp {
namespace {

using kelm::model::game_path::GamePathBuf;

// The key a "missing-localisation" diagnostic names; empty for any other diagnostic.
std::string missing_key(const nlohmann::json& diagnostic) {
  // The diagnostic comes from the client, so its shape is checked field by field; a wrong type
  // gives an empty key, not an exception.
  if (!diagnostic.is_object()) return {};
  const auto code = diagnostic.find("code");
  const auto message = diagnostic.find("message");
  if (code == diagnostic.end() || !code->is_string()) return {};
  if (message == diagnostic.end() || !message->is_string()) return {};
  return std::string(kelm::util::trim_unicode_white_space(
      missing_localisation_key(code->get_ref<const std::string&>(), message->get_ref<const std::string&>())));
}

nlohmann::json stub_action(const std::string& uri, const std::string& key, const nlohmann::json& diagnostic) {
  std::string title = fmt::format("Create localisation stub for `{}`", key);
  // The command name must equal kCreateLocalisationStubCommand, and the arguments must stay two
  // strings in this order, or handle_execute_command refuses the call.
  nlohmann::json command = {
      {"title", title}, {"command", "kelm.createLocalisationStub"}, {"arguments", {uri, key}}};
  return {{"title", std::move(title)},
          {"kind", "quickfix"},
          {"diagnostics", nlohmann::json::array({diagnostic})},
          {"command", std::move(command)},
          {"isPreferred", true}};
}

// One stub per key, attached to the first diagnostic that names it; only mods get stubs, since
// the game's own files are not the author's to extend.
void append_stub_actions(nlohmann::json& out, const CodeActionRequest& request, const std::optional<ScanTarget>& target) {
  if (!target || target->role != TargetRole::Mod) return;
  std::set<std::string, std::less<>> seen;
  for (const auto& diagnostic : request.diagnostics) {
    std::string key = missing_key(diagnostic);
    if (key.empty() || !seen.insert(key).second) continue;
    out.push_back(stub_action(request.uri, key, diagnostic));
  }
}

// Parsed as for the document's diagnostics, so that each repair answers a published problem.
std::vector<kelm::game::eu4::script::parser::ParseDiagnostic> parse_problems(
    const std::optional<std::filesystem::path>& path, const std::optional<ScanTarget>& target, std::string_view text) {
  // Stays empty when the document lies in no target or its path does not convert; the parse then
  // runs without a game path.
  std::optional<GamePathBuf> game_path;
  if (path && target)
    if (auto converted = GamePathBuf::from_physical(target->path, *path)) game_path = std::move(*converted);
  return parse_document(path.value_or(std::filesystem::path()), game_path ? &*game_path : nullptr, text)
      .parsed.diagnostics;
}

}  // namespace

CodeActionRequest CodeActionRequest::from_json(const nlohmann::json& params) {
  CodeActionRequest request;
  request.uri = params.at("textDocument").at("uri").get<std::string>();
  // Only the lines are kept: repairs are matched to the request by whole lines, so the column does
  // not matter.
  const auto& range = params.at("range");
  request.start_line = range.at("start").at("line").get<std::uint32_t>();
  request.end_line = range.at("end").at("line").get<std::uint32_t>();
  const auto& context = params.at("context");
  request.diagnostics = context.at("diagnostics");
  // A value of another kind is replaced by an empty array, so the stub loop has nothing to visit
  // and repairs can still be offered.
  if (!request.diagnostics.is_array()) request.diagnostics = nlohmann::json::array();
  // Absent and null both mean no filter; an empty list is a filter that matches nothing, so
  // code_actions answers null for it.
  const auto only = context.find("only");
  if (only != context.end() && !only->is_null()) request.only = only->get<std::vector<std::string>>();
  return request;
}

nlohmann::json code_actions(const CodeActionRequest& request, std::span<const ScanTarget> targets,
                            const std::string* text, PositionEncoding encoding) {
  // Exact: a narrower kind such as "quickfix.foo" names none of these actions.
  if (request.only && std::ranges::find(*request.only, "quickfix") == request.only->end()) return nullptr;
  const auto path = uri_to_file_path(request.uri);
  // A URI that is no file path leaves the target empty: no stubs are made, but the repairs below
  // need only the text.
  const auto target = path ? deepest_scan_target(targets, *path) : std::nullopt;
  nlohmann::json actions = nlohmann::json::array();
  append_stub_actions(actions, request, target);
  if (text) {
    const auto problems = parse_problems(path, target, *text);
    for (auto& action : repair_actions(request.uri, *text, problems, request.start_line, request.end_line, encoding))
      actions.push_back(std::move(action));
  }
  if (actions.empty()) return nullptr;
  return actions;
}

std::expected<nlohmann::json, RpcError> handle_code_action(ServerBackend& server, const MessageContext& message) {
  const CodeActionRequest request = CodeActionRequest::from_json(message.params);
  // The state stays read while the text is parsed: the repairs match the text they edit.
  return server.state.read([&](const ServerState& state) {
    const auto open = state.documents.find(request.uri);
    // Points into the state, so it must not outlive this read; without it only stubs can be
    // offered.
    const std::string* text = open != state.documents.end() && open->second.text ? &*open->second.text : nullptr;
    return code_actions(request, state.targets, text, state.position_encoding);
  });
}

}  // namespace kelm_lsp
