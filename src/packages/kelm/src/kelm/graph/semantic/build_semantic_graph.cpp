// The build of a family's semantic graph from the inventory's file map and the bound semantic
// index. Only the node and edge maps are ordered (the output lists are emitted in their order);
// every other lookup is a hash map. Each index list is read once, the resource references twice
// (their definitions first, then their edges).

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "kelm/game/eu4/analysis/definition_groups.h"
#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/graph/semantic/semantic_graph.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::graph::semantic {

// Answers from a cache after the first question about a path, because the build asks again for
// every scope and every piece of evidence. A path that does not parse is remembered as a
// non-member, just like one of another family.
bool FamilyMembership::contains(std::string_view path) {
  if (const auto found = known_.find(path); found != known_.end()) return found->second;
  bool member = false;
  if (const auto parsed = model::game_path::GamePath::parse(path)) {
    const auto* family = game::eu4::content::families::eu4().family_for_path(*parsed);
    member = family != nullptr && family->id == std::string_view(family_id_);
  }
  known_.emplace(std::string(path), member);
  return member;
}

// Gives one node per kind and name: the first call creates it, already marked as referenced, and
// later calls leave it alone and return the same id.
std::string ensure_external_target(SemanticNodeMap& nodes, ExternalTargetKind kind, std::string_view name) {
  std::string id = fmt::format("external_target:{}:{}", external_target_kind_id_text(kind), name);
  if (!nodes.contains(id)) {
    SemanticGraphNode node;
    node.id = id;
    node.kind = SemanticNodeKind::ExternalTarget;
    node.label = std::string(name);
    node.target_kind = kind;
    node.referenced = true;
    nodes.emplace(id, std::move(node));
  }
  return id;
}

void insert_semantic_edge(SemanticEdgeMap& edges, SemanticGraphEdge edge) {
  // The key is copied out before the edge is moved. A missing label and an empty one give the same
  // key, and a later edge with an equal key replaces the earlier one.
  SemanticEdgeKey key{edge.kind, edge.from, edge.to, edge.label.value_or("")};
  edges.insert_or_assign(std::move(key), std::move(edge));
}

// Prefers the block of the scope, then falls back to the contributor's file, which takes in
// evidence from scopes that never became blocks. Null means that the evidence belongs to no node
// of this family and is to be dropped.
SemanticGraphNode* evidence_owner(std::string_view mod_id, std::string_view path, std::uint64_t scope_id,
                                  FamilyMembership& family, const FileNodes& file_nodes,
                                  const BlockNodes& block_nodes) {
  if (!family.contains(path)) return nullptr;
  if (const auto block = block_nodes.find(scope_id); block != block_nodes.end()) return block->second;
  if (const auto file = file_nodes.find(FileKey{mod_id, path}); file != file_nodes.end()) return file->second;
  return nullptr;
}

