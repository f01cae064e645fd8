#pragma once
// What several `plugin` subcommands share: the store with its installed listing, the
// selections file, and the form of their JSON documents.

#include <expected>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "kelm_cli/cli/command_result.h"
#include "kelm/plugin/selection/selections.h"
#include "kelm/plugin/store/listing.h"

namespace kelm_cli::cli::handler::plugin {

struct InstalledStore {
  std::filesystem::path root;
  kelm::plugin::store::PluginCatalogue installed;  // with the built-in adapters
};

// The checked store under the data root and what it holds.
std::expected<InstalledStore, CommandError> installed_store();

std::expected<std::filesystem::path, CommandError> selections_file();

// The selections file; a missing one gives empty selections.
std::expected<kelm::plugin::selection::Selections, CommandError> load_selections();

// Two-space indent, object members in byte order of their keys, then a line feed.
std::expected<void, CommandError> print_json(const nlohmann::json& document);

}  // namespace kelm_cli::cli::handler::plugin
