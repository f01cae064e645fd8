// The merge kernel on real inputs, file by file as a structured merge runs it: for every .txt,
// .gui and .gfx file under the game's content folders that some mod also has, the base and each
// mod's version (revisions in the order the mods are given) are parsed (untimed), lowered and
// merged N ways under the merge policies of the file's content family (the default policies for a
// file of no family), and the merged tree is rendered and emitted as text. Files are handled in batches so that only one batch
// of trees is held at a time. Best of three runs.
// Two lines: per-phase seconds (summed over files), then
//   files=N revisions=R nodes=M conflicts=C bound_hits=B seconds=S nodes_per_s=X threads=T
//   peak_rss_mb=Q contested=K chains= canonical= opaque= findings= replaced= guard_limit=
//   simplify_cap= chain_budget=
// (nodes of all input trees; conflicts left open; bound_hits: the conflicts raised for groups of
// candidates too large to weigh; contested: the conflicts raised for negated blocks that several
// revisions changed differently; chain nodes of all input trees, canonical or kept as written;
// control-flow findings of the lowering; conflicts for chains and branches that revisions replaced
// differently, whose check counts in the merge phase; chains kept as written by the conjunction
// limit, guard simplifications stopped by their comparison cap, chains kept as written by a file's
// lowering budget), and a third line digest= (BLAKE3 over each file's lowering findings and root
// digests, conflict messages and merged text, in file order), which a faster kernel must leave unchanged.
// Usage: kelm_bench_merge_kernel GAME MOD [MOD...] [--scale K] [--threads T] [--joins | --file-merge]
// --scale K repeats each input's statements K times, copy i wrapped in kelm_scale_i = { ... }.
// --joins sends each file through `merge_partition` with the tree join its family selects (the
// definition-module join for definition-module families, the event-file join under "events",
// the Clausewitz-file join otherwise) and renders every conflict it leaves into a conflict view;
// the last line then adds definitions= (keys of the modules merged), active= (definitions merged
// rather than copied), views= and digest= (BLAKE3 over the merged texts in file order). The
// joins' own lines on standard error are part of the cost measured.
// --file-merge sends each file through `merge_file_partition` with its family's policies (the
// ruler pass for files under "events") and cuts the unread digits of each merged file's numbers;
// the phase line adds the five "join.*" stage totals of the best run (CPU seconds), and the last
// line gives rewritten= (revisions the trigger-case rewrite changed), cut= (merged files the cut
// changed), findings_conflicts= (merges sent to review for control-flow findings) and digest=.

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/merge/kernel/nway_merge/merge_nway_trees.h"
#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/kernel/tree/lowering.h"
#include "kelm/merge/kernel/tree/rendering.h"
#include "kelm/merge/structured/control_flow/chains.h"
#include "kelm/merge/structured/control_flow/replacement_conflicts.h"
#include "kelm/merge/structured/control_flow/work_counters.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "kelm/merge/structured/definition_module/definition_module_join.h"
#include "kelm/merge/structured/tree_kernel/file_joins.h"
#include "kelm/merge/structured/tree_kernel/merge_partition.h"
#include "kelm/merge/structured/tree_kernel/semantic_conflict.h"
#include "kelm/merge/structured/merge/merge_file_partition.h"
#include "kelm/merge/numeric/numeric_walk.h"
#include "kelm/logging/timing/kernel_phase.h"
#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/platform/allocator/tune_allocator.h"
#include "kelm/platform/hash/blake3.h"
#include "support/playset_args.h"
#include "support/script_files.h"

namespace fs = std::filesystem;
namespace kernel = kelm::merge::kernel;
namespace parser = kelm::game::eu4::script::parser;

