#pragma once
// The module report: how a playset's symbols fall into modules, each mod's share of them, where
// mods define the same symbols, and the contributors of an earlier merge's traced definitions.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kelm/model/merge/merge_trace.h"

namespace kelm::graph::modules::report {

struct ModuleReportMod {
  std::string mod_id;
  std::uint64_t touched_nodes = 0;                                     // sum of `nodes_per_module`
  std::map<std::string, std::uint64_t, std::less<>> nodes_per_module;  // label -> the mod's nodes with it
  double top_module_share = 0.0;                                       // largest count / touched_nodes

  friend bool operator==(const ModuleReportMod&, const ModuleReportMod&) = default;
};

struct CollisionHotspot {
  std::string module;
  std::uint64_t collision_nodes = 0;       // nodes of this label defined by two or more mods
  std::vector<std::string> mods_involved;  // ascending

  friend bool operator==(const CollisionHotspot&, const CollisionHotspot&) = default;
};

struct ModuleReport {
  std::uint64_t module_count = 0;
  std::uint64_t node_count = 0;
  std::map<std::string, std::uint64_t, std::less<>> module_sizes;
  std::vector<ModuleReportMod> mods;                 // ascending mod id
  std::vector<CollisionHotspot> collision_hotspots;  // ascending module
  std::vector<model::merge::MergeTraceEdge> merge_trace_edges;

  friend bool operator==(const ModuleReport&, const ModuleReport&) = default;
};

// The report as pretty-printed JSON, keys in the record's order; the JSON writer's error on text
// that is not UTF-8.
std::expected<std::string, std::string> module_report_text(const ModuleReport& report);

// Creates or truncates `path` and writes the report in one write. A text that cannot be written
// as JSON fails as an I/O error carrying the JSON writer's message.
std::expected<void, std::string> write_module_report(const std::filesystem::path& path, const ModuleReport& report);

// Every contributor of every traced entry as an edge, sorted stably by merged definition, source
// mod, precedence and DAG level.
std::vector<model::merge::MergeTraceEdge> merge_trace_edges_from_trace(const model::merge::MergeTrace& trace);

}  // namespace kelm::graph::modules::report
