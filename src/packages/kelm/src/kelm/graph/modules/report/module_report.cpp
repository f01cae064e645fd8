/*
 * Turns a finished report into JSON text, writes that text to a file, and puts the edges of a
 * merge trace into a fixed order. The ordered JSON type keeps keys as they are inserted, so the
 * order of the assignments is the order in the output. Sorting the trace edges is a separate step
 * for whoever fills the report; the writer emits them as they stand.
 */
#include "kelm/graph/modules/report/module_report.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

#include "kelm/game/eu4/base/snapshot/json_text.h"
#include "kelm/graph/export/graph_files.h"

namespace kelm::graph::modules::report {
namespace {

using nlohmann::ordered_json;

ordered_json counts_json(const std::map<std::string, std::uint64_t, std::less<>>& counts) {
  // Starts as an object so that an empty map is written as {} and not as null.
  auto out = ordered_json::object();
  for (const auto& [name, count] : counts) out[name] = count;
  return out;
}

ordered_json mod_json(const ModuleReportMod& mod) {
  ordered_json out = ordered_json::object();
  out["mod_id"] = mod.mod_id;
  out["touched_nodes"] = mod.touched_nodes;
  out["nodes_per_module"] = counts_json(mod.nodes_per_module);
  out["top_module_share"] = mod.top_module_share;
  return out;
}

ordered_json hotspot_json(const CollisionHotspot& hotspot) {
  ordered_json out = ordered_json::object();
  out["module"] = hotspot.module;
  out["collision_nodes"] = hotspot.collision_nodes;
  out["mods_involved"] = hotspot.mods_involved;
  return out;
}

ordered_json module_report_json(const ModuleReport& report) {
  ordered_json out = ordered_json::object();
  out["module_count"] = report.module_count;
  out["node_count"] = report.node_count;
  out["module_sizes"] = counts_json(report.module_sizes);
  // The reference points into `out`, whose ordered storage may move when another key is added, so
  // each array is filled before the next key is assigned.
  auto& mods = out["mods"] = ordered_json::array();
  for (const auto& mod : report.mods) mods.push_back(mod_json(mod));
  auto& hotspots = out["collision_hotspots"] = ordered_json::array();
  for (const auto& hotspot : report.collision_hotspots) hotspots.push_back(hotspot_json(hotspot));
  auto& edges = out["merge_trace_edges"] = ordered_json::array();
  for (const auto& edge : report.merge_trace_edges) edges.push_back(edge);
  return out;
}

}  // namespace

std::expected<std::string, std::string> module_report_text(const ModuleReport& report) {
  return game::eu4::base::snapshot::pretty_json_text(module_report_json(report));
}

std::expected<void, std::string> write_module_report(const std::filesystem::path& path, const ModuleReport& report) {
  // The text is complete before the file is touched, so a report that cannot be encoded leaves an
  // existing file as it was.
  const auto text = module_report_text(report);
  if (!text) return std::unexpected(fmt::format("cannot write {}: {}", path.string(), text.error()));
  return export_::write_text_file(path, *text);
}

std::vector<model::merge::MergeTraceEdge> merge_trace_edges_from_trace(const model::merge::MergeTrace& trace) {
  auto edges = model::merge::merge_trace_edges(trace);
  // The key is a tuple of references into the edge, so comparing copies no strings; edges equal in
  // all four fields keep their trace order.
  std::ranges::stable_sort(edges, {}, [](const model::merge::MergeTraceEdge& edge) {
    return std::tie(edge.merged_definition, edge.source_mod, edge.precedence, edge.dag_level);
  });
  return edges;
}

}  // namespace kelm::graph::modules::report