namespace {

using check::runtime::RuntimeOverlapState;
using input::resolve::InputInventory;
using model::semantic::ScopeKind;

// File lookups keep pointers to these records, so the vector holding them must neither grow nor be
// sorted once the file nodes are made.
struct FamilyFileContributor {
  std::string mod_id;
  std::string path;
  std::uint64_t precedence = 0;
  bool is_base_game = false;
  std::optional<bool> parse_ok_hint;
};

// A definition found in a family file, before it becomes a node. Key and value together name what
// is defined; two records with the same pair compete, and precedence decides between them.
struct FamilyDefinition {
  std::string id;
  std::string label;
  std::string mod_id;
  std::string path;
  std::string definition_key;
  std::string definition_value;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t precedence = 0;
};

// None for a file's root scope, which never becomes a block.
std::optional<std::string_view> scope_kind_name(ScopeKind kind) {
  switch (kind) {
    case ScopeKind::File:
      return std::nullopt;
    case ScopeKind::Event:
      return "event";
    case ScopeKind::EffectBody:
      return "scripted_effect";
    case ScopeKind::Trigger:
      return "trigger";
    case ScopeKind::Effect:
      return "effect";
    case ScopeKind::Iterator:
      return "loop";
    case ScopeKind::ScopeChange:
      return "alias_block";
    case ScopeKind::Block:
      return "block";
  }
  // The one kind without an enumerator of its own (decisions' bodies).
  return "decision";
}

using DefinitionKey = std::pair<std::string, std::string>;  // (definition_key, definition_value)
// Weighting the first hash by 31 makes the order of the two strings matter, so a swapped pair does
// not hash alike by construction.
struct DefinitionKeyHash {
  std::size_t operator()(const DefinitionKey& key) const noexcept {
    return std::hash<std::string>{}(key.first) * 31 + std::hash<std::string>{}(key.second);
  }
};

// The number of references folded into one edge, and the text of the first of them.
struct Aggregate {
  std::uint64_t count = 0;
  std::string sample;
};
using AggregateKey = std::tuple<std::string, SemanticEdgeKind, std::string>;  // (source, kind, target)
struct AggregateKeyHash {
  std::size_t operator()(const AggregateKey& key) const noexcept {
    return (std::hash<std::string>{}(std::get<0>(key)) * 31 + static_cast<std::size_t>(std::get<1>(key))) * 31 +
           std::hash<std::string>{}(std::get<2>(key));
  }
};

// Builds one graph by filling shared maps step by step. The maps hold pointers into one another,
// so nothing is erased along the way, and the final step moves the nodes out, which leaves the
// builder good for a single build. The inventory and the state are held by reference and must
// outlive it.
class Builder {
 public:
  Builder(const InputInventory& inventory, const RuntimeOverlapState& state, std::string_view family_id)
      : inventory_(inventory), state_(state), family_(family_id), family_node_id_(fmt::format("family:{}", family_id)) {}

  // The order matters. File records decide which definitions count, definitions must be sorted per
  // file before blocks and references can be placed by line, evidence needs the blocks, and
  // marking needs every edge. A family without contributors is an error, not an empty graph.
  std::expected<SemanticGraphArtifact, std::string> build() {
    collect_family_files();
    if (contributors_.empty())
      return std::unexpected(fmt::format("no contributors found for content family {}", family_.family_id()));
    add_family_node();
    add_file_nodes();
    collect_definitions();
    add_definition_nodes();
    add_definition_overrides();
    add_file_overrides();
    order_definitions_per_file();
    add_blocks();
    add_evidence();
    add_reference_edges();
    mark_referenced();
    return result();
  }

 private:
  // Step 1: one record per contributor of every family path, merge-base copies left out.
  void collect_family_files() {
    for (const auto& [path, entries] : inventory_.documents) {
      if (!family_.contains(path)) continue;
      for (const auto& entry : entries) {
        if (entry.is_merge_base) continue;
        contributors_.push_back({entry.contributor, path, entry.precedence, entry.is_base_game, entry.parse_ok});
      }
    }
    // Sorting comes before any pointer to a record is taken, since it moves the records about.
    std::ranges::sort(contributors_, [](const FamilyFileContributor& a, const FamilyFileContributor& b) {
      return std::tie(a.path, a.precedence, a.mod_id) < std::tie(b.path, b.precedence, b.mod_id);
    });
  }

  SemanticGraphNode& put_node(SemanticGraphNode node) {
    // The id is copied first because the node is moved within the same call. An id already present
    // has its content replaced in place, so its address stays the same.
    std::string id = node.id;
    return nodes_.insert_or_assign(std::move(id), std::move(node)).first->second;
  }

  // These edges have no label, so adding the same kind between the same ends twice leaves one
  // edge.
  void add_edge(SemanticEdgeKind kind, const std::string& from, const std::string& to) {
    insert_semantic_edge(edges_, SemanticGraphEdge{kind, from, to, std::nullopt, std::nullopt, std::nullopt});
  }

  void add_family_node() {
    SemanticGraphNode node;
    node.id = family_node_id_;
    node.kind = SemanticNodeKind::Family;
    node.label = std::string(family_.family_id());
    // The family counts as referenced from the start, whatever the marking step finds.
    node.referenced = true;
    node.default_visible = true;
    put_node(std::move(node));
  }

