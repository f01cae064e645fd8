/*
 * Times one set of merge units twice and checks that both passes give the same result.
 * run_backend_bench settles the cache root and exports it before anything is loaded,
 * load_backend_playset fills a BackendPlayset from disk, and run_backend_units then takes that
 * playset as const for each pass. Within a pass the units run in parallel, but their results are
 * reduced afterwards in path order, so the digest does not depend on scheduling. Differing cold
 * and warm digests mean that the second pass, on the now filled cache root, produced something
 * else.
 */
#pragma once
// The backend half of the address-patch benchmark: every file that a mod shares with the game or
// with another mod is one merge unit (the game's file, else a copy of the earliest mod's file as
// the merge base, then each mod that has it; positions in argument order, dependencies from the
// mods' descriptors, content hashes the BLAKE3 of the bytes), analysed by the address-patch
// backend without a handler over trees loaded beforehand: once on a fresh cache root (cold), then
// again on the same root (warm). Failures and the first conflict of each unresolved unit go to
// standard error.

#include <tbb/parallel_for.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kelm/input/inventory/verified_ast_store.h"
#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/playset/resolved_mod.h"
#include "kelm/merge/address_patch/cache/caches.h"
#include "kelm/merge/backend/address_patch/address_patch_backend.h"
#include "kelm/playset/dependency/mod_dag.h"
#include "kelm/playset/descriptor/load_descriptor.h"
#include "kelm/platform/hash/blake3.h"
#include "script_files.h"

namespace kelm::bench {

struct BackendUnit {
  std::string path;
  // Not owned; null when the path does not parse or the registry has no family for it, and
  // run_backend_units then uses its fallback.
  const game::eu4::content::ContentFamilyDescriptor* family = nullptr;
  // The base comes first, then the mods by rising precedence.
  std::vector<merge::planning::dag_join::UnitContributor> contributors;
};

struct BackendPlayset {
  // Indexed like the roots, so a contributor's root index is both its place here and its
  // precedence.
  std::vector<std::string> ids;  // "game", then each mod's folder name
  merge::planning::dag::ModDag mod_dag;
  check::runtime::VerifiedAstStore store;
  std::vector<BackendUnit> units;
};

inline std::vector<input::resolve::ResolvedMod> backend_mods(const std::vector<std::filesystem::path>& mods) {
  std::vector<input::resolve::ResolvedMod> out;
  for (const auto& root : mods) {
    input::resolve::ResolvedMod mod;
    mod.steam_id_text = root.filename().string();
    mod.root = root;
    // A mod whose descriptor does not load still takes part, with the default descriptor.
    if (auto descriptor = playset::descriptor::load_descriptor(root / "descriptor.mod")) mod.descriptor = *descriptor;
    out.push_back(std::move(mod));
  }
  return out;
}

// Reads and parses every contributor file (untimed) into the store.
inline void load_backend_playset(BackendPlayset& playset, const std::filesystem::path& game,
                                 const std::vector<std::filesystem::path>& mods) {
  namespace fs = std::filesystem;
  const auto resolved = backend_mods(mods);
  playset.mod_dag = merge::planning::dag::build_mod_dag(resolved);
  std::vector<fs::path> roots = {game};
  playset.ids = {"game"};
  for (std::size_t i = 0; i < mods.size(); ++i) {
    roots.push_back(mods[i]);
    playset.ids.push_back(resolved[i].steam_id_text);
  }
  // Roots are visited by rising index, so each list is ascending and its front is 0 exactly when
  // the game has the file. The map's sorted keys also fix the order of the units, and with it the
  // digest.
  std::map<std::string, std::vector<std::size_t>> holders;  // path -> roots that have it
  for (std::size_t r = 0; r < roots.size(); ++r)
    for (const std::string& relative : list_script_files(roots[r])) holders[relative].push_back(r);

  for (auto& [relative, which] : holders) {
    const bool in_game = which.front() == 0;
    const std::size_t mod_count = which.size() - (in_game ? 1 : 0);
    // Keeps only files with something to merge: holders {0, 2} (game and one mod) and {1, 2} (two
    // mods) stay, while {0} and {2} are dropped.
    if (mod_count == 0 || (!in_game && mod_count < 2)) continue;
    BackendUnit unit;
    unit.path = relative;
    if (const auto path = model::game_path::GamePath::parse(relative))
      unit.family = game::eu4::content::families::eu4().family_for_path(*path);
    for (const std::size_t r : which) {
      merge::planning::dag_join::UnitContributor c;
      c.file = {playset.ids[r], relative, roots[r] / relative, true};
      c.mod_root = roots[r];
      c.precedence = r;
      c.is_base = r == 0;
      const std::string bytes = read_bytes(roots[r] / relative);
      c.content_hash = platform::hash::blake3_hex(bytes);
      // Without a game file, the first holder is entered twice: holders {1, 2} give a base copy at
      // precedence 0, then mod 1 and mod 2 at their own precedences. The copy has no content hash.
      if (unit.contributors.empty() && r != 0) {
        auto base = c;  // the merge-base copy of the earliest mod's file
        base.is_base = true;
        base.is_merge_base = true;
        base.precedence = 0;
        base.content_hash.reset();
        unit.contributors.push_back(std::move(base));
      }
      unit.contributors.push_back(std::move(c));
    }
    playset.units.push_back(std::move(unit));
  }

  // Merge-base copies are left out because they name the same mod id and file as the contributor
  // they were copied from, which is parsed anyway.
  std::vector<std::pair<std::size_t, std::size_t>> files;  // (unit, contributor) to parse
  for (std::size_t u = 0; u < playset.units.size(); ++u)
    for (std::size_t c = 0; c < playset.units[u].contributors.size(); ++c)
      if (!playset.units[u].contributors[c].is_merge_base) files.emplace_back(u, c);
  // One slot per file, so the parallel tasks write their results without a lock.
  std::vector<std::shared_ptr<const game::eu4::script::ParsedScriptFile>> parsed(files.size());
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    const auto& contributor = playset.units[files[i].first].contributors[files[i].second];
    auto file = std::make_shared<game::eu4::script::ParsedScriptFile>();
    file->mod_id = contributor.file.mod_id;
    file->relative_path = contributor.file.game_path;
    const std::string bytes = read_bytes(contributor.file.location);
    file->ast = game::eu4::script::parse_cache::parse_clausewitz_for_path(
                    contributor.file.game_path, game::eu4::text::decode_paradox_bytes(bytes).view())
                    .first;
    parsed[i] = std::move(file);
  });
  // Inserted one by one after the parallel loop has ended, so the store is filled by a single
  // thread and in the same order on every run.
  for (auto& file : parsed) playset.store.insert_loaded(std::move(file));
}

