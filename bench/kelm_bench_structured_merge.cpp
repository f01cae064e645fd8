// The semantic tree merge's DAG pipeline on real inputs, over every .txt, .gui and .gfx file
// under the game's content folders that some mod also has (the inputs of kelm_bench_merge_kernel).
// By default one pipeline runs per file over all the mods that have it, as independent
// contributors in argument order, so that a file of several mods ends in one final join through
// the tree join its family selects, without a conflict handler. With --per-mod the pipeline runs
// once per (file, mod) with that mod as its one contributor. Both start from the base game's
// state (its statements and the lineage of its partitions, built once per file). Parsing is
// untimed; the base game's lineage, every effective node and every join are timed. Best of three
// runs.
// Two lines: the "observe.*" and "join.*" totals of the best run (CPU seconds), then
//   units=N observations=O partitions=P unchanged=U failed=F seconds=S threads=T peak_rss_mb=Q
//   joins=J conflicts=C widest_join=W widest_join_seconds=X digest=D
// (units: pipelines; partitions: those of the final states' lineage; unchanged: those of them no
// mod changed; failed: pipelines that failed; joins: joins run; conflicts: left open in the final
// states; widest_join: most parents of one join, and the time of the slowest join that wide;
// digest: BLAKE3 over the final states' emitted statements in file order).
// Usage: kelm_bench_structured_merge GAME MOD [MOD...] [--threads T] [--per-mod]

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/eu4/script/emit/emit.h"
#include "game/eu4/script/script_file_reading.h"
#include "merge/planning/dag_pipeline/dag_pipeline.h"
#include "merge/structured/tree_kernel/root_lineage.h"
#include "merge/structured/tree_kernel/tree_dag_protocol.h"
#include "merge/timing/kernel_phase.h"
#include "platform/allocator/tune_allocator.h"
#include "platform/hash/blake3.h"
#include "support/playset_args.h"
#include "support/script_files.h"
#include "support/tree_joins.h"

namespace fs = std::filesystem;
namespace tree_kernel = kelm::merge::structured::tree_kernel;
namespace pipeline = kelm::merge::planning::dag_pipeline;
using kelm::game::eu4::script::ParsedScriptFile;
using State = tree_kernel::SemanticMergeComputation;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBatch = 64;

struct Counts {
  std::uint64_t units = 0, observations = 0, partitions = 0, unchanged = 0, failed = 0;
  std::uint64_t joins = 0, conflicts = 0, widest_join = 0;
  double widest_join_seconds = 0;  // not compared between runs
  kelm::platform::hash::Blake3Digest digest{};  // of one file's final statements; all files' in a total

  void add(const Counts& o) {
    units += o.units;
    observations += o.observations;
    partitions += o.partitions;
    unchanged += o.unchanged;
    failed += o.failed;
    joins += o.joins;
    conflicts += o.conflicts;
    if (o.widest_join > widest_join || (o.widest_join == widest_join && o.widest_join_seconds > widest_join_seconds)) {
      widest_join = o.widest_join;
      widest_join_seconds = o.widest_join_seconds;
    }
  }
  bool same_figures(const Counts& o) const {
    return units == o.units && observations == o.observations && partitions == o.partitions &&
           unchanged == o.unchanged && failed == o.failed && joins == o.joins && conflicts == o.conflicts &&
           widest_join == o.widest_join && digest == o.digest;
  }
};

// The tree protocol, counting its joins and timing the widest. One per file, whose pipelines
// run on one thread.
class CountingProtocol final : public pipeline::DagProtocol<State> {
 public:
  explicit CountingProtocol(const tree_kernel::TreeDagProtocol& inner) : inner_(inner) {}

  std::expected<State, std::string> effective_node(pipeline::EffectiveNodeInput<State> input) const override {
    return inner_.effective_node(input);
  }
  std::expected<State, std::string> join(pipeline::DagJoinInput<State> input) const override {
    const std::uint64_t width = input.revisions.size();
    const auto t0 = Clock::now();
    auto joined = inner_.join(std::move(input));
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    ++joins;
    if (width > widest || (width == widest && seconds > widest_seconds)) {
      widest = width;
      widest_seconds = seconds;
    }
    return joined;
  }
  std::expected<void, std::string> check_terminal_join(const kelm::merge::planning::dag::PathDag& dag,
                                                       const State& root_state) const override {
    return inner_.check_terminal_join(dag, root_state);
  }

  mutable std::uint64_t joins = 0, widest = 0;
  mutable double widest_seconds = 0;

 private:
  const tree_kernel::TreeDagProtocol& inner_;
};

struct SharedFile {
  std::string relative;
  std::vector<std::string> mods;  // ids of the mods that have the file, in argument order
};

// The base's version first, then each mod's.
using FileVersions = std::vector<ParsedScriptFile>;

void count_final_state(const State& state, Counts& c) {
  std::set<tree_kernel::PartitionKey> observed;
  for (const tree_kernel::ContributorDelta& delta : state.contributor_deltas)
    for (const tree_kernel::PartitionObservation& o : delta.observations) {
      ++c.observations;
      observed.insert(o.partition);
    }
  c.partitions += state.lineage.size();
  for (const auto& [key, lineage] : state.lineage) c.unchanged += !observed.contains(key);
  c.conflicts += state.conflicts.size();
}