  // Step 3. The file nodes are made before any node that could replace them, so the pointers
  // kept for them stay valid (a std::map never moves its nodes).
  void add_file_nodes() {
    for (const auto& record : contributors_) {
      SemanticGraphNode node;
      node.id = fmt::format("file:{}:{}", record.mod_id, record.path);
      node.kind = SemanticNodeKind::ContributorFile;
      node.label = record.path;
      node.mod_id = record.mod_id;
      node.path = record.path;
      node.precedence = record.precedence;
      node.is_base_game = record.is_base_game;
      node.parse_ok_hint = record.parse_ok_hint;
      node.referenced = true;
      node.default_visible = true;
      // Added while the node still owns its id; the next statement moves it away.
      add_edge(SemanticEdgeKind::Contains, family_node_id_, node.id);
      SemanticGraphNode& stored = put_node(std::move(node));
      // Built from the record, since the node has been moved from.
      const FileKey key{record.mod_id, record.path};
      file_nodes_[key] = &stored;
      file_records_[key] = &record;
    }
  }

  // Null means that the file is no contributor of this family; the later steps use that as their
  // filter.
  const FamilyFileContributor* file_record(std::string_view mod_id, std::string_view path) const {
    const auto found = file_records_.find(FileKey{mod_id, path});
    return found == file_records_.end() ? nullptr : found->second;
  }

  void put_definition(FamilyDefinition definition) {
    std::string id = definition.id;
    // The id holds the line but not the column, so two definitions of the same kind and name on
    // one line of one file become one, and the later one stays.
    definitions_.insert_or_assign(std::move(id), std::move(definition));
  }

  // Step 4: symbol definitions of the family files, then the resource definitions that the
  // family itself defines.
  void collect_definitions() {
    const auto& defs = state_.index.symbol_definitions;
    for (std::size_t position = 0; position < defs.size(); ++position) {
      const auto& d = defs[position];
      const auto* record = file_record(d.mod_id, d.path);
      if (record == nullptr) continue;
      const std::string_view name = game::eu4::analysis::definition_name(d);
      const std::string_view kind = model::semantic::symbol_kind_text(d.kind);
      FamilyDefinition def{fmt::format("definition:symbol:{}:{}:{}:{}:{}", kind, d.mod_id.view(), d.path.view(),
                                       d.line, name),
                           std::string(name),
                           d.mod_id.str(),
                           d.path.str(),
                           fmt::format("symbol:{}", kind),
                           std::string(name),
                           d.line,
                           d.column,
                           record->precedence};
      // Scopes record their definitions as positions in the index list, so this map is the way
      // back from a scope to a definition id.
      symbol_positions_[position] = def.id;
      put_definition(std::move(def));
    }
    for (const auto& r : state_.index.resource_references) {
      const auto* record = file_record(r.mod_id, r.path);
      // A resource entry whose kind belongs to this family is taken as a definition. The reference
      // step skips the same entries, so none is counted both ways.
      if (record == nullptr || resource_kind_family(r.kind) != family_.family_id()) continue;
      put_definition({fmt::format("definition:resource:{}:{}:{}:{}:{}", r.kind.view(), r.mod_id.view(),
                                  r.path.view(), r.line, r.value.view()),
                      r.value.str(), r.mod_id.str(), r.path.str(), r.kind.str(), r.value.str(), r.line, r.column,
                      record->precedence});
    }
  }

  // Step 5: the nodes, and the winner of every (key, value): the highest precedence, and among
  // equal ones the last in id order.
  void add_definition_nodes() {
    for (const auto& [id, def] : definitions_) {
      const auto file = file_nodes_.find(FileKey{def.mod_id, def.path});
      if (file == file_nodes_.end()) continue;
      SemanticGraphNode node;
      node.id = id;
      node.kind = SemanticNodeKind::Definition;
      node.label = def.label;
      node.mod_id = def.mod_id;
      node.path = def.path;
      node.line = def.line;
      node.column = def.column;
      node.precedence = def.precedence;
      node.definition_key = def.definition_key;
      node.definition_value = def.definition_value;
      node.default_visible = true;
      add_edge(SemanticEdgeKind::Contains, file->second->id, id);
      put_node(std::move(node));
      auto [winner, fresh] = winners_.try_emplace(DefinitionKey{def.definition_key, def.definition_value}, &def);
      if (!fresh && def.precedence >= winner->second->precedence) winner->second = &def;
    }
  }

