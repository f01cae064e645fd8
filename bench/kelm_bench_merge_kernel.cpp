// The merge kernel on real inputs, file by file as the N-way merge runs it: for every .txt, .gui
// and .gfx file under the game's content folders that some mod also has, the base and each mod's
// version are parsed and lowered with the stand-in tree policy (untimed), then the base is
// matched against each version and each pair of versions against each other (seeded from their
// base matchings), and the deltas and the class mapping are computed (timed). Files are handled in batches so that only one batch of trees is held at a time. Best
// of three runs.
// The last line reads
//   files=N revisions=R nodes=M pairs=P ambiguities=A bound_hits=B recovery_skips=K seconds=S
//   nodes_per_s=X threads=T peak_rss_mb=Q
// (nodes of all input trees, pairs and ambiguities over all matchings).
// Usage: kelm_bench_merge_kernel GAME MOD [MOD...] [--scale K] [--threads T]
// --scale K repeats each input's statements K times, copy i wrapped in kelm_scale_i = { ... }.

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/eu4/script/parse_cache/parse_for_path.h"
#include "game/eu4/text/paradox_text.h"
#include "merge/kernel/class_mapping/class_mapping.h"
#include "merge/kernel/delta/revision_delta.h"
#include "merge/kernel/matching/match_trees.h"
#include "merge/kernel/matching/node_tests.h"
#include "merge/kernel/tree/lowering.h"
#include "merge/structured/policy/basic_tree_policy.h"
#include "platform/allocator/tune_allocator.h"
#include "support/script_files.h"

namespace fs = std::filesystem;
namespace kernel = kelm::merge::kernel;
namespace parser = kelm::game::eu4::script::parser;

namespace {

using kernel::RevisionId;
using kernel::matching::Matching;
using kernel::tree::NormalizedTree;

constexpr std::size_t kBatch = 256;

struct Counts {
  std::uint64_t revisions = 0, nodes = 0, pairs = 0, ambiguities = 0, bound_hits = 0, recovery_skips = 0;
  void add(const Counts& o) {
    revisions += o.revisions;
    nodes += o.nodes;
    pairs += o.pairs;
    ambiguities += o.ambiguities;
    bound_hits += o.bound_hits;
    recovery_skips += o.recovery_skips;
  }
  void add(const Matching& m) {
    pairs += m.size();
    ambiguities += m.ambiguities.records.size();
    bound_hits += m.bound_hits.size();
    recovery_skips += m.recovery_skips;
  }
  friend bool operator==(const Counts&, const Counts&) = default;
};

struct SharedFile {
  std::string relative;
  std::vector<fs::path> versions;  // the base first, then each mod that has the file
};

// The lowered trees of one file: the base first, then the versions that lowered.
using FileTrees = std::vector<NormalizedTree>;

std::string scaled(std::string_view text, int scale) {
  if (scale <= 1) return std::string(text);
  std::string out;
  out.reserve((text.size() + 32) * static_cast<std::size_t>(scale));
  for (int i = 0; i < scale; ++i) {
    out += "kelm_scale_" + std::to_string(i) + " = {\n";
    out += text;
    out += "\n}\n";
  }
  return out;
}

FileTrees lower_versions(const SharedFile& f, int scale) {
  static const kelm::merge::structured::policy::BasicTreePolicy policy;
  FileTrees trees;
  for (const fs::path& path : f.versions) {
    const std::string bytes = kelm::bench::read_bytes(path);
    const std::string text = scaled(kelm::game::eu4::text::decode_paradox_bytes(bytes).view(), scale);
    const auto parsed = kelm::game::eu4::script::parse_cache::parse_clausewitz_for_path(f.relative, text);
    auto tree = kernel::tree::normalize_file_tree(parsed.first, policy);
    if (tree) trees.push_back(std::move(*tree));
  }
  return trees;
}

// What the N-way merge does first: matchings, deltas and classes.
Counts run_kernel(const FileTrees& trees) {
  Counts c;
  if (trees.size() < 2) return c;
  c.revisions = trees.size() - 1;
  for (const NormalizedTree& t : trees) c.nodes += t.size();

  const auto& options = kernel::matching::kDefaultMatchOptions;
  std::map<std::pair<RevisionId, RevisionId>, Matching> matchings;
  for (RevisionId r = 1; r < trees.size(); ++r) matchings[{0, r}] = match_trees(options, trees[0], trees[r]);
  for (RevisionId i = 1; i < trees.size(); ++i)
    for (RevisionId j = i + 1; j < trees.size(); ++j) {
      const Matching seed = kernel::matching::seed_from_base_matchings(matchings.at({0, i}), matchings.at({0, j}));
      matchings[{i, j}] = match_trees(options, trees[i], trees[j], &seed);
    }
  for (const auto& [key, m] : matchings) c.add(m);

  std::map<RevisionId, kernel::delta::RevisionDelta> deltas;
  for (RevisionId r = 1; r < trees.size(); ++r)
    deltas[r] = kernel::delta::compute_revision_delta(trees[0], r, trees[r], matchings.at({0, r}));

  std::vector<std::pair<RevisionId, const NormalizedTree*>> registered;
  for (RevisionId r = 0; r < trees.size(); ++r) registered.emplace_back(r, &trees[r]);
  std::vector<kernel::class_mapping::ClassMatching> class_matchings;
  for (const auto& [key, m] : matchings) class_matchings.push_back({key.first, key.second, &m});
  const auto mapping = kernel::class_mapping::build_class_mapping(registered, class_matchings);
  (void)mapping;
  return c;
}

std::vector<SharedFile> shared_files(const fs::path& game, const std::vector<fs::path>& mods) {
  auto merge_kind = [](const std::string& relative) {
    const fs::path p(relative);
    const std::string ext = kelm::util::ascii_lowercase(p.extension().string());
    return ext == ".txt" || ext == ".gui" || ext == ".gfx";
  };
  std::vector<std::vector<std::string>> mod_files;
  for (const fs::path& mod : mods) mod_files.push_back(kelm::bench::list_script_files(mod));
  std::vector<SharedFile> out;
  for (const std::string& relative : kelm::bench::list_script_files(game)) {
    if (!merge_kind(relative)) continue;
    SharedFile f{relative, {game / relative}};
    for (std::size_t i = 0; i < mods.size(); ++i)
      if (std::binary_search(mod_files[i].begin(), mod_files[i].end(), relative)) f.versions.push_back(mods[i] / relative);
    if (f.versions.size() > 1) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> roots;
  int scale = 1;
  int threads = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--scale" && i + 1 < argc) {
      scale = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--threads" && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
    } else if (arg.starts_with("--")) {
      std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
      return 2;
    } else {
      roots.emplace_back(arg);
    }
  }
  if (roots.size() < 2) {
    std::fprintf(stderr, "usage: kelm_bench_merge_kernel GAME MOD [MOD...] [--scale K] [--threads T]\n");
    return 2;
  }
  kelm::platform::tune_allocator();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
  const std::vector<SharedFile> files = shared_files(roots[0], {roots.begin() + 1, roots.end()});

