/*
 * Chooses the directories to index from the first source that applies. The manifest variable
 * decides alone once it is set; the JSON list counts only if it can be read and names at least one
 * existing directory; otherwise the editor's folders go through workspace_playset_targets. Each
 * source yields ScanTargets, a path with a game or mod role, and without_duplicate_paths thins
 * them in all three. Parse errors are kept as text by the readers, but determine_scan_targets
 * drops them.
 */
#include "kelm_lsp/initialize/scan_targets.h"

#include "kelm_lsp/initialize/workspace_playset.h"

#include "kelm/game/eu4/base/data/strict_json.h"
#include "kelm/input/config/config_loading.h"
#include "kelm/input/resolve/input_views.h"
#include "kelm_lsp/uri/file_uri.h"
#include "kelm/util/utf8_validate.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

namespace kelm_lsp {

namespace {

using kelm::game::eu4::base::data::JsonPath;

// The match is exact, so "Mod" or " game" names no role.
std::optional<TargetRole> role_named(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text == "game") return TargetRole::Game;
  if (text == "mod") return TargetRole::Mod;
  return std::nullopt;
}

// Both spellings end in the same two pointers and share the checks below: {"path": "/a", "role":
// "mod"} and ["/a", "mod"] give the same target. The index in the errors counts from zero.
std::expected<ScanTarget, std::string> env_target(const nlohmann::json& element, std::size_t index) {
  const nlohmann::json* path = nullptr;
  const nlohmann::json* role = nullptr;
  if (element.is_object()) {
    if (auto it = element.find("path"); it != element.end()) path = &*it;
    if (auto it = element.find("role"); it != element.end()) role = &*it;
  } else if (element.is_array() && element.size() == 2) {
    path = &element[0];
    role = &element[1];
  } else {
    return std::unexpected(fmt::format("element {} is neither an object nor a [path, role] pair", index));
  }
  if (path == nullptr || !path->is_string())
    return std::unexpected(fmt::format("element {} has no string path", index));
  // A role that is absent and one that is not recognised give the same error.
  const auto parsed_role = role == nullptr ? std::nullopt : role_named(*role);
  if (!parsed_role) return std::unexpected(fmt::format("element {} has no role \"game\" or \"mod\"", index));
  return ScanTarget{std::filesystem::path(path->get<std::string>()), *parsed_role};
}

// The error code overload makes a path that cannot be examined count as no directory, where the
// other overload would throw.
bool names_directory(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

// Keeps the order of the list and compares paths alone, so a path given first as game and later as
// mod stays game. Nothing is resolved on disk: "/a" and "/a/" count as two paths.
std::vector<ScanTarget> without_duplicate_paths(std::vector<ScanTarget> targets) {
  std::vector<ScanTarget> kept;
  for (ScanTarget& target : targets) {
    bool seen = false;
    for (const ScanTarget& earlier : kept) seen = seen || earlier.path == target.path;
    if (!seen) kept.push_back(std::move(target));
  }
  return kept;
}

std::expected<std::vector<ScanTarget>, std::string> parse_env_scan_targets(std::string_view text) {
  if (!kelm::util::is_valid_utf8(text)) return std::unexpected(std::string("not valid UTF-8"));
  // A key given twice inside an element makes the list unreadable.
  auto parsed = kelm::game::eu4::base::data::parse_strict_json(
      text, [](JsonPath path, std::string_view) { return path.size() == 1; });
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  if (!parsed->is_array()) return std::unexpected(std::string("not a JSON array"));
  std::vector<ScanTarget> targets;
  // One bad element discards the whole list, including the targets already read.
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    auto target = env_target((*parsed)[i], i);
    if (!target) return std::unexpected(std::move(target.error()));
    targets.push_back(std::move(*target));
  }
  return targets;
}

std::vector<ScanTarget> manifest_scan_targets(std::string_view manifest) {
  if (!kelm::util::is_valid_utf8(manifest)) return {};
  namespace input = kelm::input;
  auto loaded = input::config::load_or_init_config();
  // A configuration that cannot be loaded is replaced by the defaults, so the manifest is still
  // tried.
  input::config::Config config = loaded ? std::move(loaded->config) : input::config::Config{};
  input::request::InputRequest request(
      input::request::InputSource{input::request::InputSource::Project{std::filesystem::path(std::string(manifest))}},
      std::move(config));
  auto resolved = input::resolve::resolve_input_targets(request, true);
  // A manifest that does not resolve gives an empty list, which the caller cannot tell from one
  // without targets.
  if (!resolved) return {};
  std::vector<ScanTarget> targets;
  for (auto& target : *resolved)
    targets.push_back(ScanTarget{std::move(target.path), target.is_mod ? TargetRole::Mod : TargetRole::Game});
  return without_duplicate_paths(std::move(targets));
}

std::vector<ScanTarget> workspace_folder_targets(const nlohmann::json& params) {
  std::vector<ScanTarget> targets;
  if (auto folders = params.find("workspaceFolders"); folders != params.end() && folders->is_array()) {
    // Entries without a string URI, or whose URI gives no file path, are passed over one by one,
    // and the rest still count. Every folder is taken as a mod here.
    for (const auto& folder : *folders) {
      if (!folder.is_object()) continue;
      auto uri = folder.find("uri");
      if (uri == folder.end() || !uri->is_string()) continue;
      if (auto path = uri_to_file_path(uri->get_ref<const std::string&>()))
        targets.push_back(ScanTarget{std::move(*path), TargetRole::Mod});
    }
  }
  // The root URI is used when no folder gave a path, which includes a folder list that is present
  // but holds no usable entry.
  if (targets.empty()) {
    if (auto root = params.find("rootUri"); root != params.end() && root->is_string())
      if (auto path = uri_to_file_path(root->get_ref<const std::string&>()))
        targets.push_back(ScanTarget{std::move(*path), TargetRole::Mod});
  }
  return without_duplicate_paths(std::move(targets));
}

WorkspaceTargets determine_scan_targets(const nlohmann::json& params) {
  // The variable being set is what counts: if its manifest gives no targets, the empty list is
  // returned and the sources below are not tried.
  if (const char* manifest = std::getenv(kProjectManifestVariable)) return {manifest_scan_targets(manifest), {}};
  if (const char* listed = std::getenv(kTargetsJsonVariable)) {
    // An unreadable list, or one in which no path is an existing directory, falls through to the
    // workspace folders. If only some are missing, the others are used.
    if (auto parsed = parse_env_scan_targets(listed)) {
      std::vector<ScanTarget> existing;
      for (ScanTarget& target : *parsed)
        if (names_directory(target.path)) existing.push_back(std::move(target));
      existing = without_duplicate_paths(std::move(existing));
      if (!existing.empty()) return {std::move(existing), {}};
    }
  }
  // Parameters that are not an object are replaced by an empty one, which yields no folders.
  return workspace_playset_targets(workspace_folder_targets(params.is_object() ? params : nlohmann::json::object()));
}

}  // namespace kelm_lsp