  // Step 6.
  void add_definition_overrides() {
    std::unordered_map<DefinitionKey, std::vector<const FamilyDefinition*>, DefinitionKeyHash> groups;
    // The groups come in hash order, which does no harm because the edges land in an ordered map.
    // Within a group the members arrive in id order.
    for (const auto& [id, def] : definitions_) groups[{def.definition_key, def.definition_value}].push_back(&def);
    for (auto& [key, members] : groups) {
      if (members.size() < 2) continue;
      // Position in the file decides between equal precedences, and id order between equal
      // positions.
      std::ranges::stable_sort(members, [](const FamilyDefinition* a, const FamilyDefinition* b) {
        return std::tie(a->precedence, a->line, a->column) < std::tie(b->precedence, b->line, b->column);
      });
      // Links neighbours only, from the lower to the higher: precedences 0, 2 and 5 give 0 to 2
      // and 2 to 5, but no edge from 0 to 5.
      for (std::size_t i = 0; i + 1 < members.size(); ++i)
        add_edge(SemanticEdgeKind::Overrides, members[i]->id, members[i + 1]->id);
    }
  }

  // Step 7: the records are sorted by (path, precedence, mod id), so the contributors of one
  // path are adjacent and already in precedence order.
  void add_file_overrides() {
    // Written as `i + 1 < size` because `size - 1` would wrap around on an empty list.
    for (std::size_t i = 0; i + 1 < contributors_.size(); ++i) {
      const auto& a = contributors_[i];
      const auto& b = contributors_[i + 1];
      if (a.path != b.path) continue;
      add_edge(SemanticEdgeKind::Overrides, fmt::format("file:{}:{}", a.mod_id, a.path),
               fmt::format("file:{}:{}", b.mod_id, b.path));
    }
  }

  // Step 8.
  void order_definitions_per_file() {
    for (const auto& [id, def] : definitions_) file_definitions_[FileKey{def.mod_id, def.path}].push_back(&def);
    for (auto& [key, defs] : file_definitions_) {
      // The search by line in `enclosing` relies on this order.
      std::ranges::stable_sort(defs, [](const FamilyDefinition* a, const FamilyDefinition* b) {
        return std::tie(a->line, a->column) < std::tie(b->line, b->column);
      });
    }
  }

  // The last definition of the file at or above `line` (columns are not compared), else the
  // file node.
  const std::string& enclosing(std::string_view mod_id, std::string_view path, std::uint64_t line) const {
    if (const auto defs = file_definitions_.find(FileKey{mod_id, path}); defs != file_definitions_.end()) {
      const auto after = std::ranges::upper_bound(defs->second, line, {}, &FamilyDefinition::line);
      if (after != defs->second.begin()) return (*std::prev(after))->id;
    }
    // Throws when the file has no node, so callers check `file_record` first.
    return file_nodes_.at(FileKey{mod_id, path})->id;
  }

  // The definition recorded for the nearest scope at or above `scope` that records one, below
  // the file's root. The root records every definition of the file, and the greatest of those
  // is only the file's last one: a block that reaches the root is placed by its line instead.
  const std::string* recorded_definition(model::semantic::ScopeId scope) const {
    const auto& scopes = state_.index.scopes;
    // Stops at an id outside the scope list as well as at a scope without a parent.
    for (std::optional<model::semantic::ScopeId> current = scope; current && *current < scopes.size();
         current = scopes[*current].parent) {
      if (scopes[*current].kind == ScopeKind::File) return nullptr;
      const auto recorded = state_.scope_definitions.find(*current);
      // A scope that records nothing passes the question on to its parent.
      if (recorded == state_.scope_definitions.end() || recorded->second.empty()) continue;
      // The greatest position is the definition that comes last in the index. If it was not
      // collected for this family, the walk ends with null instead of trying a scope further up.
      const auto def = symbol_positions_.find(*std::ranges::max_element(recorded->second));
      return def != symbol_positions_.end() && nodes_.contains(def->second) ? &def->second : nullptr;
    }
    return nullptr;
  }

