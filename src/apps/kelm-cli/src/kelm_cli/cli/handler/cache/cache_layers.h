#pragma once
// The cache layers a `cache` subcommand works on, and the entries each of them lists.

#include <expected>
#include <filesystem>
#include <variant>
#include <vector>

#include "kelm_cli/cli/arg/value_enums.h"
#include "kelm/platform/cache_store/cache_error.h"
#include "kelm/platform/cache_store/layer/file_cache_layer.h"

namespace kelm_cli::cli::handler::cache {

using kelm::platform::cache_store::layer::CacheEntry;
using kelm::platform::cache_store::layer::FileCacheLayer;

// The parse cache is kept apart from the file layers: its operations also cover its generations
// and its older root.
struct ParseCacheTarget {
  std::filesystem::path dir;  // <root>/parse, as shown to the user
};

using CacheLayerTarget = std::variant<ParseCacheTarget, FileCacheLayer>;

// The layers selected by `--layer` (absent means all), in the order of the layer table.
std::vector<CacheLayerTarget> selected_layers(const std::filesystem::path& cache_root,
                                              std::optional<arg::CacheLayerArg> layer);

const std::string& layer_name(const CacheLayerTarget& target);
const std::filesystem::path& layer_dir(const CacheLayerTarget& target);

// The files of one layer; the parse cache's listing never fails.
std::expected<std::vector<CacheEntry>, kelm::platform::cache_store::CacheError> list_layer_entries(
    const std::filesystem::path& cache_root, const CacheLayerTarget& target);

}  // namespace kelm_cli::cli::handler::cache
