/*
 * Opens the store, loads the selections and writes JSON documents for the plug-in commands. Errors
 * from the layers below are turned into command errors here, so a caller can hand a failure
 * straight on.
 */
#include "kelm_cli/cli/handler/plugin/plugin_common.h"

#include <cstdio>

#include <fmt/format.h>

#include "kelm/game/eu4/base/snapshot/data_layout.h"
#include "kelm/plugin/builtin/adapters.h"
#include "kelm/plugin/paths/paths.h"

namespace kelm_cli::cli::handler::plugin {

std::expected<InstalledStore, CommandError> installed_store() {
  auto root = kelm::plugin::paths::checked_store_root(kelm::game::eu4::base::snapshot::data_root());
  if (!root) return std::unexpected(CommandError::from(root.error()));
  const auto adapters = kelm::plugin::builtin::adapters();
  auto installed = kelm::plugin::store::resolve_installed_version(*root, adapters);
  // Moves the root out, so the listing has to be built from it beforehand.
  return InstalledStore{std::move(*root), std::move(installed)};
}

std::expected<std::filesystem::path, CommandError> selections_file() {
  auto path = kelm::plugin::selection::selections_path();
  if (!path) return std::unexpected(CommandError::from(path.error()));
  return std::move(*path);
}

std::expected<kelm::plugin::selection::Selections, CommandError> load_selections() {
  auto path = selections_file();
  if (!path) return std::unexpected(std::move(path).error());
  auto selections = kelm::plugin::selection::Selections::load(*path);
  if (!selections) return std::unexpected(CommandError::from(selections.error()));
  return std::move(*selections);
}

std::expected<void, CommandError> print_json(const nlohmann::json& document) {
  // Invalid UTF-8 is written as the replacement character; the library's default handler would
  // throw instead. Valid non-ASCII text is left unescaped.
  const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // Output may sit in the stdio buffer after fwrite, so a full disk or closed pipe can first show
  // at the flush.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return std::unexpected(CommandError("failed to write to standard output"));
  return {};
}

}  // namespace kelm_cli::cli::handler::plugin
