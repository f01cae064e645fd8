#pragma once
// The semantic graph of one content family: the family, its contributor files, their
// definitions and the script blocks inside them as a containment tree, with the overrides
// between same-key definitions and files, and the references the family's files make inside the
// family, to other families and to things outside the script world. Every node carries the
// evidence the semantic index found in it. Nodes are ordered by id and edges by (kind, from, to,
// label), so two builds of one playset are equal.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "kelm/check/runtime/runtime_overlap_state.h"
#include "kelm/input/resolve/input_inventory.h"
#include "kelm/util/text_set.h"

namespace kelm::graph::semantic {

enum class SemanticNodeKind : std::uint8_t { Family, ContributorFile, Definition, SemanticBlock, ExternalTarget };

// The order is the first sort key of the edge list.
enum class SemanticEdgeKind : std::uint8_t {
  Contains,
  Overrides,
  ReferencesIntraFamily,
  ReferencesCrossFamily,
  ReferencesExternal,
};

enum class ExternalTargetKind : std::uint8_t { Family, Localisation, AssetUi, Unknown };

// "family", "contributor_file", ...: the texts of the JSON files.
std::string_view semantic_node_kind_text(SemanticNodeKind kind);
std::string_view semantic_edge_kind_text(SemanticEdgeKind kind);
std::string_view external_target_kind_text(ExternalTargetKind kind);
// "Family", "Localisation", "AssetUi", "Unknown": how node ids spell the kind.
std::string_view external_target_kind_id_text(ExternalTargetKind kind);

// Initial state of the page's toggles; always these values.
struct SemanticGraphDefaults {
  bool show_contains = true;
  bool show_overrides = true;
  bool show_intra_family_refs = false;
  bool show_cross_family_refs = false;
  bool show_external_refs = false;
  bool show_nested_blocks = false;
  bool show_evidence_leaves = false;
  bool show_unreferenced_blocks = false;
  bool show_unreferenced_definitions = true;

  friend bool operator==(const SemanticGraphDefaults&, const SemanticGraphDefaults&) = default;
};

struct EvidenceItem {
  std::string label;
  std::optional<std::string> value;
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  friend bool operator==(const EvidenceItem&, const EvidenceItem&) = default;
};

struct SemanticEvidence {
  std::vector<EvidenceItem> resource_references;
  std::vector<EvidenceItem> scalar_assignments;
  std::vector<EvidenceItem> symbol_references;
  std::vector<EvidenceItem> key_usages;
  std::vector<EvidenceItem> alias_usages;

  friend bool operator==(const SemanticEvidence&, const SemanticEvidence&) = default;
};

struct SemanticGraphNode {
  std::string id;
  SemanticNodeKind kind = SemanticNodeKind::Family;
  std::string label;
  std::optional<std::string> mod_id;
  std::optional<std::string> path;
  std::optional<std::uint64_t> line;
  std::optional<std::uint64_t> column;
  std::optional<std::uint64_t> precedence;
  std::optional<bool> is_base_game;
  std::optional<bool> parse_ok_hint;
  std::optional<std::uint64_t> scope_id;
  std::optional<std::string> scope_kind;
  std::optional<std::string> definition_key;
  std::optional<std::string> definition_value;
  std::optional<ExternalTargetKind> target_kind;
  bool referenced = false;
  std::uint64_t resource_reference_count = 0;
  std::uint64_t scalar_assignment_count = 0;
  std::uint64_t symbol_reference_count = 0;
  std::uint64_t key_usage_count = 0;
  std::uint64_t alias_usage_count = 0;
  bool default_visible = false;
  SemanticEvidence evidence;

  friend bool operator==(const SemanticGraphNode&, const SemanticGraphNode&) = default;
};

struct SemanticGraphEdge {
  SemanticEdgeKind kind = SemanticEdgeKind::Contains;
  std::string from;
  std::string to;
  std::optional<std::string> label;
  std::optional<std::uint64_t> count;
  std::optional<std::string> sample;

  friend bool operator==(const SemanticGraphEdge&, const SemanticGraphEdge&) = default;
};

struct SemanticGraphArtifact {
  std::string family_id;
  SemanticGraphDefaults defaults;
  std::vector<SemanticGraphNode> nodes;  // ascending by id
  std::vector<SemanticGraphEdge> edges;  // ascending by (kind, from, to, label or "")
};

using SemanticNodeMap = std::map<std::string, SemanticGraphNode, std::less<>>;
using SemanticEdgeKey = std::tuple<SemanticEdgeKind, std::string, std::string, std::string>;
using SemanticEdgeMap = std::map<SemanticEdgeKey, SemanticGraphEdge>;

// Fails with "no contributors found for content family {}" when no file of the inventory
// belongs to the family. Merge-base copies in the inventory are no contributor's file.
std::expected<SemanticGraphArtifact, std::string> build_semantic_graph(const input::resolve::InputInventory& inventory,
                                                                       const check::runtime::RuntimeOverlapState& state,
                                                                       std::string_view family_id);

// The family that defines resources of `kind` ("idea_group_definition" → "common/ideas"); none
// for any other kind.
std::optional<std::string_view> resource_kind_family(std::string_view kind);

// Where a resource reference points when `resource_kind_family` has no answer: a family, or
// one of the external classes (asset, localisation, unknown).
struct ReferenceTargetClass {
  ExternalTargetKind kind = ExternalTargetKind::Unknown;
  std::string_view family;  // set for kind Family
};
ReferenceTargetClass reference_kind_target(std::string_view kind);

// The id of the external target node of (kind, name), created when absent; an existing node is
// left as it is.
std::string ensure_external_target(SemanticNodeMap& nodes, ExternalTargetKind kind, std::string_view name);

// Stores `edge` under (kind, from, to, label or ""), replacing an edge with the same key.
void insert_semantic_edge(SemanticEdgeMap& edges, SemanticGraphEdge edge);

// Whether a game path belongs to the family: the first family of the registry that accepts it
// has the family's id. Answers are kept per path, as the index repeats few paths many times.
class FamilyMembership {
 public:
  explicit FamilyMembership(std::string_view family_id) : family_id_(family_id) {}
  bool contains(std::string_view path);
  std::string_view family_id() const { return family_id_; }

 private:
  std::string family_id_;
  std::unordered_map<std::string, bool, util::TextHash, std::equal_to<>> known_;
};

// (mod id, path) of a contributor file.
using FileKey = std::pair<std::string_view, std::string_view>;
struct FileKeyHash {
  std::size_t operator()(const FileKey& key) const noexcept {
    return std::hash<std::string_view>{}(key.first) * 31 + std::hash<std::string_view>{}(key.second);
  }
};
using FileNodes = std::unordered_map<FileKey, SemanticGraphNode*, FileKeyHash>;
using BlockNodes = std::unordered_map<std::uint64_t, SemanticGraphNode*>;

// The node that receives an evidence item at (mod id, path, scope): none unless the path belongs
// to the family; then the block of exactly that scope, else the contributor file, else none.
SemanticGraphNode* evidence_owner(std::string_view mod_id, std::string_view path, std::uint64_t scope_id,
                                  FamilyMembership& family, const FileNodes& file_nodes,
                                  const BlockNodes& block_nodes);

}  // namespace kelm::graph::semantic
