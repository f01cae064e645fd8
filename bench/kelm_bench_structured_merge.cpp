// Whole-file structured merges through the tree backend on real inputs: every .txt, .gui and
// .gfx file under the game's content folders that some mod also has goes through
// `GumtreePcsNwayBackend::analyze` as a per-path unit of the base game and the mods that have it,
// in argument order, without dependencies and without a conflict handler. With --shared the
// units are instead the paths that two or more mods have; those the base game lacks are counted
// as fallbacks and not analysed. With --as-modules each file runs as a one-file definition
// module. Parsing and filling the verified AST store are untimed; every analyze call is timed.
// Best of three runs.
// Two lines: the kernel's phase totals of the best run (CPU seconds), then
//   units=N merged=M unresolved=U failed=F fallback=B conflicts=C noop=O seconds=S units_per_s=R
//   threads=T digest=D peak_rss_mb=Q
// (conflicts: those left in unresolved units; noop: merged units equal to the base game;
// digest: BLAKE3 over each unit's merged text, or its conflict ids, in path order). Each failure
// is named on standard error, which also carries the backend's start and done lines.
// Usage: kelm_bench_structured_merge GAME MOD [MOD...] [--threads T] [--shared] [--as-modules]

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelm/input/inventory/verified_ast_store.h"
#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/merge/backend/gumtree_pcs_nway_backend.h"
#include "kelm/logging/timing/kernel_phase.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/platform/allocator/tune_allocator.h"
#include "kelm/platform/hash/blake3.h"
#include "support/playset_args.h"
#include "support/script_files.h"

namespace fs = std::filesystem;
namespace backend = kelm::merge::backend;
namespace content = kelm::game::eu4::content;
using kelm::game::eu4::script::ParsedScriptFile;
using kelm::merge::planning::dag_join::UnitContributor;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBatch = 64;
constexpr std::string_view kBaseId = "vanilla";

struct UnitFile {
  std::string relative;
  std::vector<std::size_t> mods;  // indexes of the mods that have the file, in argument order
};

struct Counts {
  std::uint64_t units = 0, merged = 0, unresolved = 0, failed = 0, fallback = 0, conflicts = 0, noop = 0;
  friend bool operator==(const Counts&, const Counts&) = default;
};

// One unit's inputs, parsed and held before the clock starts.
struct UnitInputs {
  std::vector<UnitContributor> contributors;
  kelm::merge::planning::dag_join::PathInputs module;  // --as-modules only
};

struct Outcome {
  enum class Kind { Merged, Unresolved, Failed } kind = Kind::Failed;
  std::uint64_t conflicts = 0;
  bool noop = false;
  kelm::platform::hash::Blake3Digest digest{};
};

bool merged_extension(const std::string& relative) {
  const std::string ext = kelm::util::ascii_lowercase(fs::path(relative).extension().string());
  return ext == ".txt" || ext == ".gui" || ext == ".gfx";
}

// The analysed units in path order, and the number of shared paths the base game lacks.
std::pair<std::vector<UnitFile>, std::uint64_t> unit_files(const fs::path& game, const std::vector<fs::path>& mods,
                                                           bool shared) {
  std::vector<std::vector<std::string>> mod_files;
  for (const fs::path& mod : mods) mod_files.push_back(kelm::bench::list_script_files(mod));
  const std::vector<std::string> base_files = kelm::bench::list_script_files(game);
  std::map<std::string, std::vector<std::size_t>> holders;
  for (std::size_t m = 0; m < mods.size(); ++m)
    for (const std::string& relative : mod_files[m])
      if (merged_extension(relative)) holders[relative].push_back(m);
  std::vector<UnitFile> units;
  std::uint64_t fallback = 0;
  for (auto& [relative, held_by] : holders) {
    if (shared && held_by.size() < 2) continue;
    if (!std::binary_search(base_files.begin(), base_files.end(), relative)) {
      fallback += shared;
      continue;
    }
    units.push_back({relative, std::move(held_by)});
  }
  return {std::move(units), fallback};
}

UnitContributor contributor(const std::string& id, const fs::path& root, const std::string& relative,
                            std::uint64_t precedence, bool is_base) {
  UnitContributor c;
  c.file = {id, relative, root / relative, true};
  c.mod_root = root;
  c.precedence = precedence;
  c.is_base = is_base;
  return c;
}

