#pragma once
// The three graphs exported from a bound playset: which definitions call which (with unresolved
// calls, load-order overrides and calls across contributors), which dependencies the mods'
// descriptors declare and how each was matched, and which definitions of other mods each mod's
// references resolve to. Nodes and edges are kept in byte order of their keys, so two exports of
// one playset compare equal byte for byte.
//
// The folder is named for the feature; `export` is a keyword, hence `export_`.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "kelm/check/runtime/runtime_overlap_state.h"
#include "kelm/input/request/input_request.h"

namespace kelm::graph::export_ {

using model::semantic::SymbolKind;

enum class CallNodeKind : std::uint8_t {
  Definition,
  File,
  Unresolved,
  DiscardableDefinition,
  MergeCandidateDefinition,
  OvershadowConflictDefinition,
};

enum class CallEdgeKind : std::uint8_t { Calls, UnresolvedCall, Overrides, DeclaredDependencyHint };

enum class DependencyMatchKind : std::uint8_t { ModId, DescriptorName, None };

enum class ModNodeKind : std::uint8_t { Mod, BaseGame, MissingDependency };

// "definition", "file", ...: the texts the JSON files write.
std::string_view call_node_kind_text(CallNodeKind kind);
std::string_view call_edge_kind_text(CallEdgeKind kind);
std::string_view dependency_match_kind_text(DependencyMatchKind kind);
std::string_view mod_node_kind_text(ModNodeKind kind);
// "ModId", "DescriptorName", "None": the names the DOT labels write.
std::string_view dependency_match_kind_name(DependencyMatchKind kind);

struct CallGraphNode {
  std::string id;  // "def:{id}", "file:{contributor}:{path}" or "unresolved:{kind}:{name}"
  CallNodeKind kind = CallNodeKind::Definition;
  std::optional<std::string> symbol_kind;
  std::optional<std::string> name;
  std::optional<std::string> mod_id;
  std::optional<std::string> path;
  std::optional<std::uint64_t> line;
  std::optional<std::uint64_t> column;

  friend bool operator==(const CallGraphNode&, const CallGraphNode&) = default;
};

struct CallSite {
  std::string path;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string reference_kind;
  std::string reference_name;
  std::string caller_mod_id;

  friend bool operator==(const CallSite&, const CallSite&) = default;
};

struct CallGraphEdge {
  CallEdgeKind kind = CallEdgeKind::Calls;
  std::string from;
  std::string to;
  std::optional<bool> declared_dependency;  // present exactly on calls across contributors
  std::optional<DependencyMatchKind> dependency_match_kind;
  std::vector<CallSite> callsites;

  friend bool operator==(const CallGraphEdge&, const CallGraphEdge&) = default;
};

struct CallGraph {
  std::vector<CallGraphNode> nodes;  // ascending by id
  std::vector<CallGraphEdge> edges;  // ascending by (kind, from, to)
};

struct ModGraphNode {
  std::string id;
  ModNodeKind kind = ModNodeKind::Mod;
  std::string name;
  std::optional<std::string> mod_id;

  friend bool operator==(const ModGraphNode&, const ModGraphNode&) = default;
};

inline constexpr std::string_view kDeclaresDependency = "declares_dependency";

struct ModGraphEdge {
  std::string from;
  std::string to;
  std::string kind{kDeclaresDependency};
  std::optional<DependencyMatchKind> match_kind;

  friend bool operator==(const ModGraphEdge&, const ModGraphEdge&) = default;
};

struct ModDependencyGraph {
  std::vector<ModGraphNode> nodes;  // ascending by id
  std::vector<ModGraphEdge> edges;  // ascending by (from, to, match kind), no match kind first
};

struct DefinitionGraphNode {
  std::string id;  // "{mod id}:{kind}:{name}"
  std::string mod_id;
  std::string symbol_kind;
  std::string name;
  std::string path;
  std::uint64_t line = 0;

  friend bool operator==(const DefinitionGraphNode&, const DefinitionGraphNode&) = default;
};

struct ReferenceSite {
  std::string path;
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  friend bool operator==(const ReferenceSite&, const ReferenceSite&) = default;
};

struct DefinitionGraphEdge {
  std::string from_mod_id;
  std::string to_node_id;
  std::string to_mod_ids;  // the one mod id of the target definition
  std::string symbol_kind;
  std::string name;
  std::vector<ReferenceSite> sites;  // by path, then line

  friend bool operator==(const DefinitionGraphEdge&, const DefinitionGraphEdge&) = default;
};

struct DefinitionDependencyGraph {
  std::vector<DefinitionGraphNode> nodes;  // ascending by id
  std::vector<DefinitionGraphEdge> edges;  // ascending by (from_mod_id, to_node_id)
};

using CallEdgeKey = std::tuple<CallEdgeKind, std::string, std::string>;  // (kind, from, to)
using CallEdgeMap = std::map<CallEdgeKey, CallGraphEdge>;

// The one way call edges are added: the first call of a key sets the flags, every call appends
// its callsite (duplicates kept).
void add_call_edge(CallEdgeMap& edges, CallEdgeKind kind, const std::string& from, const std::string& to,
                   std::optional<bool> declared_dependency, std::optional<DependencyMatchKind> dependency_match_kind,
                   CallSite callsite);

CallGraph build_call_graph(const check::runtime::RuntimeOverlapState& state);

// Resolves the request a second time for the mods' descriptors; when that fails the graph holds
// only the base game's node.
ModDependencyGraph build_mod_dependency_graph(const input::request::InputRequest& request,
                                              const check::runtime::RuntimeOverlapState& state);

// `definition_kinds` empty keeps edges to definitions of every kind.
DefinitionDependencyGraph build_definition_dependency_graph(const check::runtime::RuntimeOverlapState& state,
                                                            const std::vector<SymbolKind>& definition_kinds);

}  // namespace kelm::graph::export_