namespace {

using kernel::RevisionId;
using kernel::tree::NormalizedTree;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBatch = 64;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Counts {
  std::uint64_t revisions = 0, nodes = 0, conflicts = 0, bound_hits = 0, contested = 0, failures = 0;
  std::uint64_t definitions = 0, active = 0, views = 0;
  std::uint64_t rewritten = 0, cut = 0, findings_conflicts = 0;  // --file-merge only
  std::uint64_t chains = 0, canonical = 0, findings = 0, replaced = 0;  // the plain run only
  kelm::merge::structured::control_flow::ControlFlowWorkCounts work{};
  kelm::platform::hash::Blake3Digest digest{};  // of what the file's merge produced
  void add(const Counts& o) {
    definitions += o.definitions;
    rewritten += o.rewritten;
    cut += o.cut;
    findings_conflicts += o.findings_conflicts;
    chains += o.chains;
    canonical += o.canonical;
    findings += o.findings;
    replaced += o.replaced;
    active += o.active;
    views += o.views;
    revisions += o.revisions;
    nodes += o.nodes;
    conflicts += o.conflicts;
    bound_hits += o.bound_hits;
    contested += o.contested;
    failures += o.failures;
  }
  friend bool operator==(const Counts&, const Counts&) = default;
};

// Seconds per phase, summed over files.
struct Phases {
  double lower = 0, matching = 0, delta = 0, merge = 0, policy = 0, render = 0;
  void add(const Phases& o) {
    lower += o.lower;
    matching += o.matching;
    delta += o.delta;
    merge += o.merge;
    policy += o.policy;
    render += o.render;
  }
};

struct SharedFile {
  std::string relative;
  std::vector<fs::path> versions;  // the base first, then each mod that has the file
};

// The parsed versions of one file: the base first, then the versions that parsed.
using FileVersions = std::vector<parser::AstFile>;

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

FileVersions parse_versions(const SharedFile& f, int scale) {
  FileVersions versions;
  for (const fs::path& path : f.versions) {
    const std::string bytes = kelm::bench::read_bytes(path);
    const std::string text = scaled(kelm::game::eu4::text::decode_paradox_bytes(bytes).view(), scale);
    versions.push_back(kelm::game::eu4::script::parse_cache::parse_clausewitz_for_path(f.relative, text).first);
  }
  return versions;
}

// Keeps the emitted texts from being optimised away.
std::atomic<std::uint64_t> emitted_bytes{0};

bool is_bound_hit(const kernel::conflict::BoundConflict& c) {
  return c.kind == kernel::conflict::ConflictKind::AmbiguousMatch &&
         c.message.find("exceed the matching bound") != std::string::npos;
}

// One file merge: lower every version, merge them N ways, render and emit the merged tree. Each
// parsed version is dropped once lowered, as a merge that holds only the trees would.
bool is_contested(const kernel::conflict::BoundConflict& c) {
  return c.kind == kernel::conflict::ConflictKind::Policy && c.message.find("changed negated block") != std::string::npos;
}

Counts merge_file(FileVersions versions, Phases& phases) {
  Counts c;
  const std::string path = versions[0].path;
  const kelm::merge::structured::policy::ContentFamilyMergePolicy policy(
      kelm::merge::structured::policy::family_merge_policies(path));
  const kelm::merge::kernel::tree::ClausewitzTreePolicy& tree_policy = policy;
  // What the merge of this file produced (findings, conflicts, merged text), hashed untimed.
  std::string outcome;
  auto start = Clock::now();
  std::vector<NormalizedTree> trees;
  for (parser::AstFile& file : versions) {
    if (auto lowered = kernel::tree::normalize_file(file, tree_policy)) {
      c.findings += lowered->notes.findings.size();
      for (const std::string& finding : lowered->notes.findings) outcome += finding + '\n';
      const auto& root = lowered->tree.digest(lowered->tree.root());
      outcome.append(reinterpret_cast<const char*>(root.data()), root.size());
      trees.push_back(std::move(lowered->tree));
    }
    file = {};
  }
  phases.lower += since(start);
  if (trees.size() < 2) return c;
  c.revisions = trees.size() - 1;
  for (const NormalizedTree& t : trees) {
    c.nodes += t.size();
    for (kernel::tree::NodeId n = 0; n < t.size(); ++n) {
      if (!kernel::tree::labels::is_chain(t.label(n))) continue;
      ++c.chains;
      if (t.label(n) != kelm::merge::structured::control_flow::kOpaqueChainLabel) ++c.canonical;
    }
  }

  kernel::nway_policy::RevisionList revisions;
  for (std::size_t r = 1; r < trees.size(); ++r) revisions.emplace_back(&trees[r], static_cast<RevisionId>(r));
  const auto out = kernel::nway_merge::merge_nway_trees(trees[0], revisions, policy, {});
  if (!out) {
    ++c.failures;
    return c;
  }
  phases.matching += static_cast<double>(out->matching_ns) / 1e9;
  phases.delta += static_cast<double>(out->delta_ns) / 1e9;
  phases.merge += static_cast<double>(out->merge_ns) / 1e9;
  phases.policy += static_cast<double>(out->policy_ns) / 1e9;
  c.conflicts = out->conflicts.size();
  c.bound_hits = static_cast<std::uint64_t>(std::count_if(out->conflicts.begin(), out->conflicts.end(), is_bound_hit));
  c.contested = static_cast<std::uint64_t>(std::count_if(out->conflicts.begin(), out->conflicts.end(), is_contested));
  start = Clock::now();
  const auto replaced = kelm::merge::structured::control_flow::control_flow_replacement_conflicts(trees[0], revisions, *out);
  phases.merge += since(start);
  c.replaced = replaced.size();
  for (const kernel::conflict::BoundConflict& conflict : out->conflicts) outcome += conflict.message + '\n';
  for (const kernel::conflict::Conflict& conflict : replaced) outcome += conflict.message + '\n';

  start = Clock::now();
  std::string text;
  if (const auto rendered = kernel::tree::render_file(path, out->merged)) {
    text = kelm::game::eu4::script::emit::emit_statements(rendered->statements);
    emitted_bytes += text.size();
  } else {
    ++c.failures;
  }
  phases.render += since(start);
  outcome += text;
  c.digest = kelm::platform::hash::blake3(outcome);
  return c;
}

namespace tree_kernel = kelm::merge::structured::tree_kernel;

bool is_definition_module(std::string_view path) {
  const auto game_path = kelm::model::game_path::GamePath::parse(path);
  if (!game_path) return false;
  const auto* family = kelm::game::eu4::content::families::eu4().family_for_path(*game_path);
  return family != nullptr && family->definition_module() != nullptr;
}

// The file through the tree join its family selects, each conflict rendered into a view.
Counts join_file(FileVersions versions) {
  static const tree_kernel::EventFileJoin events;
  static const tree_kernel::ClausewitzFileJoin clausewitz;
  static const kelm::merge::structured::definition_module::DefinitionModuleJoin module;
  static const tree_kernel::WholeFileAdapter whole_file;
  static const tree_kernel::DefinitionModuleAdapter definitions;
  Counts c;
  if (versions.size() < 2) return c;
  const std::string path = versions[0].path;
  const kelm::merge::structured::policy::ContentFamilyMergePolicy policy(
      kelm::merge::structured::policy::family_merge_policies(path));
  const bool is_module = is_definition_module(path);
  const tree_kernel::TreeJoinProtocol& join = is_module ? static_cast<const tree_kernel::TreeJoinProtocol&>(module)
                                              : path.starts_with("events/") ? static_cast<const tree_kernel::TreeJoinProtocol&>(events)
                                                                            : clausewitz;
  const tree_kernel::TreePartitionAdapter& adapter =
      is_module ? static_cast<const tree_kernel::TreePartitionAdapter&>(definitions) : whole_file;
  auto game_path = kelm::model::game_path::GamePathBuf::parse(path);
  if (!game_path) {
    ++c.failures;
    return c;
  }
  tree_kernel::TreeMergeRequest request{std::move(*game_path), std::move(versions[0].statements), {}};
  for (std::size_t r = 1; r < versions.size(); ++r)
    request.revisions.push_back({"mod" + std::to_string(r), std::move(versions[r]), r});
  c.revisions = request.revisions.size();
  const auto out = tree_kernel::merge_partition(join, policy, request, {});
  if (!out) {
    ++c.failures;
    return c;
  }
  for (const tree_kernel::MergeFact& f : out->facts) {
    c.nodes += f.fact.base_tree.size();
    for (const auto& [revision, tree] : f.fact.revision_trees) c.nodes += tree->size();
    if (!f.fact.partition.is_file()) ++c.active;
  }
  c.conflicts = out->conflicts.size();
  const tree_kernel::FileStatements base = tree_kernel::base_file(request);
  std::vector<tree_kernel::PartitionSource> sources{adapter.prepare(base)};
  for (const tree_kernel::TreeMergeRevision& r : request.revisions) sources.push_back(adapter.prepare(r.input));
  if (is_module) {
    std::set<std::string_view> keys;
    for (const tree_kernel::PartitionSource& s : sources)
      for (const auto& [key, statements] : s.definitions->definitions) keys.insert(key);
    c.definitions = keys.size();
  }
  tree_kernel::CandidateContext context = tree_kernel::CandidateContext::make(std::move(sources), request, policy);
  for (const kernel::conflict::BoundConflict& conflict : out->conflicts) {
    const auto record = tree_kernel::build_semantic_conflict(context, conflict);
    if (!record) {
      ++c.failures;
      continue;
    }
    emitted_bytes += tree_kernel::semantic_conflict_view(path, *record).candidates.size();
    ++c.views;
  }
  c.digest = kelm::platform::hash::blake3(kelm::game::eu4::script::emit::emit_statements(out->statements));
  return c;
}

// The file through the structured file merge, then the cut of its merged numbers.
Counts merge_whole_file(FileVersions versions) {
  Counts c;
  if (versions.size() < 2) return c;
  const std::string path = versions[0].path;
  std::vector<const parser::AstFile*> revisions;
  for (std::size_t r = 1; r < versions.size(); ++r) revisions.push_back(&versions[r]);
  c.revisions = revisions.size();
  auto out = kelm::merge::structured::merge::merge_file_partition(
      versions[0], revisions, kelm::merge::structured::policy::family_merge_policies(path), path.starts_with("events/"),
      {});
  if (!out) {
    ++c.failures;
    return c;
  }
  c.nodes = out->base_tree.size();
  for (const auto& [revision, tree] : out->revision_trees) c.nodes += tree->size();
  c.conflicts = out->driver.conflicts.size();
  c.rewritten = out->rewrite_provenance.size();
  for (const kernel::conflict::BoundConflict& conflict : out->driver.conflicts)
    if (conflict.message.find("control-flow finding(s) require review") != std::string::npos) ++c.findings_conflicts;
  std::vector<parser::AstStatement> cut = out->merged.statements;
  kelm::merge::numeric::normalize_numeric_values(path, cut, kelm::game::eu4::cwt::cwt_query());
  if (!(cut == out->merged.statements)) ++c.cut;
  c.digest = kelm::platform::hash::blake3(kelm::game::eu4::script::emit::emit_statements(cut));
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
  std::vector<char*> rest;
  bool joins = false;
  bool file_merge = false;
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--joins")
      joins = true;
    else if (std::string_view(argv[i]) == "--file-merge")
      file_merge = true;
    else
      rest.push_back(argv[i]);
  }
  const auto args = kelm::bench::parse_playset_args(static_cast<int>(rest.size()), rest.data(),
                                                    "kelm_bench_merge_kernel GAME MOD [MOD...] [--scale K] [--threads T] [--joins | --file-merge]", true);
  if (!args) return 2;
  const std::vector<fs::path>& roots = args->roots;
  const int threads = args->threads;
  const int scale = args->scale;
  kelm::platform::tune_allocator();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
  const std::vector<SharedFile> files = shared_files(roots[0], {roots.begin() + 1, roots.end()});

