#pragma once
// What the graph command asks of a graph export, and what the export reports back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelm/graph/export/graph_files.h"
#include "kelm/model/semantic/symbol_kind.h"

namespace kelm::graph::export_ {

enum class GraphMode : std::uint8_t { Calls, Semantic };
enum class GraphScope : std::uint8_t { Input, Base, Mods, All };

// The two halves of a root selector "kind:name".
struct GraphRoot {
  SymbolKind kind = SymbolKind::ScriptedEffect;
  std::string name;

  friend bool operator==(const GraphRoot&, const GraphRoot&) = default;
};

struct GraphExportOptions {
  std::vector<SymbolKind> definition_kinds;  // empty keeps every kind
  std::optional<GraphRoot> root;
  std::optional<std::string> family;  // read by the semantic run only
  bool include_base = true;
  GraphMode mode = GraphMode::Calls;
  GraphFormat format = GraphFormat::Both;
  GraphScope scope = GraphScope::All;

  friend bool operator==(const GraphExportOptions&, const GraphExportOptions&) = default;
};

struct GraphExportResult {
  std::filesystem::path output_dir;  // exactly as the caller passed it
  std::uint64_t mod_subgraphs = 0;
  bool wrote_input = false;
  bool wrote_base_game = false;
  bool wrote_tree = false;
  bool wrote_semantic = false;

  friend bool operator==(const GraphExportResult&, const GraphExportResult&) = default;
};

}  // namespace kelm::graph::export_