struct BackendRun {
  // The first three add up to the number of units; conflicts counts the single conflicts inside
  // the unresolved ones.
  std::size_t merged = 0, unresolved = 0, failed = 0, conflicts = 0;
  // Wall time of the whole parallel loop, whereas slowest_seconds is the time of one unit, so the
  // unit times can sum to more than this.
  double seconds = 0;
  std::string slowest;
  double slowest_seconds = 0;
  std::string digest;
};

// Analyses every unit in parallel, then walks the results in order to count them and build the
// digest. The report flag affects only what goes to standard error, not the counts or the digest.
inline BackendRun run_backend_units(const BackendPlayset& playset, bool report) {
  namespace backend = merge::backend;
  static const auto kNoFamily = game::eu4::content::ContentFamilyDescriptor::prefix("unknown", "common");
  // These defaults are shared by all requests, so no resolutions, versions or names are supplied
  // to the analysis.
  const merge::planning::dag::ReplacePathPolicy policy;
  const project::ResolutionMap resolutions;
  const backend::ModVersions versions;
  const backend::ModNames names;
  const project::EmitConfig emit;
  const backend::address_patch::AddressPatchBackend analyzer("eu4 unknown");

  const std::size_t n = playset.units.size();
  // Each slot starts as an error and is overwritten by the task of the same index.
  std::vector<backend::BackendUnitResult> results(n, merge::error::MergeError{});
  std::vector<double> seconds(n);
  const auto start = std::chrono::steady_clock::now();
  tbb::parallel_for(std::size_t{0}, n, [&](std::size_t i) {
    const BackendUnit& unit = playset.units[i];
    const backend::BackendUnitRequest request{unit.path,
                                              backend::FileUnitInput{unit.contributors},
                                              unit.family ? *unit.family : kNoFamily,
                                              backend::UnitModDag{playset.mod_dag, policy, {}},
                                              {},
                                              resolutions,
                                              versions,
                                              names,
                                              emit,
                                              playset.store};
    // Taken after the request is built, so a unit's time covers the analysis alone.
    const auto t0 = std::chrono::steady_clock::now();
    results[i] = analyzer.analyze(request);
    seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  });
  BackendRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Holds each path followed by its merged text, conflict ids or error message. Timings stay out,
  // since they would make equal runs differ.
  std::string digest_input;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& path = playset.units[i].path;
    digest_input += path;
    digest_input += '\n';
    // The strict comparison keeps the earlier path on a tie; the comma makes both assignments
    // depend on the condition.
    if (seconds[i] > run.slowest_seconds) run.slowest_seconds = seconds[i], run.slowest = path;
    if (const auto* merged = std::get_if<backend::BackendMerged>(&results[i])) {
      ++run.merged;
      digest_input += merged->text;
    } else if (const auto* open = std::get_if<backend::BackendUnresolved>(&results[i])) {
      ++run.unresolved;
      run.conflicts += open->conflicts.size();
      for (const auto& conflict : open->conflicts) digest_input += conflict.conflict_id + "\n";
      if (report && !open->conflicts.empty())
        std::fprintf(stderr, "unresolved %s (%zu): %s\n", path.c_str(), open->conflicts.size(),
                     open->message.substr(0, 300).c_str());
    } else {
      ++run.failed;
      const std::string message = std::get<merge::error::MergeError>(results[i]).display();
      digest_input += message;
      if (report) std::fprintf(stderr, "failed %s: %s\n", path.c_str(), message.c_str());
    }
  }
  run.digest = platform::hash::blake3_hex(digest_input).substr(0, 16);
  return run;
}

