#pragma once
// The directories that the workspace indexes, chosen once by `initialize`: a project manifest
// named by the environment, else an explicit list from the environment, else the playset of
// the editor's workspace folders or root URI (workspace_playset.h).

#include "kelm_lsp/initialize/workspace_playset.h"
#include "kelm_lsp/server/server_state.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kelm_lsp {

inline constexpr const char* kProjectManifestVariable = "KELM_LSP_PROJECT_MANIFEST";
inline constexpr const char* kTargetsJsonVariable = "KELM_LSP_TARGETS_JSON";

// The targets for the initialize parameters `params`, in order of precedence. Never fails:
// every failure falls through to the next source or to an empty list, silently. Only a
// workspace folder read as one mod can miss a dependency.
WorkspaceTargets determine_scan_targets(const nlohmann::json& params);

// The game root and the mod roots that the project file `manifest` resolves to.
std::vector<ScanTarget> manifest_scan_targets(std::string_view manifest);

// Reads KELM_LSP_TARGETS_JSON's text: an array of {"path", "role"} objects or [path, role]
// pairs. Repeated keys, missing keys, other roles or types make the whole text unreadable.
// Paths are not checked here.
std::expected<std::vector<ScanTarget>, std::string> parse_env_scan_targets(std::string_view text);

// The mod targets of the workspace folders' file URIs, else of the root URI.
std::vector<ScanTarget> workspace_folder_targets(const nlohmann::json& params);

// Keeps the first target of each path.
std::vector<ScanTarget> without_duplicate_paths(std::vector<ScanTarget> targets);

}  // namespace kelm_lsp