  // Step 9.
  void add_blocks() {
    for (const auto& scope : state_.index.scopes) {
      const auto kind = scope_kind_name(scope.kind);
      if (!kind || !family_.contains(scope.path) || file_record(scope.mod_id, scope.path) == nullptr) continue;
      // The scope records are asked first and the line is used only when they give nothing, since
      // a line alone cannot tell whether an earlier definition has already closed.
      const std::string* parent = recorded_definition(scope.id);
      if (parent == nullptr) parent = &enclosing(scope.mod_id, scope.path, scope.line);
      SemanticGraphNode node;
      node.id = fmt::format("block:{}:{}:{}", scope.mod_id.view(), scope.path.view(), scope.id);
      node.kind = SemanticNodeKind::SemanticBlock;
      node.label = fmt::format("{} @ {}", *kind, scope.line);
      node.mod_id = scope.mod_id.str();
      node.path = scope.path.str();
      node.line = scope.line;
      node.column = scope.column;
      node.scope_id = scope.id;
      node.scope_kind = std::string(*kind);
      // A block takes the precedence of the definition or file that holds it.
      if (const auto p = nodes_.find(*parent); p != nodes_.end()) node.precedence = p->second.precedence;
      add_edge(SemanticEdgeKind::Contains, *parent, node.id);
      // Stores null for a block that sits directly under its file, which the evidence checks read
      // as having no definition.
      block_definitions_[scope.id] = definition_above(*parent);
      // The stored address stays valid while more blocks are added, so evidence can be counted on
      // the node through it.
      block_nodes_[scope.id] = &put_node(std::move(node));
    }
  }

  // The definition `id` names, or the one the block `id` sits in; none for a file.
  const SemanticGraphNode* definition_above(const std::string& id) const {
    const auto node = nodes_.find(id);
    if (node == nodes_.end()) return nullptr;
    if (node->second.kind == SemanticNodeKind::Definition) return &node->second;
    if (node->second.kind != SemanticNodeKind::SemanticBlock || !node->second.scope_id) return nullptr;
    const auto above = block_definitions_.find(*node->second.scope_id);
    return above == block_definitions_.end() ? nullptr : above->second;
  }

  // A definition naming itself (an event's own id, an effect's own key) is its declaration, not a
  // use: it is not evidence of a reference.
  const SemanticGraphNode* definition_of_block(std::uint64_t scope_id) const {
    const auto above = block_definitions_.find(scope_id);
    return above == block_definitions_.end() ? nullptr : above->second;
  }
  bool names_own_definition(std::uint64_t scope_id, model::semantic::SymbolKind kind, std::string_view name) const {
    const SemanticGraphNode* def = definition_of_block(scope_id);
    // Both the value and the prefixed key must match, so a reference to a symbol of another kind
    // with the same name still counts.
    return def != nullptr && def->definition_value == name &&
           def->definition_key == fmt::format("symbol:{}", model::semantic::symbol_kind_text(kind));
  }
  // The `id` line that declares the event its block belongs to.
  bool is_event_id_line(std::uint64_t scope_id, std::string_view key) const {
    const SemanticGraphNode* def = definition_of_block(scope_id);
    // The block itself must be the event's, so an `id` key in a nested trigger or effect block
    // stays ordinary evidence.
    return key == "id" && def != nullptr && def->definition_key == "symbol:event" &&
           block_nodes_.contains(scope_id) && block_nodes_.at(scope_id)->scope_kind == "event";
  }

  SemanticGraphNode* owner(std::string_view mod_id, std::string_view path, std::uint64_t scope_id) {
    return evidence_owner(mod_id, path, scope_id, family_, file_nodes_, block_nodes_);
  }

