/*
 * Runs the semantic graph command from the request to the files on disk. run_semantic_graph checks
 * the family first, then passes the inventory to the binding stage, both of those to the graph
 * builder, and the finished artifact to the two writers. Each stage makes its own SemanticStage,
 * which times it and reports how it ended, and returns its result or an error text. The first
 * error ends the run, and later stages are not started. The output directory is created only once
 * the graph exists, so a failure before that leaves the disk untouched.
 */
#include "kelm/graph/semantic/semantic_graph_run.h"

#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "kelm/check/runtime/binding/bind_runtime.h"
#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/graph/semantic/semantic_graph.h"
#include "kelm/graph/semantic/semantic_graph_files.h"
#include "kelm/input/resolve/build_input_inventory.h"
#include "kelm/input/resolve/resolve_input.h"
#include "kelm/logging/log.h"
#include "kelm/logging/progress.h"
#include "kelm/logging/timing/stage_timing.h"
#include "kelm/platform/fs/file.h"

namespace kelm::graph::semantic {
namespace {

using logging::field;
using logging::kGraphProgressTarget;
using logging::Level;

// One stage of the run: the start event, then a done event with the elapsed milliseconds and
// the summary when there is one, or a failed event with the error. The logging facade has no
// spans: the family id rides on every record, and the stage on the debug records.
class SemanticStage {
 public:
  // Stores views of both texts, so they must outlive the stage. There is no destructor that
  // reports: each way out of a stage has to call done() or failed(), or its end goes unlogged.
  SemanticStage(std::string_view family_id, std::string_view name) : family_id_(family_id), name_(name) {
    // One line a stage by default, when it ends; -v adds the start lines.
    if (logging::progress_shown(logging::ProgressDetail::Detail))
      logging::log_fields(Level::Info, kGraphProgressTarget, {field("family_id", family_id_)},
                          "semantic graph {}: start", name_);
    // Taken after the start record, so the time spent logging it is not counted.
    start_ = merge::timing::Clock::now();
  }

  // The time is read before anything is logged. An empty summary drops the field altogether
  // instead of logging an empty one.
  void done(const std::string& summary = {}) {
    const auto ms = elapsed();
    if (summary.empty()) {
      logging::log_fields(Level::Info, kGraphProgressTarget,
                          {field("family_id", family_id_), field("elapsed_ms", ms)}, "semantic graph {}: done", name_);
    } else {
      logging::log_fields(Level::Info, kGraphProgressTarget,
                          {field("family_id", family_id_), field("elapsed_ms", ms), field("summary", summary)},
                          "semantic graph {}: done", name_);
    }
  }

  // Hands the error back after logging it, so that a caller can log and return in a single
  // expression.
  std::string failed(std::string error) {
    logging::log_fields(Level::Error, kGraphProgressTarget,
                        {field("family_id", family_id_), field("elapsed_ms", elapsed()), field("error", error)},
                        "semantic graph {}: failed", name_);
    return error;
  }

 private:
  // Measured anew at each call, up to the moment of the call.
  std::uint64_t elapsed() const { return merge::timing::duration_ms(merge::timing::Clock::now() - start_); }