// Parses the unit's files into `store` and returns what its request borrows.
UnitInputs prepare_unit(const fs::path& game, const std::vector<fs::path>& mods, const UnitFile& unit, bool as_module,
                        std::vector<std::shared_ptr<const ParsedScriptFile>>& parsed) {
  UnitInputs in;
  in.contributors.push_back(contributor(std::string(kBaseId), game, unit.relative, 0, true));
  parsed.push_back(std::make_shared<const ParsedScriptFile>(
      kelm::game::eu4::script::parse_script_file(kBaseId, game, unit.relative)));
  for (const std::size_t m : unit.mods) {
    const std::string id = mods[m].filename().string();
    in.contributors.push_back(contributor(id, mods[m], unit.relative, m + 1, false));
    parsed.push_back(std::make_shared<const ParsedScriptFile>(
        kelm::game::eu4::script::parse_script_file(id, mods[m], unit.relative)));
  }
  if (as_module) {
    in.module.dag.path = unit.relative;
    in.module.vanilla = *parsed[parsed.size() - unit.mods.size() - 1];
    for (std::size_t i = 1; i < in.contributors.size(); ++i) {
      const std::string& id = in.contributors[i].id();
      in.module.dag.nodes.push_back(id);
      in.module.dag.node_set.insert(id);
      in.module.dag.precedence[id] = in.contributors[i].precedence;
      in.module.contributors.emplace(id, *parsed[parsed.size() - unit.mods.size() - 1 + i]);
    }
  }
  return in;
}

const content::ContentFamilyDescriptor& family_of(const std::string& relative) {
  static const content::ContentFamilyDescriptor kUnclaimed = content::ContentFamilyDescriptor::prefix("other", "common");
  const auto path = kelm::model::game_path::GamePath::parse(relative);
  const content::ContentFamilyDescriptor* family =
      path ? content::families::eu4().family_for_path(*path) : nullptr;
  return family == nullptr ? kUnclaimed : *family;
}

// What every unit of the run shares.
struct RunContext {
  kelm::merge::planning::dag::ModDag mod_dag;
  kelm::merge::planning::dag::ReplacePathPolicy replace_policy;
  kelm::project::ResolutionMap resolutions;
  backend::ModVersions versions;
  backend::ModNames names;
  kelm::project::EmitConfig emit;
  backend::GumtreePcsNwayBackend tree_backend;
};

Outcome analyze_unit(const RunContext& run, const kelm::check::runtime::VerifiedAstStore& store, const UnitFile& unit,
                     const UnitInputs& in, bool as_module) {
  backend::BackendUnitRequest request{
      .unit_path = unit.relative,
      .input = backend::FileUnitInput{in.contributors},
      .family = family_of(unit.relative),
      .mod_dag = {run.mod_dag, run.replace_policy, {}},
      .ignored_dependency_pairs = {},
      .resolutions = run.resolutions,
      .mod_versions = run.versions,
      .mod_names = run.names,
      .emit_options = run.emit,
      .ast_store = store,
  };
  if (as_module) request.input = backend::DefinitionModuleUnitInput{&in.module};
  const backend::BackendUnitResult result = run.tree_backend.analyze(request);
  Outcome out;
  kelm::platform::hash::Blake3Hasher digest;
  if (const auto* merged = std::get_if<backend::BackendMerged>(&result)) {
    out.kind = Outcome::Kind::Merged;
    out.noop = merged->semantic_noop;
    digest.update(merged->text);
  } else if (const auto* unresolved = std::get_if<backend::BackendUnresolved>(&result)) {
    out.kind = Outcome::Kind::Unresolved;
    out.conflicts = unresolved->conflicts.size();
    for (const auto& conflict : unresolved->conflicts) digest.update(conflict.conflict_id + "\n");
  } else {
    std::fprintf(stderr, "failed: %s\n", std::get<kelm::merge::error::MergeError>(result).display().c_str());
  }
  out.digest = digest.finalize();
  return out;
}

void count(const Outcome& o, Counts& c) {
  ++c.units;
  c.merged += o.kind == Outcome::Kind::Merged;
  c.unresolved += o.kind == Outcome::Kind::Unresolved;
  c.failed += o.kind == Outcome::Kind::Failed;
  c.conflicts += o.conflicts;
  c.noop += o.noop;
}

