// The address-patch diff on real inputs: for every .txt, .gui, .gfx and .lua file that a mod
// shares with the game, both are parsed (untimed), then the mod's patches are computed under its
// content family's key rules, encoded and decoded, applied to the base, and the result diffed
// against the mod: a residue other than value changes between loosely equal values is a
// mismatch. Files are handled in batches so that only one batch of trees is held at a time.
// Best of three runs. Lines: the slowest file, then
//   files=N statements=S patches=P mismatches=M seconds=S statements_per_s=X threads=T peak_rss_mb=Q
// (statements of base and mod at every depth).
// With --siblings, the files that two or more mods share are also merged as siblings (see
// support/sibling_merge_run.h), which adds a line.
// With --backend, only the backend's unit analysis runs (see support/address_patch_backend_run.h),
// cold and then warm on one cache root (--cache-root DIR, else a temporary one). Lines: the
// slowest unit, then
//   units=N merged=M unresolved=U failed=F conflicts=C cold_seconds=S warm_seconds=W diff_hits=D
//   dag_base_hits=B threads=T digest=H peak_rss_mb=Q
// (digest of the merged texts and conflict ids in path order).
// Usage: kelm_bench_address_patch GAME MOD [MOD...] [--threads T] [--siblings | --backend [--cache-root DIR]]

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/merge/address_patch/patch/patch_codec.h"
#include "kelm/merge/address_patch/patch/patch_compute.h"
#include "kelm/game/eu4/script/value_comparison.h"
#include "kelm/merge/address_patch/patch_apply.h"
#include "kelm/platform/allocator/tune_allocator.h"
#include "support/address_patch_backend_run.h"
#include "support/playset_args.h"
#include "support/sibling_merge_run.h"
#include "support/script_files.h"

namespace fs = std::filesystem;
namespace ap = kelm::merge::address_patch;
namespace cs = kelm::platform::cache_store;
namespace parser = kelm::game::eu4::script::parser;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBatch = 64;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct SharedFile {
  std::string relative;
  fs::path base;
  fs::path mod;
};

struct FileResult {
  std::uint64_t statements = 0, patches = 0, mismatches = 0;
  double seconds = 0;
};

std::uint64_t count_statements(std::span<const parser::AstStatement> statements) {
  std::uint64_t n = 0;
  for (const parser::AstStatement& s : statements) {
    if (s.is_comment()) continue;
    ++n;
    if (s.value().is_block()) n += count_statements(s.value().items());
  }
  return n;
}

parser::AstFile parse(const std::string& relative, const fs::path& path) {
  const std::string bytes = kelm::bench::read_bytes(path);
  return kelm::game::eu4::script::parse_cache::parse_clausewitz_for_path(
             relative, kelm::game::eu4::text::decode_paradox_bytes(bytes).view())
      .first;
}

FileResult round_trip(const std::string& relative, const parser::AstFile& base, const parser::AstFile& mod) {
  const auto path = kelm::model::game_path::GamePath::parse(relative);
  const auto* family = path ? kelm::game::eu4::content::families::eu4().family_for_path(*path) : nullptr;
  const kelm::game::eu4::content::MergePolicies policies = family ? family->merge_policies
                                                                   : kelm::game::eu4::content::MergePolicies{};
  const auto& source = policies.merge_key_source;
  const auto& nested = policies.nested_merge_key_source;
  FileResult r;
  r.statements = count_statements(base.statements) + count_statements(mod.statements);
  const auto start = Clock::now();
  const auto patches = ap::patch::compute_mod_patches(base.statements, mod.statements, source, nested);
  const cs::Bytes bytes = cs::encode_record([&](auto& w) { ap::patch::write_patches(w, patches); });
  const auto decoded = cs::decode_record<std::vector<ap::patch::ClausewitzPatch>>(
      bytes, [](cs::BinaryReader& reader) { return ap::patch::read_patches(reader); });
  if (!decoded || decoded->size() != patches.size()) ++r.mismatches;
  const auto applied = ap::apply_patches_at_path(base.statements, decoded ? *decoded : patches, {}, source, nested);
  for (const auto& residual : ap::patch::compute_mod_patches(applied, mod.statements, source, nested)) {
    const auto* set = std::get_if<ap::patch::SetValue>(&residual);
    if (!set || !ap::patch::values_equal(set->old_value, set->new_value, false)) ++r.mismatches;
  }
  r.seconds = since(start);
  r.patches = patches.size();
  return r;
}