  // Step 10.
  void add_evidence() {
    const auto& index = state_.index;
    for (const auto& a : index.scalar_assignments) {
      // The first test also proves that the definition exists, which makes the dereference after
      // it valid. An `id` line with a different value is kept as evidence.
      if (is_event_id_line(a.scope_id, a.key.view()) &&
          definition_of_block(a.scope_id)->definition_value == a.value.view())
        continue;
      if (auto* node = owner(a.mod_id, a.path, a.scope_id)) {
        ++node->scalar_assignment_count;
        node->evidence.scalar_assignments.push_back({a.key.str(), a.value.str(), a.line, a.column});
      }
    }
    for (const auto& k : index.key_usages) {
      // A key usage has no value to compare, so every `id` key directly in such an event block is
      // left out.
      if (is_event_id_line(k.scope_id, k.key.view())) continue;
      if (auto* node = owner(k.mod_id, k.path, k.scope_id)) {
        ++node->key_usage_count;
        node->evidence.key_usages.push_back({k.key.str(), std::nullopt, k.line, k.column});
      }
    }
    for (const auto& a : index.alias_usages) {
      if (auto* node = owner(a.mod_id, a.path, a.scope_id)) {
        ++node->alias_usage_count;
        node->evidence.alias_usages.push_back({a.alias.str(), std::nullopt, a.line, a.column});
      }
    }
    for (const auto& r : index.symbol_references) {
      if (names_own_definition(r.scope_id, r.kind, r.name)) continue;
      if (auto* node = owner(r.mod_id, r.path, r.scope_id)) {
        // Each counter rises together with its list, so the two stay equal in length.
        ++node->symbol_reference_count;
        node->evidence.symbol_references.push_back(
            {std::string(model::semantic::symbol_kind_text(r.kind)), r.name, r.line, r.column});
      }
    }
  }

  // Step 11.2: the target and the edge kind of a reference of `kind` to `name`.
  std::pair<std::string, SemanticEdgeKind> reference_target(std::string_view kind, std::string_view name) {
    // The caller has already skipped kinds of this family, so a family found here is another one.
    if (const auto family = resource_kind_family(kind))
      return {ensure_external_target(nodes_, ExternalTargetKind::Family, *family),
              SemanticEdgeKind::ReferencesCrossFamily};
    const auto target = reference_kind_target(kind);
    switch (target.kind) {
      case ExternalTargetKind::Family: {
        if (target.family != family_.family_id())
          return {ensure_external_target(nodes_, ExternalTargetKind::Family, target.family),
                  SemanticEdgeKind::ReferencesCrossFamily};
        const auto winner = winners_.find(DefinitionKey{std::string(kind), std::string(name)});
        return {winner == winners_.end() ? family_node_id_ : winner->second->id,
                SemanticEdgeKind::ReferencesIntraFamily};
      }
      case ExternalTargetKind::AssetUi:
        return {ensure_external_target(nodes_, ExternalTargetKind::AssetUi, "asset_ui"),
                SemanticEdgeKind::ReferencesExternal};
      case ExternalTargetKind::Localisation:
        return {ensure_external_target(nodes_, ExternalTargetKind::Localisation, "localisation"),
                SemanticEdgeKind::ReferencesExternal};
      case ExternalTargetKind::Unknown:
        break;
    }
    // References of unknown kind share a single target, so those from one source fold into one
    // edge whatever they name.
    return {ensure_external_target(nodes_, ExternalTargetKind::Unknown, "unknown"),
            SemanticEdgeKind::ReferencesExternal};
  }

  // Step 11: every reference counts on its source, and references of one (source, kind,
  // target) fold into one edge carrying the first one as its sample.
  void add_reference_edges() {
    std::unordered_map<AggregateKey, Aggregate, AggregateKeyHash> aggregates;
    for (const auto& r : state_.index.resource_references) {
      // Entries of the family's own kinds became definitions in step 4 and are no references here.
      if (file_record(r.mod_id, r.path) == nullptr || !family_.contains(r.path) ||
          resource_kind_family(r.kind) == family_.family_id())
        continue;
      // The source is a definition or a file, not a block, even when the reference stands inside a
      // block.
      const std::string& source = enclosing(r.mod_id, r.path, r.line);
      SemanticGraphNode& node = nodes_.find(source)->second;
      ++node.resource_reference_count;
      node.evidence.resource_references.push_back({r.kind.str(), r.value.str(), r.line, r.column});
      // This may add external nodes, yet `node` and `source` stay valid because inserting into a
      // std::map moves no element.
      auto [target, kind] = reference_target(r.kind, r.value);
      auto& aggregate = aggregates[AggregateKey{source, kind, std::move(target)}];
      // Only the first reference of a group sets the sample: three references give count 3 and the
      // text of the first.
      if (aggregate.count++ == 0) aggregate.sample = fmt::format("{} = {}", r.kind.view(), r.value.view());
    }
    for (auto& [key, aggregate] : aggregates) {
      auto& [source, kind, target] = key;
      // The sample serves as the label too. Braced initialisers run from left to right, so the
      // copy for the label is made before the move at the end.
      insert_semantic_edge(edges_, SemanticGraphEdge{kind, source, target, aggregate.sample, aggregate.count,
                                                     std::move(aggregate.sample)});
    }
  }