  double best = 1e30;
  Counts counts;
  for (int run = 0; run < 3; ++run) {
    Counts total;
    double seconds = 0;
    for (std::size_t begin = 0; begin < files.size(); begin += kBatch) {
      const std::size_t end = std::min(files.size(), begin + kBatch);
      std::vector<FileTrees> parsed(end - begin);
      tbb::parallel_for(begin, end, [&](std::size_t i) { parsed[i - begin] = lower_versions(files[i], scale); });
      std::vector<Counts> per_file(parsed.size());
      const auto t0 = std::chrono::steady_clock::now();
      tbb::parallel_for(std::size_t{0}, parsed.size(), [&](std::size_t i) { per_file[i] = run_kernel(parsed[i]); });
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      for (const Counts& c : per_file) total.add(c);
    }
    best = std::min(best, seconds);
    if (run > 0 && !(total == counts)) std::fprintf(stderr, "counts differ between runs\n");
    counts = total;
  }
  std::printf(
      "files=%zu revisions=%llu nodes=%llu pairs=%llu ambiguities=%llu bound_hits=%llu recovery_skips=%llu "
      "seconds=%.4f nodes_per_s=%.0f threads=%d peak_rss_mb=%.1f\n",
      files.size(), static_cast<unsigned long long>(counts.revisions), static_cast<unsigned long long>(counts.nodes),
      static_cast<unsigned long long>(counts.pairs), static_cast<unsigned long long>(counts.ambiguities),
      static_cast<unsigned long long>(counts.bound_hits), static_cast<unsigned long long>(counts.recovery_skips), best,
      static_cast<double>(counts.nodes) / best, threads, kelm::bench::peak_rss_mb());
  return 0;
}