std::vector<SharedFile> shared_files(const fs::path& game, const std::vector<fs::path>& mods) {
  const std::vector<std::string> game_files = kelm::bench::list_script_files(game);
  std::vector<SharedFile> out;
  for (const fs::path& mod : mods)
    for (const std::string& relative : kelm::bench::list_script_files(mod))
      if (std::binary_search(game_files.begin(), game_files.end(), relative))
        out.push_back({relative, game / relative, mod / relative});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  bool siblings = false;
  bool backend = false;
  fs::path cache_root;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i > 0 && arg == "--siblings")
      siblings = true;
    else if (i > 0 && arg == "--backend")
      backend = true;
    else if (i > 0 && arg == "--cache-root" && i + 1 < argc)
      cache_root = argv[++i];
    else
      rest.push_back(argv[i]);
  }
  const auto args = kelm::bench::parse_playset_args(
      static_cast<int>(rest.size()), rest.data(),
      "kelm_bench_address_patch GAME MOD [MOD...] [--threads T] [--siblings | --backend [--cache-root DIR]]", false);
  if (!args) return 2;
  const std::vector<fs::path>& roots = args->roots;
  const int threads = args->threads;
  kelm::platform::tune_allocator();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
  if (backend) {
    kelm::bench::run_backend_bench(roots[0], {roots.begin() + 1, roots.end()}, cache_root, threads);
    return 0;
  }
  const std::vector<SharedFile> files = shared_files(roots[0], {roots.begin() + 1, roots.end()});

  double best = 1e30;
  FileResult totals;
  std::string slowest;
  double slowest_seconds = 0;
  for (int run = 0; run < 3; ++run) {
    FileResult total;
    double seconds = 0;
    for (std::size_t begin = 0; begin < files.size(); begin += kBatch) {
      const std::size_t end = std::min(files.size(), begin + kBatch);
      std::vector<std::pair<parser::AstFile, parser::AstFile>> parsed(end - begin);
      tbb::parallel_for(begin, end, [&](std::size_t i) {
        parsed[i - begin] = {parse(files[i].relative, files[i].base), parse(files[i].relative, files[i].mod)};
      });
      std::vector<FileResult> per_file(parsed.size());
      const auto t0 = Clock::now();
      tbb::parallel_for(std::size_t{0}, parsed.size(), [&](std::size_t i) {
        per_file[i] = round_trip(files[begin + i].relative, parsed[i].first, parsed[i].second);
      });
      seconds += since(t0);
      for (std::size_t i = 0; i < parsed.size(); ++i) {
        total.statements += per_file[i].statements;
        total.patches += per_file[i].patches;
        total.mismatches += per_file[i].mismatches;
        if (per_file[i].seconds > slowest_seconds) {
          slowest_seconds = per_file[i].seconds;
          slowest = files[begin + i].mod.string();
        }
      }
    }
    best = std::min(best, seconds);
    totals = total;
  }
  std::printf("slowest=%s seconds=%.4f\n", slowest.c_str(), slowest_seconds);
  std::printf(
      "files=%zu statements=%llu patches=%llu mismatches=%llu seconds=%.4f statements_per_s=%.0f threads=%d "
      "peak_rss_mb=%.1f\n",
      files.size(), static_cast<unsigned long long>(totals.statements), static_cast<unsigned long long>(totals.patches),
      static_cast<unsigned long long>(totals.mismatches), best, static_cast<double>(totals.statements) / best, threads,
      static_cast<double>(kelm::bench::peak_rss_mb()));
  if (siblings) {
    kelm::bench::run_sibling_merges(roots[0], {roots.begin() + 1, roots.end()});
    std::printf("peak_rss_mb=%.1f\n", static_cast<double>(kelm::bench::peak_rss_mb()));
  }
  return 0;
}
