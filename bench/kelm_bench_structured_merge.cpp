// The semantic tree merge's DAG pipeline on real inputs: for every .txt, .gui and .gfx file under
// the game's content folders that some mod also has (the inputs of kelm_bench_merge_kernel), the
// pipeline runs once per (file, mod) with that mod as its one contributor over the base game's
// state (its statements and the lineage of its partitions, built once per file). Parsing is
// untimed; the base game's lineage and every effective node are timed. Best of three runs.
// Two lines: the four "observe.*" totals of the best run (CPU seconds), then
//   units=N observations=O partitions=P unchanged=U failed=F seconds=S threads=T peak_rss_mb=Q
// (units: (file, mod) pairs; partitions: those of the final states' lineage; unchanged: those of
// them the mod left as the base had them; failed: units whose pipeline failed).
// Usage: kelm_bench_structured_merge GAME MOD [MOD...] [--threads T]

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "game/eu4/content/families/registry.h"
#include "game/eu4/script/script_file_reading.h"
#include "merge/planning/dag_pipeline/dag_pipeline.h"
#include "merge/structured/tree_kernel/file_joins.h"
#include "merge/structured/tree_kernel/root_lineage.h"
#include "merge/structured/tree_kernel/tree_dag_protocol.h"
#include "merge/timing/kernel_phase.h"
#include "platform/allocator/tune_allocator.h"
#include "support/playset_args.h"
#include "support/script_files.h"

namespace fs = std::filesystem;
namespace tree_kernel = kelm::merge::structured::tree_kernel;
namespace pipeline = kelm::merge::planning::dag_pipeline;
using kelm::game::eu4::script::ParsedScriptFile;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBatch = 64;

struct Counts {
  std::uint64_t units = 0, observations = 0, partitions = 0, unchanged = 0, failed = 0;
  void add(const Counts& o) {
    units += o.units;
    observations += o.observations;
    partitions += o.partitions;
    unchanged += o.unchanged;
    failed += o.failed;
  }
  friend bool operator==(const Counts&, const Counts&) = default;
};

struct SharedFile {
  std::string relative;
  std::vector<std::string> mods;  // ids of the mods that have the file, in argument order
};

// The base's version first, then each mod's.
using FileVersions = std::vector<ParsedScriptFile>;

bool is_definition_module(std::string_view path) {
  const auto game_path = kelm::model::game_path::GamePath::parse(path);
  if (!game_path) return false;
  const auto* family = kelm::game::eu4::content::families::eu4().family_for_path(*game_path);
  return family != nullptr && family->definition_module() != nullptr;
}

Counts run_file(const std::string& relative, const FileVersions& versions, const std::vector<std::string>& mods) {
  static const tree_kernel::EventFileJoin events;
  static const tree_kernel::ClausewitzFileJoin clausewitz;
  static const tree_kernel::WholeFileAdapter whole_file;
  static const tree_kernel::DefinitionModuleAdapter definitions;
  Counts c;
  c.units = mods.size();
  const bool module = is_definition_module(relative);
  const tree_kernel::TreePartitionAdapter& adapter =
      module ? static_cast<const tree_kernel::TreePartitionAdapter&>(definitions) : whole_file;
  const tree_kernel::TreeJoinProtocol& join =
      relative.starts_with("events/") ? static_cast<const tree_kernel::TreeJoinProtocol&>(events) : clausewitz;
  const kelm::merge::structured::policy::ContentFamilyMergePolicy policy(
      kelm::merge::structured::policy::family_merge_policies(relative));

  tree_kernel::SemanticMergeComputation root;
  root.statements = versions[0].ast.statements;
  auto lineage = tree_kernel::vanilla_root_lineage(adapter, versions[0].ast, policy);
  if (!lineage) {
    c.failed = mods.size();
    return c;
  }
  root.lineage = std::move(*lineage);
  const tree_kernel::TreeDagProtocol protocol({&join, &policy, &adapter, {}, nullptr, true, 0});

  for (std::size_t m = 0; m < mods.size(); ++m) {
    kelm::merge::planning::dag::PathDag dag;
    dag.path = relative;
    dag.nodes = {mods[m]};
    dag.node_set = {mods[m]};
    dag.precedence[mods[m]] = m + 1;
    pipeline::ContributorInputs inputs;
    inputs.emplace(mods[m], versions[m + 1]);
    const auto out = pipeline::run_dag_pipeline(dag, inputs, root, protocol);
    if (!out) {
      ++c.failed;
      continue;
    }
    const auto observed = out->final_state.contributor_deltas.at(0).observations.size();
    const auto partitions = out->final_state.lineage.size();
    c.observations += observed;
    c.partitions += partitions;
    c.unchanged += partitions - observed;
  }
  return c;
}