  // Step 12: the ends of every reference edge and every block with evidence, and all their
  // ancestors along the contains edges.
  void mark_referenced() {
    // The views point at strings owned by the edges and nodes, so neither map may change during
    // this step.
    std::unordered_map<std::string_view, std::string_view> parents;
    for (const auto& [key, edge] : edges_) {
      if (edge.kind == SemanticEdgeKind::Contains) parents[edge.to] = edge.from;
    }
    std::vector<std::string_view> starts;
    for (const auto& [key, edge] : edges_) {
      // Being contained or overridden is no use, so those edges start nothing.
      if (edge.kind == SemanticEdgeKind::Contains || edge.kind == SemanticEdgeKind::Overrides) continue;
      starts.push_back(edge.from);
      starts.push_back(edge.to);
    }
    for (const auto& [scope, block] : block_nodes_) {
      if (block->resource_reference_count + block->scalar_assignment_count + block->symbol_reference_count +
              block->key_usage_count + block->alias_usage_count >
          0)
        starts.push_back(block->id);
    }
    std::unordered_set<std::string_view> visited;
    for (auto id : starts) {
      // A visited node already has its ancestors marked, so the walk can stop there. If two blocks
      // share a definition, the first marks itself, the definition, the file and the family; the
      // second marks only itself.
      while (visited.insert(id).second) {
        if (const auto node = nodes_.find(id); node != nodes_.end()) node->second.referenced = true;
        const auto parent = parents.find(id);
        if (parent == parents.end()) break;
        id = parent->second;
      }
    }
  }

  // Must come last, because it moves the contents out of both maps; pointers kept in the other
  // maps then lead to emptied nodes.
  SemanticGraphArtifact result() {
    SemanticGraphArtifact artifact;
    artifact.family_id = std::string(family_.family_id());
    artifact.nodes.reserve(nodes_.size());
    for (auto& [id, node] : nodes_) artifact.nodes.push_back(std::move(node));
    artifact.edges.reserve(edges_.size());
    for (auto& [key, edge] : edges_) artifact.edges.push_back(std::move(edge));
    return artifact;
  }

  const InputInventory& inventory_;
  const RuntimeOverlapState& state_;
  FamilyMembership family_;
  std::string family_node_id_;

  // Fixed after step 1, as `file_records_` points into it.
  std::vector<FamilyFileContributor> contributors_;
  SemanticNodeMap nodes_;
  SemanticEdgeMap edges_;
  FileNodes file_nodes_;
  std::unordered_map<FileKey, const FamilyFileContributor*, FileKeyHash> file_records_;
  // Owns the definitions that the winners and the per-file lists point to. A std::map keeps their
  // addresses, and its id order settles ties in the steps above.
  std::map<std::string, FamilyDefinition> definitions_;
  // Position in the index's symbol definitions to definition id, for definitions in family files
  // only.
  std::unordered_map<std::uint64_t, std::string> symbol_positions_;
  std::unordered_map<DefinitionKey, const FamilyDefinition*, DefinitionKeyHash> winners_;
  std::unordered_map<FileKey, std::vector<const FamilyDefinition*>, FileKeyHash> file_definitions_;
  BlockNodes block_nodes_;
  std::unordered_map<std::uint64_t, const SemanticGraphNode*> block_definitions_;  // scope id -> its definition
};

}  // namespace

std::expected<SemanticGraphArtifact, std::string> build_semantic_graph(const InputInventory& inventory,
                                                                       const RuntimeOverlapState& state,
                                                                       std::string_view family_id) {
  return Builder(inventory, state, family_id).build();
}

}  // namespace kelm::graph::semantic