  std::string_view family_id_;
  std::string_view name_;
  merge::timing::Clock::time_point start_;
};

// The contributors the graph uses: merge-base copies stand in for base files and are nobody's.
std::uint64_t contributor_count(const input::resolve::InventoryDocuments& documents) {
  std::uint64_t count = 0;
  for (const auto& [path, entries] : documents) {
    // Counts entries, not mods: a path with three entries, one of them a merge base, adds 2, and a
    // mod that supplies five paths is counted five times.
    for (const auto& entry : entries) count += entry.is_merge_base ? 0 : 1;
  }
  return count;
}

// Both steps count as one stage, so they share one timer and either can fail it. Their errors are
// objects with a display() text, which is flattened to a string here because later code passes on
// only strings.
std::expected<input::resolve::InputInventory, std::string> resolve_stage(const input::request::InputRequest& request,
                                                                         bool include_base,
                                                                         const input::BaseGameData& base_data,
                                                                         std::string_view family_id) {
  SemanticStage stage(family_id, "resolve input");
  auto resolved = input::resolve::resolve_input(request, include_base, nullptr, base_data);
  if (!resolved) return std::unexpected(stage.failed(resolved.error().display()));
  // Consumes the resolved input; it must not be read after this line.
  auto inventory = input::resolve::build_input_inventory(std::move(*resolved), base_data);
  if (!inventory) return std::unexpected(stage.failed(inventory.error().display()));

  std::uint64_t enabled = 0;
  // The inventory's list can hold disabled mods too, so its size would not do as the number of
  // enabled ones.
  for (const auto& mod : inventory->mods) enabled += mod.entry.enabled ? 1 : 0;
  const std::uint64_t contributors = contributor_count(inventory->documents);
  const bool has_base = inventory->base_snapshot != nullptr;
  // Goes to the semantic graph target rather than the progress target, so it can be filtered apart
  // from the stage lines. It must come before the return, which moves the inventory out.
  logging::log_fields(Level::Debug, kSemanticGraphTarget,
                      {field("family_id", family_id), field("stage", "resolve input"),
                       field("family_inventory_files", inventory->documents.size()),
                       field("family_contributor_files", contributors), field("enabled_mod_count", enabled),
                       field("has_base_game", has_base)},
                      "semantic graph input resolved");
  stage.done(fmt::format("enabled_mods={} inventory_files={} contributors={}", enabled, inventory->documents.size(),
                         contributors));
  // The local holds a different error type from the return type, so the value is moved out
  // explicitly; returning it plainly would copy the whole inventory.
  return std::move(*inventory);
}

// Only reads the inventory, because artifact_stage needs it again together with the state built
// here.
std::expected<check::runtime::RuntimeOverlapState, std::string> bind_stage(
    const input::resolve::InputInventory& inventory, std::string_view family_id) {
  SemanticStage stage(family_id, "build runtime state");
  auto state = check::runtime::binding::bind_runtime(inventory);
  if (!state) return std::unexpected(stage.failed(state.error()));
  // A reference into the state, used only for the counts below and not kept past the return.
  const auto& index = state->index;
  logging::log_fields(Level::Debug, kSemanticGraphTarget,
                      {field("family_id", family_id), field("stage", "build runtime state"),
                       field("document_count", index.documents.size()),
                       field("definition_count", state->definitions.size()),
                       field("reference_count", index.symbol_references.size()),
                       field("resource_reference_count", index.resource_references.size())},
                      "semantic graph runtime state built");
  stage.done(fmt::format("documents={} definitions={} references={} resource_refs={}", index.documents.size(),
                         state->definitions.size(), index.symbol_references.size(),
                         index.resource_references.size()));
  // Has exactly the return type, so the language moves it or builds it in place; no std::move is
  // needed, unlike in resolve_stage.
  return state;
}

// Needs the inventory and the state bound from that same inventory. An error of
// build_semantic_graph is already text and is passed on unchanged.
std::expected<SemanticGraphArtifact, std::string> artifact_stage(const input::resolve::InputInventory& inventory,
                                                                 const check::runtime::RuntimeOverlapState& state,
                                                                 std::string_view family_id) {
  SemanticStage stage(family_id, "build semantic artifact");
  auto artifact = build_semantic_graph(inventory, state, family_id);
  if (!artifact) return std::unexpected(stage.failed(artifact.error()));
  logging::log_fields(Level::Debug, kSemanticGraphTarget,
                      {field("family_id", family_id), field("stage", "build semantic artifact"),
                       field("node_count", artifact->nodes.size()), field("edge_count", artifact->edges.size())},
                      "semantic graph artifact built");
  stage.done(fmt::format("nodes={} edges={}", artifact->nodes.size(), artifact->edges.size()));
  return artifact;
}

// Wraps one file-writing step, so both writers get the same timing and records. The callable runs
// at once inside the stage, so it may capture the caller's locals by reference.
template <typename Write>
std::expected<void, std::string> write_stage(std::string_view family_id, std::string_view name, Write&& write) {
  SemanticStage stage(family_id, name);
  if (auto written = write(); !written) return std::unexpected(stage.failed(written.error()));
  stage.done();
  return {};
}

// The output directory followed by "semantic" and each "/"-separated part of the family id.
std::filesystem::path family_directory(const std::filesystem::path& output_dir, std::string_view family_id) {
  // The fixed first part keeps this output in a subdirectory of its own. For "common/ideas" the
  // slash is found at 6, which adds "common" and sets start to 7; no further slash is found, so
  // the end at 12 is used, "ideas" is added, and start becomes 13, which ends the loop.
  std::filesystem::path dir = output_dir / "semantic";
  std::size_t start = 0;
  while (start <= family_id.size()) {
    // find gives npos when no slash is left; the minimum turns that into the end of the text, so
    // the last part needs no separate case and start cannot wrap around.
    const std::size_t slash = std::min(family_id.find('/', start), family_id.size());
    dir /= std::string(family_id.substr(start, slash - start));
    start = slash + 1;
  }
  return dir;
}

}  // namespace

std::expected<export_::GraphExportResult, std::string> run_semantic_graph(input::request::InputRequest request,
                                                                          const std::filesystem::path& output_dir,
                                                                          const export_::GraphExportOptions& options,
                                                                          const input::BaseGameData& base_data) {
  // Checked ahead of any work, since every later stage needs the family id.
  if (!options.family) return std::unexpected(std::string("semantic graph mode requires --family"));
  // Looked up only to reject an unknown family before the costly stages; the descriptor itself is
  // not used further.
  const auto* descriptor = game::eu4::content::families::eu4_content_family_for_root_family(*options.family);
  if (descriptor == nullptr) return std::unexpected(fmt::format("unknown content family {}", *options.family));
  // The stages keep views of this id, so it is taken from the options, which last for the whole
  // call.
  const std::string_view family_id = *options.family;

  // The order is fixed: each stage reads what the earlier ones returned. The inventory stays a
  // local here because the graph is built from it and from the state.
  auto inventory = resolve_stage(request, options.include_base, base_data, family_id);
  if (!inventory) return std::unexpected(inventory.error());
  auto state = bind_stage(*inventory, family_id);
  if (!state) return std::unexpected(state.error());
  auto artifact = artifact_stage(*inventory, *state, family_id);
  if (!artifact) return std::unexpected(artifact.error());

  const auto dir = family_directory(output_dir, family_id);
  std::error_code ec;
  // Makes missing parents too and accepts a directory that already exists, so a repeated run
  // works. The error code form reports failures without throwing. It must come before the writers,
  // as opening a file does not create its directory.
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(platform::fs::fs_error(platform::fs::FsOp::Create, dir, ec.value()).display());

  // The JSON file goes first. If the HTML step then fails, the run returns an error although the
  // JSON file is already on disk.
  if (auto json = write_stage(family_id, "write semantic graph json",
                              [&] { return write_semantic_graph_json(dir / kSemanticGraphJsonFile, *artifact); });
      !json)
    return std::unexpected(json.error());
  // Receives the directory rather than a file path, because a large family is written as several
  // pages.
  if (auto html = write_stage(family_id, "write semantic graph html",
                              [&] { return write_semantic_graph_html(dir, *artifact); });
      !html)
    return std::unexpected(html.error());

  // Reached only when both writers succeeded, so wrote_semantic never stands for a partly written
  // graph.
  export_::GraphExportResult result;
  result.output_dir = output_dir;
  result.wrote_semantic = true;
  return result;
}

}  // namespace kelm::graph::semantic
