/*
 * Carries out the `cache` subcommands. run_cache packs the root, the output stream and the current
 * time into a Context and passes it to the function for the subcommand; handle_cache supplies the
 * real ones. Apart from the one that prints the root, the subcommands get their targets from
 * selected_layers and treat the parse cache and the file layers through their separate interfaces.
 * A layer operation that reports an error ends the command there, and what was printed or removed
 * before it stays so. Counts and sizes are summed with saturation, so a huge total sticks at the
 * maximum instead of wrapping.
 */
#include "kelm_cli/cli/handler/cache/handle_cache.h"

#include "kelm_cli/cli/handler/cache/cache_layers.h"
#include "kelm_cli/cli/handler/cache/cache_text.h"
#include "kelm/game/eu4/script/parse_cache/maintenance.h"
#include "kelm/platform/cache_store/cache_root.h"
#include "kelm/util/saturating.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <iostream>
#include <limits>

namespace kelm_cli::cli::handler::cache {
namespace {

namespace cache_store = kelm::platform::cache_store;
namespace parse_cache = kelm::game::eu4::script::parse_cache;

CommandError cache_error(const cache_store::CacheError& e) { return CommandError(e.display()); }
CommandError io_error(const cache_store::IoError& e) { return CommandError(e.display()); }

// Holds references to the root and the stream, so it must not outlive the run_cache call that
// builds it.
struct Context {
  const std::filesystem::path& root;
  std::ostream& out;
  WallTime now;
};

// Prints a row as soon as its layer is read, so an error in a later layer leaves the earlier rows
// on the output without a total. The oldest and newest times span all selected layers and read
// "n/a" when no entry was found.
CommandResult stats(const arg::KelmCliCacheStatsArgs& args, const Context& cx) {
  fmt::print(cx.out, "cache root: {}\n", cx.root.string());
  fmt::print(cx.out, "layer       entries  size       path\n");
  std::uint64_t total_count = 0;
  std::uint64_t total_size = 0;
  std::optional<WallTime> oldest;
  std::optional<WallTime> newest;
  for (const CacheLayerTarget& target : selected_layers(cx.root, args.layer)) {
    auto entries = list_layer_entries(cx.root, target);
    if (!entries) return std::unexpected(cache_error(entries.error()));
    std::uint64_t size = 0;
    for (const CacheEntry& e : *entries) {
      size = kelm::util::saturating_add(size, e.size);
      if (!oldest || e.modified < *oldest) oldest = e.modified;
      if (!newest || e.modified > *newest) newest = e.modified;
    }
    total_count = kelm::util::saturating_add(total_count, entries->size());
    total_size = kelm::util::saturating_add(total_size, size);
    // The widths 11, 7 and 9 line up with the heading above the loop and the total line below it;
    // change them together.
    fmt::print(cx.out, "{:<11} {:>7}  {:>9}  {}\n", layer_name(target), entries->size(), format_size(size),
               layer_dir(target).string());
  }
  fmt::print(cx.out, "total:      {:>7}  {:>9}\n", total_count, format_size(total_size));
  const auto when = [&](const std::optional<WallTime>& t) { return t ? format_modified(*t, cx.now) : "n/a"; };
  fmt::print(cx.out, "oldest:     {}\n", when(oldest));
  fmt::print(cx.out, "newest:     {}\n", when(newest));
  return 0;
}

// Gathers the entries of all selected layers before printing, both to sort them together and so
// that a layer that cannot be listed ends the command before the heading appears.
CommandResult list(const arg::KelmCliCacheListArgs& args, const Context& cx) {
  std::vector<CacheEntry> all;
  for (const CacheLayerTarget& target : selected_layers(cx.root, args.layer)) {
    auto entries = list_layer_entries(cx.root, target);
    if (!entries) return std::unexpected(cache_error(entries.error()));
    std::move(entries->begin(), entries->end(), std::back_inserter(all));
  }
  // Groups by layer, then puts the oldest first, then orders by key, so equal times still give a
  // steady output.
  std::stable_sort(all.begin(), all.end(), [](const CacheEntry& a, const CacheEntry& b) {
    if (a.layer != b.layer) return a.layer < b.layer;
    if (a.modified != b.modified) return a.modified < b.modified;
    return a.key < b.key;
  });
  fmt::print(cx.out, "layer       modified                         size       key\n");
  for (const CacheEntry& e : all) {
    fmt::print(cx.out, "{:<11} {:<32} {:>9}  {}\n", e.layer, format_modified(e.modified, cx.now), format_size(e.size),
               e.key);
  }
  return 0;
}

// Works in two passes over the same targets: first entries past the age limit go, then the byte
// cap is applied to what is left. In the other order the cap could evict recent entries to make
// room for ones that the age limit removes anyway.
CommandResult clean(const arg::KelmCliCacheCleanArgs& args, const Context& cx) {
  const std::vector<CacheLayerTarget> targets = selected_layers(cx.root, args.layer);
  std::uint64_t removed = 0;
  for (const CacheLayerTarget& target : targets) {
    if (const auto* layer = std::get_if<FileCacheLayer>(&target)) {
      auto n = layer->purge_older_than(args.older_than);
      if (!n) return std::unexpected(cache_error(n.error()));
      removed = kelm::util::saturating_add(removed, *n);
    } else {
      // The parse cache is purged through the cache root and reports an IoError, where a file
      // layer reports a CacheError; hence the two conversions.
      auto n = parse_cache::purge_older_than(cx.root, args.older_than);
      if (!n) return std::unexpected(io_error(n.error()));
      removed = kelm::util::saturating_add(removed, *n);
    }
  }
  fmt::print(cx.out, "removed: {} entries older than {} days\n", removed, args.older_than);

  // The cap is handed whole to each target, not shared out among them, so several layers together
  // may hold more than this number.
  const std::uint64_t cap = args.byte_cap.value_or(cache_store::cache_cap_bytes());
  std::uint64_t evicted = 0;
  std::uint64_t freed = 0;
  for (const CacheLayerTarget& target : targets) {
    if (const auto* layer = std::get_if<FileCacheLayer>(&target)) {
      auto summary = layer->evict_to_byte_cap(cap);
      if (!summary) return std::unexpected(cache_error(summary.error()));
      evicted = kelm::util::saturating_add(evicted, summary->removed);
      freed = kelm::util::saturating_add(freed, summary->bytes);
    } else {
      const parse_cache::ParseCacheGcReport report = parse_cache::gc_with_cap(cx.root, cap);
      evicted = kelm::util::saturating_add(evicted, report.removed);
      // Adds nothing unless the size shrank. Without the test, a cache that grew meanwhile would
      // turn the difference into an enormous count of freed bytes.
      if (report.bytes_before > report.bytes_after) freed = kelm::util::saturating_add(freed, report.bytes_before - report.bytes_after);
    }
  }
  fmt::print(cx.out, "byte-cap: evicted {} files ({}) with cap {}\n", evicted, format_size(freed), format_size(cap));
  return 0;
}

// Refuses before touching anything unless `--yes` is given. The entries are counted first, because
// nothing is left to count afterwards; a listing error therefore ends the command with every layer
// still in place.
CommandResult clear(const arg::KelmCliCacheClearArgs& args, const Context& cx) {
  if (!args.yes) return std::unexpected(CommandError("refusing to clear cache without --yes"));
  const std::vector<CacheLayerTarget> targets = selected_layers(cx.root, args.layer);
  std::uint64_t count = 0;
  std::uint64_t size = 0;
  for (const CacheLayerTarget& target : targets) {
    auto entries = list_layer_entries(cx.root, target);
    if (!entries) return std::unexpected(cache_error(entries.error()));
    count = kelm::util::saturating_add(count, entries->size());
    for (const CacheEntry& e : *entries) size = kelm::util::saturating_add(size, e.size);
  }
  // Layers are cleared one after another, so an error here can leave the earlier ones already
  // empty.
  for (const CacheLayerTarget& target : targets) {
    if (const auto* layer = std::get_if<FileCacheLayer>(&target)) {
      if (auto done = layer->clear(); !done) return std::unexpected(cache_error(done.error()));
    } else if (auto done = parse_cache::cache_clean(cx.root); !done) {
      return std::unexpected(io_error(done.error()));
    }
  }
  // Names the layer's own directory when one layer was selected, otherwise the root. The reference
  // may point into `targets`, which must live until the line is printed.
  const std::filesystem::path& place = targets.size() == 1 ? layer_dir(targets.front()) : cx.root;
  fmt::print(cx.out, "removed: {} entries ({}) from {}\n", count, format_size(size), place.string());
  return 0;
}

// Joins the lambdas below into one visitor for std::visit. A subcommand added to the variant
// without a lambda that accepts it does not compile.
template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

}  // namespace

CommandResult run_cache(const arg::KelmCliCacheArgs& args, const std::filesystem::path& cache_root, std::ostream& out,
                        std::chrono::system_clock::time_point now) {
  const Context cx{cache_root, out, now};
  return std::visit(Overloaded{
                        [&](const arg::KelmCliCacheStatsArgs& a) { return stats(a, cx); },
                        [&](const arg::KelmCliCacheListArgs& a) { return list(a, cx); },
                        [&](const arg::KelmCliCacheCleanArgs& a) { return clean(a, cx); },
                        [&](const arg::KelmCliCacheClearArgs& a) { return clear(a, cx); },
                        [&](const arg::KelmCliCacheWhereArgs&) -> CommandResult {
                          fmt::print(cx.out, "{}\n", cx.root.string());
                          return 0;
                        },
                    },
                    args.command);
}

CommandResult handle_cache(const arg::KelmCliCacheArgs& args) {
  const CommandResult result =
      run_cache(args, cache_store::default_kelm_cache_dir(), std::cout, std::chrono::system_clock::now());
  // Reached on errors too, so rows already printed go out before the caller deals with the result.
  std::cout.flush();
  return result;
}

}  // namespace kelm_cli::cli::handler::cache
