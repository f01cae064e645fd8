/*
 * Runs the server's start in two steps. handle_initialize works out the targets, options and
 * encoding, loads the schema on the blocking pool, reports problems to the editor, and then stores
 * the results in the shared state and the schema slot before it answers with the capabilities. A
 * schema that cannot be loaded fails the request, while unreadable options only cause a warning.
 * handle_initialized then marks the workspace as pending and starts its first refresh from the
 * stored state.
 */
#include "kelm_lsp/initialize/initialize.h"

#include "kelm_lsp/code_action/localisation_stub.h"
#include "kelm_lsp/initialize/initialization_options.h"
#include "kelm_lsp/initialize/scan_targets.h"

#include <fmt/format.h>

#include <exception>

namespace kelm_lsp {

namespace {

using kelm::game::eu4::editor::position::PositionEncoding;
using kelm::game::eu4::editor::schema::EditorSchema;

// Gives the bare number with one decimal, so 1234567 ns becomes "1.2"; the caller adds the unit.
std::string milliseconds(std::chrono::nanoseconds duration) {
  return fmt::format("{:.1f}", std::chrono::duration<double, std::milli>(duration).count());
}

// Carries its own unit, unlike milliseconds, so that a stage without a time reads "n/a" and not
// "n/a ms".
std::string optional_milliseconds(const std::optional<std::chrono::nanoseconds>& duration) {
  return duration ? milliseconds(*duration) + " ms" : "n/a";
}

}  // namespace

PositionEncoding negotiated_encoding(const nlohmann::json& params) {
  const nlohmann::json::json_pointer pointer("/capabilities/general/positionEncodings");
  // `contains` is false when a level of the pointer is missing, so the `at` below finds its value
  // and does not throw.
  if (!params.is_object() || !params.contains(pointer)) return PositionEncoding::Utf16;
  const auto& offered = params.at(pointer);
  if (!offered.is_array()) return PositionEncoding::Utf16;
  // The editor's order of preference is not followed: ["utf-16", "utf-8"] still gives UTF-8. An
  // element that is not a string just compares unequal.
  for (const auto& encoding : offered)
    if (encoding == "utf-8") return PositionEncoding::Utf8;
  return PositionEncoding::Utf16;
}

nlohmann::json initialize_result(PositionEncoding encoding) {
  // In the protocol, sync kind 2 is incremental: after opening a document, the editor sends
  // changed ranges and not the whole text each time.
  nlohmann::json capabilities = {
      {"textDocumentSync", 2},
      {"completionProvider", {{"resolveProvider", false}, {"triggerCharacters", {".", "_", ":"}}}},
      {"hoverProvider", true},
      {"definitionProvider", true},
      {"referencesProvider", true},
      {"documentSymbolProvider", true},
      {"workspaceSymbolProvider", true},
      {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}, {"resolveProvider", false}}},
      {"executeCommandProvider", {{"commands", {kCreateLocalisationStubCommand}}}},
  };
  // Left out for UTF-16, which the protocol assumes when the server names no encoding.
  if (encoding == PositionEncoding::Utf8) capabilities["positionEncoding"] = "utf-8";
  return {{"capabilities", std::move(capabilities)}};
}

std::string rule_pack_log_line(const kelm::game::eu4::editor::schema::SchemaInfo& info,
                               std::chrono::nanoseconds task) {
  // The id is hexadecimal, so a cut at 12 bytes never splits a character.
  const std::string_view source_id = std::string_view(info.source_id).substr(0, 12);
  return fmt::format(
      "kelm lsp loaded compiled CWT rule pack: {} roots, {} aliases, {}, source {}, hash {}, cache {}, compile {}, "
      "total {} ms, task {} ms",
      info.root_count, info.alias_count, kelm::game::eu4::editor::schema::rule_pack_source_text(info.source),
      source_id, optional_milliseconds(info.hash_time), optional_milliseconds(info.cache_time),
      optional_milliseconds(info.compile_time), milliseconds(info.total_time), milliseconds(task));
}

std::expected<nlohmann::json, RpcError> handle_initialize(ServerBackend& server, const MessageContext& message) {
  if (!message.params.is_object())
    return std::unexpected(RpcError{error_code::kInvalidParams, "initialize takes an object of parameters"});
  auto workspace = determine_scan_targets(message.params);
  bool show_game_diagnostics = false;
  // Takes the raw body and not `params`, in which a repeated key has already been merged. On an
  // error the flag keeps its default of false and the start goes on.
  if (auto options = read_initialization_options(message.body)) {
    show_game_diagnostics = options->show_game_diagnostics;
  } else {
    server.log(LogType::Warning, fmt::format("kelm lsp ignored unreadable initializationOptions: {}", options.error()));
  }
  const PositionEncoding encoding = negotiated_encoding(message.params);

  // Taken before the task is handed over, so the logged task time includes any wait for a pool
  // thread, which the schema's own total may not show.
  const auto started = std::chrono::steady_clock::now();
  // Holds an error until the task gives a result, and an exception from the task replaces it with
  // its own text. The check below therefore handles a failed load and a throwing one alike.
  std::expected<EditorSchema, std::string> schema = std::unexpected(std::string("the schema task did not run"));
  try {
    schema = server.run_blocking([] { return EditorSchema::active(); }).get();
  } catch (const std::exception& e) {
    schema = std::unexpected(std::string(e.what()));
  }
  // Returns before the writes below, so a failed initialize leaves the state and the schema slot
  // as they were.
  if (!schema)
    return std::unexpected(
        RpcError{error_code::kInternalError, fmt::format("kelm lsp could not load its CWT schema: {}", schema.error())});
  server.log(LogType::Info, rule_pack_log_line(schema->info(), std::chrono::steady_clock::now() - started));

  for (const std::string& problem : workspace.problems)
    server.log(LogType::Warning, fmt::format("kelm lsp: {}; the folder is read as one mod", problem));
  // Told once, as a message the editor shows: a log line goes unseen, and the findings held
  // back for it would otherwise look like a clean mod.
  std::vector<std::string> missing_names;
  // Gathers one line for each missing dependency, so that several of them make a single message in
  // the editor and not a row of popups.
  std::string missing_text;
  for (const MissingDependency& dependency : workspace.missing) {
    if (!missing_text.empty()) missing_text += '\n';
    missing_text += missing_dependency_message(dependency);
    missing_names.push_back(dependency.name);
  }
  if (!missing_text.empty()) {
    server.log(LogType::Warning, missing_text);
    server.show_message(LogType::Warning, missing_text);
  }
  // The four fields change in one write, so a reader of the state does not see new targets beside
  // an old encoding.
  server.state.write([&](ServerState& state) {
    state.targets = std::move(workspace.targets);
    state.missing_dependencies = std::move(missing_names);
    state.show_game_diagnostics = show_game_diagnostics;
    state.position_encoding = encoding;
  });
  // Moves the schema away, so whatever reads it, such as the log line above, has to come earlier.
  server.schema_slot.write([&](SchemaSlot& slot) { slot = std::move(*schema); });
  return initialize_result(encoding);
}

void handle_initialized(ServerBackend& server) {
  server.log(LogType::Info, "kelm lsp initialized");
  // Set before the refresh is asked for, so whatever the refresh starts finds the flag already
  // raised.
  server.state.write([](ServerState& state) { state.workspace_pending = true; });
  server.refresh_workspace();
}

}  // namespace kelm_lsp