// Prints the slowest unit and the summary line.
inline void run_backend_bench(const std::filesystem::path& game, const std::vector<std::filesystem::path>& mods,
                              std::filesystem::path cache_root, int threads) {
  namespace fs = std::filesystem;
  // A root passed by the caller is used as it is and kept afterwards, so the first run is only as
  // cold as that directory.
  const bool own_root = cache_root.empty();
  if (own_root) {
    // mkdtemp writes the final name over the X characters, so it needs a mutable buffer.
    std::string tmpl = (fs::temp_directory_path() / "kelm-bench-ap-XXXXXX").string();
    cache_root = ::mkdtemp(tmpl.data());
  }
  ::setenv("KELM_CACHE_ROOT", cache_root.c_str(), 1);

  BackendPlayset playset;
  load_backend_playset(playset, game, mods);
  merge::address_patch::cache::reset_cache_counters();
  const BackendRun cold = run_backend_units(playset, true);
  // Clears what the cold run counted, so that the hits read below belong to the warm run alone.
  merge::address_patch::cache::reset_cache_counters();
  const BackendRun warm = run_backend_units(playset, false);
  const auto hits = merge::address_patch::cache::read_cache_counters();
  std::printf("slowest=%s seconds=%.4f\n", cold.slowest.c_str(), cold.slowest_seconds);
  // The unit counts come from the cold run. The thread count is printed as given and does not
  // limit the loops here. The joined digest string is a temporary that lives until printf returns,
  // so its pointer stays valid.
  std::printf(
      "units=%zu merged=%zu unresolved=%zu failed=%zu conflicts=%zu cold_seconds=%.4f warm_seconds=%.4f "
      "diff_hits=%llu dag_base_hits=%llu threads=%d digest=%s peak_rss_mb=%.1f\n",
      playset.units.size(), cold.merged, cold.unresolved, cold.failed, cold.conflicts, cold.seconds, warm.seconds,
      static_cast<unsigned long long>(hits.mod_diff_hits), static_cast<unsigned long long>(hits.dag_base_hits),
      threads, cold.digest == warm.digest ? cold.digest.c_str() : (cold.digest + "!=" + warm.digest).c_str(),
      peak_rss_mb());
  // Only a directory created here is deleted, and the error code overload keeps a failed removal
  // from throwing once the figures are printed.
  if (own_root) {
    std::error_code ec;
    fs::remove_all(cache_root, ec);
  }
}

}  // namespace kelm::bench