// Pipelines of one file: one over all its mods, or one per mod.
Counts run_file(const std::string& relative, const FileVersions& versions, const std::vector<std::string>& mods,
                bool per_mod) {
  Counts c;
  const kelm::bench::TreeJoinChoice choice = kelm::bench::tree_join_for(relative);
  const kelm::merge::structured::policy::ContentFamilyMergePolicy policy(
      kelm::merge::structured::policy::family_merge_policies(relative));

  State root;
  root.statements = versions[0].ast.statements;
  auto lineage = tree_kernel::vanilla_root_lineage(*choice.adapter, versions[0].ast, policy);
  if (!lineage) {
    c.units = c.failed = per_mod ? mods.size() : 1;
    return c;
  }
  root.lineage = std::move(*lineage);
  const tree_kernel::TreeDagProtocol tree({choice.join, &policy, choice.adapter, {}, nullptr, true, 0});
  const CountingProtocol protocol(tree);

  kelm::platform::hash::Blake3Hasher digest;
  const auto run = [&](std::size_t first, std::size_t last) {
    kelm::merge::planning::dag::PathDag dag;
    dag.path = relative;
    pipeline::ContributorInputs inputs;
    for (std::size_t m = first; m < last; ++m) {
      dag.nodes.push_back(mods[m]);
      dag.node_set.insert(mods[m]);
      dag.precedence[mods[m]] = m + 1;
      inputs.emplace(mods[m], versions[m + 1]);
    }
    ++c.units;
    const auto out = pipeline::run_dag_pipeline(dag, inputs, root, protocol);
    if (!out) {
      ++c.failed;
      std::fprintf(stderr, "%s: %s\n", relative.c_str(), out.error().c_str());
      return;
    }
    count_final_state(out->final_state, c);
    digest.update(kelm::game::eu4::script::emit::emit_statements(out->final_state.statements));
  };
  if (per_mod) {
    for (std::size_t m = 0; m < mods.size(); ++m) run(m, m + 1);
  } else {
    run(0, mods.size());
  }
  c.joins = protocol.joins;
  c.widest_join = protocol.widest;
  c.widest_join_seconds = protocol.widest_seconds;
  c.digest = digest.finalize();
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

std::string hex(const kelm::platform::hash::Blake3Digest& digest) {
  std::string out;
  for (std::uint8_t b : digest) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage = "kelm_bench_structured_merge GAME MOD [MOD...] [--threads T] [--per-mod]";
  bool per_mod = false;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--per-mod")
      per_mod = true;
    else
      rest.push_back(argv[i]);
  }
  const auto args = kelm::bench::parse_playset_args(static_cast<int>(rest.size()), rest.data(), usage, false);
  if (!args) return 2;
  kelm::platform::tune_allocator();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(args->threads));
  const fs::path& game = args->roots[0];
  const std::vector<fs::path> mods(args->roots.begin() + 1, args->roots.end());
  const std::vector<SharedFile> files = shared_files(game, mods);

  using kelm::merge::timing::KernelPhase;
  constexpr KernelPhase kStages[] = {KernelPhase::ObserveNormalize, KernelPhase::ObserveMatch, KernelPhase::ObserveDelta,
                                     KernelPhase::ObserveLineage,   KernelPhase::JoinCanonicalize, KernelPhase::JoinNormalize,
                                     KernelPhase::JoinMerge,        KernelPhase::JoinRender,   KernelPhase::JoinFinish,
                                     KernelPhase::JoinLineage,      KernelPhase::JoinResolve};
  double best = 1e30;
  kelm::merge::timing::KernelCounterSample best_stages{};
  Counts counts;
  for (int run = 0; run < 3; ++run) {
    Counts total;
    kelm::platform::hash::Blake3Hasher digest;
    double seconds = 0;
    const auto before = kelm::merge::timing::sample_kernel_counters();
    for (std::size_t begin = 0; begin < files.size(); begin += kBatch) {
      const std::size_t end = std::min(files.size(), begin + kBatch);
      std::vector<FileVersions> parsed(end - begin);
      tbb::parallel_for(begin, end, [&](std::size_t i) { parsed[i - begin] = parse_versions(game, mods, files[i]); });
      std::vector<Counts> per_file(parsed.size());
      const auto t0 = Clock::now();
      tbb::parallel_for(std::size_t{0}, parsed.size(), [&](std::size_t i) {
        per_file[i] = run_file(files[begin + i].relative, parsed[i], files[begin + i].mods, per_mod);
      });
      seconds += std::chrono::duration<double>(Clock::now() - t0).count();
      for (const Counts& c : per_file) {
        total.add(c);
        digest.update(std::span<const std::uint8_t>(c.digest));
      }
    }
    total.digest = digest.finalize();
    if (seconds < best) {
      best = seconds;
      const auto after = kelm::merge::timing::sample_kernel_counters();
      for (std::size_t p = 0; p < best_stages.size(); ++p) best_stages[p] = after[p] - before[p];
    }
    if (run > 0 && !total.same_figures(counts)) std::fprintf(stderr, "counts differ between runs\n");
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
              "peak_rss_mb=%.1f joins=%llu conflicts=%llu widest_join=%llu widest_join_seconds=%.4f digest=%s\n",
              static_cast<unsigned long long>(counts.units), static_cast<unsigned long long>(counts.observations),
              static_cast<unsigned long long>(counts.partitions), static_cast<unsigned long long>(counts.unchanged),
              static_cast<unsigned long long>(counts.failed), best, args->threads, kelm::bench::peak_rss_mb(),
              static_cast<unsigned long long>(counts.joins), static_cast<unsigned long long>(counts.conflicts),
              static_cast<unsigned long long>(counts.widest_join), counts.widest_join_seconds, hex(counts.digest).c_str());
  return 0;
}