  double best = 1e30;
  Phases best_phases;
  kelm::merge::timing::KernelCounterSample best_stages{};
  Counts counts;
  for (int run = 0; run < 3; ++run) {
    Counts total;
    Phases phases;
    kelm::platform::hash::Blake3Hasher digest;
    double seconds = 0;
    const auto stages_before = kelm::merge::timing::sample_kernel_counters();
    const auto work_before = kelm::merge::structured::control_flow::sample_control_flow_work();
    for (std::size_t begin = 0; begin < files.size(); begin += kBatch) {
      const std::size_t end = std::min(files.size(), begin + kBatch);
      std::vector<FileVersions> parsed(end - begin);
      tbb::parallel_for(begin, end, [&](std::size_t i) { parsed[i - begin] = parse_versions(files[i], scale); });
      std::vector<Counts> per_file(parsed.size());
      std::vector<Phases> per_file_phases(parsed.size());
      const auto t0 = Clock::now();
      tbb::parallel_for(std::size_t{0}, parsed.size(),
                        [&](std::size_t i) {
                          per_file[i] = joins        ? join_file(std::move(parsed[i]))
                                        : file_merge ? merge_whole_file(std::move(parsed[i]))
                                                     : merge_file(std::move(parsed[i]), per_file_phases[i]);
                        });
      seconds += since(t0);
      for (std::size_t i = 0; i < parsed.size(); ++i) {
        digest.update(std::span<const std::uint8_t>(per_file[i].digest));
        total.add(per_file[i]);
        phases.add(per_file_phases[i]);
      }
    }
    if (seconds < best) {
      best = seconds;
      best_phases = phases;
      const auto stages_after = kelm::merge::timing::sample_kernel_counters();
      for (std::size_t p = 0; p < best_stages.size(); ++p) best_stages[p] = stages_after[p] - stages_before[p];
    }
    total.digest = digest.finalize();
    const auto work_after = kelm::merge::structured::control_flow::sample_control_flow_work();
    total.work = {work_after.guard_limit - work_before.guard_limit, work_after.simplify_cap - work_before.simplify_cap,
                  work_after.chain_budget - work_before.chain_budget};
    if (run > 0 && !(total == counts)) std::fprintf(stderr, "counts differ between runs\n");
    counts = total;
  }
  if (counts.failures > 0)
    std::fprintf(stderr, "%llu files failed to merge or render\n", static_cast<unsigned long long>(counts.failures));
  std::printf("lower=%.4f matching=%.4f delta=%.4f merge=%.4f policy=%.4f render=%.4f", best_phases.lower,
              best_phases.matching, best_phases.delta, best_phases.merge, best_phases.policy, best_phases.render);
  if (file_merge) {
    using kelm::merge::timing::KernelPhase;
    for (const KernelPhase phase : {KernelPhase::JoinCanonicalize, KernelPhase::JoinNormalize, KernelPhase::JoinMerge,
                                    KernelPhase::JoinRender, KernelPhase::JoinFinish}) {
      const auto at = static_cast<std::size_t>(phase);
      std::printf(" %s=%.4f", std::string(kelm::merge::timing::kKernelPhaseNames[at]).c_str(),
                  static_cast<double>(best_stages[at]) / 1e6);
    }
  }
  std::printf("\n");
  std::printf(
      "files=%zu revisions=%llu nodes=%llu conflicts=%llu bound_hits=%llu seconds=%.4f nodes_per_s=%.0f threads=%d "
      "peak_rss_mb=%.1f contested=%llu",
      files.size(), static_cast<unsigned long long>(counts.revisions), static_cast<unsigned long long>(counts.nodes),
      static_cast<unsigned long long>(counts.conflicts), static_cast<unsigned long long>(counts.bound_hits), best,
      static_cast<double>(counts.nodes) / best, threads, kelm::bench::peak_rss_mb(),
      static_cast<unsigned long long>(counts.contested));
  std::printf(
      " chains=%llu canonical=%llu opaque=%llu findings=%llu replaced=%llu guard_limit=%llu simplify_cap=%llu "
      "chain_budget=%llu\n",
      static_cast<unsigned long long>(counts.chains), static_cast<unsigned long long>(counts.canonical),
      static_cast<unsigned long long>(counts.chains - counts.canonical), static_cast<unsigned long long>(counts.findings),
      static_cast<unsigned long long>(counts.replaced), static_cast<unsigned long long>(counts.work.guard_limit),
      static_cast<unsigned long long>(counts.work.simplify_cap), static_cast<unsigned long long>(counts.work.chain_budget));
  std::string hex;
  for (std::uint8_t b : counts.digest) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  if (!joins && !file_merge) {
    std::printf("digest=%s\n", hex.c_str());
  } else {
    if (joins)
      std::printf("definitions=%llu active=%llu views=%llu digest=%s\n", static_cast<unsigned long long>(counts.definitions),
                  static_cast<unsigned long long>(counts.active), static_cast<unsigned long long>(counts.views), hex.c_str());
    else
      std::printf("rewritten=%llu cut=%llu findings_conflicts=%llu digest=%s\n",
                  static_cast<unsigned long long>(counts.rewritten), static_cast<unsigned long long>(counts.cut),
                  static_cast<unsigned long long>(counts.findings_conflicts), hex.c_str());
  }
  return 0;
}
