// `config show`: the configuration as text or as JSON.
#include "kelm_cli/cli/handler/config/handle_config.h"

#include "kelm/util/utf8_validate.h"

#include <fmt/format.h>
#include <fmt/ostream.h>
#include <nlohmann/json.hpp>

namespace kelm_cli::cli::handler::config {
namespace {

constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

// An unset path becomes JSON null, so its key is still present in the document.
std::expected<nlohmann::ordered_json, CommandError> path_json(const std::optional<std::filesystem::path>& path) {
  if (!path) return nullptr;
  // Checked before the value enters the document, because dump() with its default handler throws
  // on invalid UTF-8.
  if (!kelm::util::is_valid_utf8(path->native())) return std::unexpected(CommandError(std::string(kInvalidPath)));
  return path->native();
}

// Stops at the first path that cannot be shown. Game paths are plain paths wrapped in an optional
// for the call, so they do not come out as null.
std::expected<nlohmann::ordered_json, CommandError> config_json(const dispatch::Config& config) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  auto steam = path_json(config.steam_root_path);
  if (!steam) return std::unexpected(steam.error());
  doc["steam_root_path"] = std::move(*steam);
  auto paradox = path_json(config.paradox_data_path);
  if (!paradox) return std::unexpected(paradox.error());
  doc["paradox_data_path"] = std::move(*paradox);
  nlohmann::ordered_json games = nlohmann::ordered_json::object();
  for (const auto& [name, path] : config.game_path) {
    auto value = path_json(path);
    if (!value) return std::unexpected(value.error());
    games[name] = std::move(*value);
  }
  doc["game_path"] = std::move(games);
  doc["extra_ignore_patterns"] = config.extra_ignore_patterns;
  return doc;
}

// The text form marks a missing path with a word, where the JSON form has null.
std::string path_or_unset(const std::optional<std::filesystem::path>& path) {
  return path ? path->string() : "<unset>";
}

}  // namespace

// The JSON document is complete before anything is printed, so a bad path yields an error and no
// partial output. The text form skips the UTF-8 check and prints paths as they are.
CommandResult handle_show(const dispatch::Config& config, bool json, std::ostream& out) {
  if (json) {
    auto doc = config_json(config);
    if (!doc) return std::unexpected(doc.error());
    out << doc->dump(2) << '\n';
    return 0;
  }
  fmt::print(out, "current configuration:\n");
  fmt::print(out, "  steam_root_path: {}\n", path_or_unset(config.steam_root_path));
  fmt::print(out, "  paradox_data_path: {}\n", path_or_unset(config.paradox_data_path));
  // An explicit marker keeps an empty map from looking like a heading with its entries cut off.
  if (config.game_path.empty()) {
    fmt::print(out, "  game_path: <empty>\n");
  } else {
    fmt::print(out, "  game_path:\n");
    for (const auto& [name, path] : config.game_path) fmt::print(out, "    {}: {}\n", name, path.string());
  }
  return 0;
}

}  // namespace kelm_cli::cli::handler::config