std::vector<SharedFile> shared_files(const fs::path& game, const std::vector<fs::path>& mods) {
  std::vector<std::vector<std::string>> mod_files;
  for (const fs::path& mod : mods) mod_files.push_back(kelm::bench::list_script_files(mod));
  std::vector<SharedFile> out;
  for (const std::string& relative : kelm::bench::list_script_files(game)) {
    const std::string ext = kelm::util::ascii_lowercase(fs::path(relative).extension().string());
    if (ext != ".txt" && ext != ".gui" && ext != ".gfx") continue;
    SharedFile f{relative, {}};
    for (std::size_t i = 0; i < mods.size(); ++i)
      if (std::binary_search(mod_files[i].begin(), mod_files[i].end(), relative))
        f.mods.push_back(mods[i].filename().string());
    if (!f.mods.empty()) out.push_back(std::move(f));
  }
  return out;
}

FileVersions parse_versions(const fs::path& game, const std::vector<fs::path>& mods, const SharedFile& f) {
  FileVersions versions{kelm::game::eu4::script::parse_script_file("", game, f.relative)};
  for (const std::string& id : f.mods)
    for (const fs::path& mod : mods)
      if (mod.filename().string() == id)
        versions.push_back(kelm::game::eu4::script::parse_script_file(id, mod, f.relative));
  return versions;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = kelm::bench::parse_playset_args(argc, argv, "kelm_bench_structured_merge GAME MOD [MOD...] [--threads T]",
                                                    false);
  if (!args) return 2;
  kelm::platform::tune_allocator();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(args->threads));
  const fs::path& game = args->roots[0];
  const std::vector<fs::path> mods(args->roots.begin() + 1, args->roots.end());
  const std::vector<SharedFile> files = shared_files(game, mods);

  using kelm::merge::timing::KernelPhase;
  constexpr KernelPhase kStages[] = {KernelPhase::ObserveNormalize, KernelPhase::ObserveMatch, KernelPhase::ObserveDelta,
                                     KernelPhase::ObserveLineage};
  double best = 1e30;
  kelm::merge::timing::KernelCounterSample best_stages{};
  Counts counts;
  for (int run = 0; run < 3; ++run) {
    Counts total;
    double seconds = 0;
    const auto before = kelm::merge::timing::sample_kernel_counters();
    for (std::size_t begin = 0; begin < files.size(); begin += kBatch) {
      const std::size_t end = std::min(files.size(), begin + kBatch);
      std::vector<FileVersions> parsed(end - begin);
      tbb::parallel_for(begin, end, [&](std::size_t i) { parsed[i - begin] = parse_versions(game, mods, files[i]); });
      std::vector<Counts> per_file(parsed.size());
      const auto t0 = Clock::now();
      tbb::parallel_for(std::size_t{0}, parsed.size(), [&](std::size_t i) {
        per_file[i] = run_file(files[begin + i].relative, parsed[i], files[begin + i].mods);
      });
      seconds += std::chrono::duration<double>(Clock::now() - t0).count();
      for (const Counts& c : per_file) total.add(c);
    }
    if (seconds < best) {
      best = seconds;
      const auto after = kelm::merge::timing::sample_kernel_counters();
      for (std::size_t p = 0; p < best_stages.size(); ++p) best_stages[p] = after[p] - before[p];
    }
    if (run > 0 && !(total == counts)) std::fprintf(stderr, "counts differ between runs\n");
    counts = total;
  }
  const char* separator = "";
  for (const KernelPhase phase : kStages) {
    const auto at = static_cast<std::size_t>(phase);
    std::printf("%s%s=%.4f", separator, std::string(kelm::merge::timing::kKernelPhaseNames[at]).c_str(),
                static_cast<double>(best_stages[at]) / 1e6);
    separator = " ";
  }
  std::printf("\n");
  std::printf("units=%llu observations=%llu partitions=%llu unchanged=%llu failed=%llu seconds=%.4f threads=%d "
              "peak_rss_mb=%.1f\n",
              static_cast<unsigned long long>(counts.units), static_cast<unsigned long long>(counts.observations),
              static_cast<unsigned long long>(counts.partitions), static_cast<unsigned long long>(counts.unchanged),
              static_cast<unsigned long long>(counts.failed), best, args->threads, kelm::bench::peak_rss_mb());
  return 0;
}
