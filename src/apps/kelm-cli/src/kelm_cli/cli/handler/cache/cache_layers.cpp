/*
 * Turns the `--layer` choice into a list of targets and answers for either kind of target what it
 * is called, where it lies and what it holds. The table's layer with id 0 becomes a
 * ParseCacheTarget and the others a FileCacheLayer; the helpers branch on that variant, so listing
 * code need not.
 */
#include "kelm_cli/cli/handler/cache/cache_layers.h"

#include "kelm/game/eu4/script/parse_cache/maintenance.h"
#include "kelm/platform/cache_store/cache_root.h"

namespace kelm_cli::cli::handler::cache {

namespace cache_store = kelm::platform::cache_store;
namespace parse_cache = kelm::game::eu4::script::parse_cache;

std::vector<CacheLayerTarget> selected_layers(const std::filesystem::path& cache_root,
                                              std::optional<arg::CacheLayerArg> layer) {
  // The enum's number is compared with the ids in the layer table, so the two numberings must
  // agree. All skips that comparison.
  const auto wanted = static_cast<std::uint8_t>(layer.value_or(arg::CacheLayerArg::All));
  const bool all = layer.value_or(arg::CacheLayerArg::All) == arg::CacheLayerArg::All;
  std::vector<CacheLayerTarget> targets;
  for (const cache_store::CacheLayerInfo& info : cache_store::kCacheLayers) {
    if (!all && info.id != wanted) continue;
    if (info.id == 0) {
      targets.emplace_back(ParseCacheTarget{cache_root / info.name});
    } else {
      targets.emplace_back(FileCacheLayer(cache_root, info));
    }
  }
  return targets;
}

const std::string& layer_name(const CacheLayerTarget& target) {
  // Static because a reference to it is returned; an ordinary local would dangle.
  static const std::string kParse = "parse";
  if (const auto* layer = std::get_if<FileCacheLayer>(&target)) return layer->name();
  return kParse;
}

const std::filesystem::path& layer_dir(const CacheLayerTarget& target) {
  if (const auto* layer = std::get_if<FileCacheLayer>(&target)) return layer->dir();
  return std::get<ParseCacheTarget>(target).dir;
}

std::expected<std::vector<CacheEntry>, cache_store::CacheError> list_layer_entries(
    const std::filesystem::path& cache_root, const CacheLayerTarget& target) {
  if (const auto* layer = std::get_if<FileCacheLayer>(&target)) return layer->list_entries();
  std::vector<CacheEntry> entries;
  // Listed from the cache root, not from target.dir. The label "parse" must equal what layer_name
  // returns.
  for (parse_cache::ParseCacheListEntry& e : parse_cache::list_entries(cache_root)) {
    entries.push_back(CacheEntry{"parse", std::move(e.key), std::move(e.path), e.modified, e.size});
  }
  return entries;
}

}  // namespace kelm_cli::cli::handler::cache