std::string hex(const kelm::platform::hash::Blake3Digest& digest) {
  std::string out;
  for (std::uint8_t b : digest) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage = "kelm_bench_structured_merge GAME MOD [MOD...] [--threads T] [--shared] [--as-modules]";
  bool shared = false;
  bool as_modules = false;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--shared")
      shared = true;
    else if (arg == "--as-modules")
      as_modules = true;
    else
      rest.push_back(argv[i]);
  }
  const auto args = kelm::bench::parse_playset_args(static_cast<int>(rest.size()), rest.data(), usage, false);
  if (!args) return 2;
  kelm::platform::tune_allocator();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(args->threads));
  const fs::path& game = args->roots[0];
  const std::vector<fs::path> mods(args->roots.begin() + 1, args->roots.end());
  const auto listed = unit_files(game, mods, shared);
  const std::vector<UnitFile>& units = listed.first;
  const RunContext context;

  using kelm::merge::timing::KernelPhase;
  constexpr KernelPhase kStages[] = {KernelPhase::ObserveNormalize, KernelPhase::ObserveMatch, KernelPhase::ObserveDelta,
                                     KernelPhase::ObserveLineage,   KernelPhase::JoinCanonicalize, KernelPhase::JoinNormalize,
                                     KernelPhase::JoinMerge,        KernelPhase::JoinRender,   KernelPhase::JoinFinish,
                                     KernelPhase::JoinLineage,      KernelPhase::JoinResolve};
  double best = 1e30;
  kelm::merge::timing::KernelCounterSample best_stages{};
  Counts counts;
  kelm::platform::hash::Blake3Digest best_digest{};
  for (int run = 0; run < 3; ++run) {
    Counts total;
    total.fallback = listed.second;
    kelm::platform::hash::Blake3Hasher digest;
    double seconds = 0;
    const auto before = kelm::merge::timing::sample_kernel_counters();
    for (std::size_t begin = 0; begin < units.size(); begin += kBatch) {
      const std::size_t end = std::min(units.size(), begin + kBatch);
      std::vector<UnitInputs> inputs(end - begin);
      std::vector<std::vector<std::shared_ptr<const ParsedScriptFile>>> parsed(end - begin);
      tbb::parallel_for(begin, end, [&](std::size_t i) {
        inputs[i - begin] = prepare_unit(game, mods, units[i], as_modules, parsed[i - begin]);
      });
      kelm::check::runtime::VerifiedAstStore store;
      for (const auto& files : parsed)
        for (const auto& file : files) store.insert_loaded(file);
      std::vector<Outcome> outcomes(end - begin);
      const auto t0 = Clock::now();
      tbb::parallel_for(std::size_t{0}, outcomes.size(), [&](std::size_t i) {
        outcomes[i] = analyze_unit(context, store, units[begin + i], inputs[i], as_modules);
      });
      seconds += std::chrono::duration<double>(Clock::now() - t0).count();
      for (const Outcome& o : outcomes) {
        count(o, total);
        digest.update(std::span<const std::uint8_t>(o.digest));
      }
    }
    const auto total_digest = digest.finalize();
    if (seconds < best) {
      best = seconds;
      const auto after = kelm::merge::timing::sample_kernel_counters();
      for (std::size_t p = 0; p < best_stages.size(); ++p) best_stages[p] = after[p] - before[p];
    }
    if (run > 0 && (total != counts || total_digest != best_digest)) std::fprintf(stderr, "counts differ between runs\n");
    counts = total;
    best_digest = total_digest;
  }
  const char* separator = "";
  for (const KernelPhase phase : kStages) {
    const auto at = static_cast<std::size_t>(phase);
    std::printf("%s%s=%.4f", separator, std::string(kelm::merge::timing::kKernelPhaseNames[at]).c_str(),
                static_cast<double>(best_stages[at]) / 1e6);
    separator = " ";
  }
  std::printf("\n");
  std::printf("units=%llu merged=%llu unresolved=%llu failed=%llu fallback=%llu conflicts=%llu noop=%llu seconds=%.4f "
              "units_per_s=%.1f threads=%d digest=%s peak_rss_mb=%.1f\n",
              static_cast<unsigned long long>(counts.units), static_cast<unsigned long long>(counts.merged),
              static_cast<unsigned long long>(counts.unresolved), static_cast<unsigned long long>(counts.failed),
              static_cast<unsigned long long>(counts.fallback), static_cast<unsigned long long>(counts.conflicts),
              static_cast<unsigned long long>(counts.noop), best, best > 0 ? static_cast<double>(counts.units) / best : 0.0,
              args->threads, hex(best_digest).c_str(), kelm::bench::peak_rss_mb());
  return 0;
}
