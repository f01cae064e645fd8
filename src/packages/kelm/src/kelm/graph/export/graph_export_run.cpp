/*
 * Runs a graph export from request to files on disk. Semantic mode is handed over whole to its own
 * run; otherwise the request is bound to a runtime state, and three graphs are built from it once.
 * Depending on the scope, the full graphs, the base game's share and one share per contributor are
 * cut from them and written to separate directories, with an optional call tree around a chosen
 * root. The first failed write ends the run with its error, and what was written earlier stays on
 * disk.
 */
#include "kelm/graph/export/graph_export_run.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "kelm/check/runtime/binding/bind_runtime.h"
#include "kelm/graph/export/graph_dot.h"
#include "kelm/graph/export/subgraphs.h"
#include "kelm/graph/semantic/semantic_graph_run.h"
#include "kelm/logging/progress_heartbeat.h"
#include "kelm/playset/plain_path_component.h"

namespace kelm::graph::export_ {
namespace {

struct RuntimeGraphs {
  CallGraph calls;
  ModDependencyGraph mods;
  DefinitionDependencyGraph definitions;
};

// The three graphs into one directory, each created with its parents; the first failure ends.
std::expected<void, std::string> write_graphs(const std::filesystem::path& dir, const RuntimeGraphs& graphs,
                                              GraphFormat format) {
  if (auto calls = write_call_graph(dir, kCallGraphStem, graphs.calls, call_graph_dot(graphs.calls), format); !calls)
    return calls;
  if (auto mods = write_mod_dependency_graph(dir, graphs.mods, mod_dependency_graph_dot(graphs.mods), format); !mods)
    return mods;
  return write_definition_dependency_graph(dir, graphs.definitions,
                                           definition_dependency_graph_dot(graphs.definitions), format);
}

NodeIdSet nodes_of_mod(const CallGraph& graph, const std::string& mod_id) {
  NodeIdSet seeds;
  for (const auto& node : graph.nodes) {
    // A node without a mod id equals no mod, so unresolved names are not among the seeds.
    if (node.mod_id == mod_id) seeds.insert(node.id);
  }
  return seeds;
}

// The index must have been built from whole.calls, as it is used together with that graph.
RuntimeGraphs share_of(const RuntimeGraphs& whole, const CallGraphIndex& index, const std::string& mod_id) {
  return {call_subgraph(whole.calls, index, nodes_of_mod(whole.calls, mod_id)),
          root_neighbourhood(whole.mods, mod_id), mod_subgraph(whole.definitions, mod_id)};
}

// Spelled out because std::isalnum depends on the locale and must not be given a negative char.
bool ascii_alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string mod_directory_name(std::string_view mod_id) {
  if (const auto plain = playset::plain_path_component(mod_id)) return std::string(*plain);
  // Dots are harmless inside a longer name, but these two names would mean the current or parent
  // directory. ".." becomes "%2E%2E", while the dot in "a.b/c" stays and the result is "a.b%2Fc".
  const bool dots_only = mod_id == "." || mod_id == "..";
  std::string out;
  for (const char c : mod_id) {
    // The percent sign is encoded too, so a mod id that already contains "%2F" does not end up
    // with the same name as one containing a slash.
    if (c == '%' || c == '/' || c == '\\' || c == ':' || c == '\0' || (dots_only && c == '.'))
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    else
      out += c;
  }
  return out;
}

std::string tree_file_stem(const GraphRoot& root) {
  std::string out = fmt::format("{}-", model::semantic::symbol_kind_text(root.kind));
  for (const char c : root.name) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: its character already has its "_"
    // One "_" stands for each character that is not an ASCII letter or digit, whatever its byte
    // length: "my.évent" becomes "my__vent" after the kind and dash. Different names can therefore
    // share a stem.
    out += ascii_alphanumeric(c) ? c : '_';
  }
  return out;
}

std::expected<GraphExportResult, std::string> run_graph_with_options(input::request::InputRequest request,
                                                                     const std::filesystem::path& output_dir,
                                                                     const GraphExportOptions& options,
                                                                     const input::BaseGameData& base_data) {
  if (options.mode == GraphMode::Semantic) return semantic::run_semantic_graph(std::move(request), output_dir, options, base_data);

  logging::progress_stage("bind runtime");
  // The request is not moved here, because building the mod-dependency graph reads it again.
  auto state = check::runtime::binding::bind_playset_json(request, options.include_base, base_data);
  if (!state) return std::unexpected(state.error());
  return write_runtime_graphs(request, *state, output_dir, options);
}

std::expected<GraphExportResult, std::string> write_runtime_graphs(const input::request::InputRequest& request,
                                                                   const check::runtime::RuntimeOverlapState& state,
                                                                   const std::filesystem::path& output_dir,
                                                                   const GraphExportOptions& options) {
  logging::progress_stage("build graphs");
  RuntimeGraphs whole{build_call_graph(state), build_mod_dependency_graph(request, state),
                      build_definition_dependency_graph(state, options.definition_kinds)};
  // Built once and reused for every share and for the tree, so whole.calls has to stay as it is
  // from here on.
  const CallGraphIndex index(whole.calls);

  GraphExportResult result;
  result.output_dir = output_dir;
  const bool all = options.scope == GraphScope::All;
  if (all || options.scope == GraphScope::Input) {
    if (auto written = write_graphs(output_dir / "input", whole, options.format); !written)
      return std::unexpected(written.error());
    result.wrote_input = true;
  }
  // Asking for the base game when the state has none is no error: nothing is written and
  // wrote_base_game stays false.
  if ((all || options.scope == GraphScope::Base) && state.base_contributor) {
    if (auto written = write_graphs(output_dir / "base-game", share_of(whole, index, *state.base_contributor),
                                    options.format);
        !written)
      return std::unexpected(written.error());
    result.wrote_base_game = true;
  }
  if (all || options.scope == GraphScope::Mods) {
    // Copied and sorted so that the directories are written in the same order on each run,
    // whatever order the state holds them in.
    std::vector<std::string> mods(state.contributors.begin(), state.contributors.end());
    std::ranges::sort(mods);
    for (const auto& mod : mods) {
      if (auto written =
              write_graphs(output_dir / "mods" / mod_directory_name(mod), share_of(whole, index, mod), options.format);
          !written)
        return std::unexpected(written.error());
      // Counted only after all three graphs of the mod have been written.
      ++result.mod_subgraphs;
    }
  }
  // The tree depends on the root alone, so it is written under any scope. The nodes matching the
  // root are widened to their call component, and the subgraph of that is what gets drawn.
  if (options.root) {
    const auto tree = call_subgraph(whole.calls, index,
                                    call_component(whole.calls, index, matching_root_nodes(whole.calls, *options.root)));
    if (auto written = write_call_graph(output_dir / "trees", tree_file_stem(*options.root), tree,
                                        call_graph_dot(tree), options.format);
        !written)
      return std::unexpected(written.error());
    result.wrote_tree = true;
  }
  return result;
}

}  // namespace kelm::graph::export_
