/*
 * Points the tooltips of diplomatic-action conditions at generated localisation keys whose texts
 * name the contributors. The lineage is first projected into a map from condition coordinates to
 * origins, after each partition's fresh tree is compared with its recorded one. The zipper then
 * walks the syntax tree, counts conditions the same way and removes each match from the map. Both
 * walks must end together: a condition without an entry, or an entry without a condition, fails
 * the whole call. Partitions that no longer match their lineage are left out of both walks.
 */
#include "kelm/merge/output/materialize/provenance_tooltip.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/structured/trivia/statement_equality.h"
#include "kelm/platform/hash/length_prefixed.h"
#include "kelm/util/debug_quoted.h"
#include "kelm/util/white_space.h"

namespace kelm::merge::output::materialize {

using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;
using kernel::tree::NodeId;
using kernel::tree::NormalizedTree;
using kernel::tree::TreeError;
namespace labels = kernel::tree::labels;

namespace {

constexpr std::string_view kCondition = "condition";
// Hashed ahead of the other fields in tooltip_key, so changing it changes every generated key.
constexpr std::string_view kTooltipDomain = "kelm-provenance-tooltip-v1";

// Where a condition stands in the final file, in terms that the normalized tree and the syntax
// tree can both count. Occurrences start at zero: the second condition of the first block named
// "a" is (a, 0, 1). Only block-valued assignments are counted, on both sides.
struct FinalConditionCoordinate {
  std::string definition_key;
  std::uint64_t definition_occurrence = 0;
  std::uint64_t condition_occurrence = 0;

  friend auto operator<=>(const FinalConditionCoordinate&, const FinalConditionCoordinate&) = default;
};

std::string debug_form(const FinalConditionCoordinate& c) {
  return fmt::format("FinalConditionCoordinate {{ definition_key: {}, definition_occurrence: {}, "
                     "condition_occurrence: {} }}",
                     util::debug_quoted(c.definition_key), c.definition_occurrence, c.condition_occurrence);
}

// What the lineage knows about one condition: the partition and node go into its generated key,
// the origins into its text.
struct ProjectionEntry {
  Partition partition;
  NodeId node = 0;
  std::set<Origin> origins;
};

using Projection = std::map<FinalConditionCoordinate, ProjectionEntry>;

// The key of an assignment node whose one child is a block: what counts as a definition at the
// top and as a condition inside one. Scalar assignments of the same keys are neither, as the zip
// over the syntax tree counts them.
std::optional<std::string_view> block_assignment_key(const NormalizedTree& tree, NodeId id) {
  const std::string_view label = tree.label(id);
  if (!label.starts_with(labels::kAssignmentPrefix)) return std::nullopt;
  const auto children = tree.children(id);
  // An assignment lowered with a block has exactly that block as its child. Callers rely on this
  // check when they take child 0 without testing again.
  if (children.size() != 1 || !tree.contains(children[0])) return std::nullopt;
  if (!tree.label(children[0]).starts_with(labels::kBlock)) return std::nullopt;
  return label.substr(labels::kAssignmentPrefix.size());
}

// Fills the caller's map one partition at a time. It keeps only a reference, so the map has to
// outlive the builder.
class ProjectionBuilder {
 public:
  explicit ProjectionBuilder(Projection& projection) : projection_(projection) {}

  // Walks definitions and their direct conditions in tree order, which has to be the order
  // Zipper::zip meets them in. Node ids missing from the tree are reported as errors, not skipped.
  std::expected<void, std::string> add_partition(const Partition& partition, const PartitionLineage& lineage) {
    const NormalizedTree& tree = *lineage.final_tree;
    // Counted per partition, while the zipper counts per file. The numbers agree because blocks of
    // one key all fall in the same partition.
    std::map<std::string, std::uint64_t, std::less<>> occurrences;
    for (const NodeId definition : tree.children(lineage.root)) {
      if (!tree.contains(definition)) return std::unexpected(TreeError::unknown_node(definition).display());
      const auto key = block_assignment_key(tree, definition);
      if (!key || key->empty()) continue;
      // A definition partition holds a single key. Another key in it would get coordinates that
      // belong to a different partition.
      if (!partition.is_file() && *key != partition.name)
        return std::unexpected(fmt::format("definition partition {} contains definition {}", debug_partition(partition), *key));
      // Advanced for each block definition, even one without conditions, because the zipper
      // advances there too.
      const std::uint64_t occurrence = occurrences[std::string(*key)]++;
      std::uint64_t condition_occurrence = 0;
      for (const NodeId child : tree.children(tree.children(definition)[0])) {
        if (!tree.contains(child)) return std::unexpected(TreeError::unknown_node(child).display());
        // An empty optional differs from the key as well, so this skips both other keys and
        // conditions that are no block.
        if (block_assignment_key(tree, child) != kCondition) continue;
        auto origins = collect_origins(tree, child, lineage.origins);
        if (!origins) return std::unexpected(std::move(origins).error());
        FinalConditionCoordinate coordinate{std::string(*key), occurrence, condition_occurrence++};
        // Rendered before the coordinate is moved into the map, since the error below still needs
        // it.
        const std::string shown = debug_form(coordinate);
        if (!projection_.try_emplace(std::move(coordinate), ProjectionEntry{partition, child, std::move(*origins)})
                 .second)
          return std::unexpected(fmt::format("final semantic projection repeated condition {}", shown));
      }
    }
    return {};
  }

 private:
  // The union of the origins of every node of the subtree.
  static std::expected<std::set<Origin>, std::string> collect_origins(const NormalizedTree& tree, NodeId top,
                                                                      const NodeOrigins& lineage) {
    // A mod that changed only something nested in the condition still counts as a contributor, so
    // the whole subtree is visited, with an explicit stack in place of recursion.
    std::set<Origin> out;
    std::vector<NodeId> work{top};
    while (!work.empty()) {
      const NodeId id = work.back();
      work.pop_back();
      if (!tree.contains(id)) return std::unexpected(TreeError::unknown_node(id).display());
      const auto found = lineage.find(id);
      // Each node must have an entry, since provenance_lineage gives even unchanged base-game
      // nodes one. A gap would leave a contributor out of the tooltip unnoticed.
      if (found == lineage.end()) return std::unexpected(fmt::format("semantic lineage is missing origins for node {}", id));
      out.insert(found->second.begin(), found->second.end());
      for (const NodeId child : tree.children(id)) work.push_back(child);
    }
    return out;
  }

  Projection& projection_;
};

// The conditions of the partitions that still are the trees their lineage describes. A partition
// the merge's output passes rewrote after the lineage was taken (its fresh tree differs) keeps its
// tooltips as they are: its origins can no longer be read node for node, and the merged
// definitions matter more than their tooltips.
struct FinalProjection {
  Projection conditions;
  std::set<Partition> diverged;
};

// Checks that statements and lineage cover the same partitions before reading any origin, then
// projects those whose trees still match. A differing set of partitions is an error, while a
// differing tree inside a shared partition only marks it as diverged.
std::expected<FinalProjection, std::string> project_conditions(std::string_view game_path,
                                                               std::span<const AstStatement> statements,
                                                               const SemanticLineage& lineage,
                                                               const NormalizationContext& context) {
  const auto partitions = partition_statements(statements, context.definitions);
  std::set<Partition> final_set, lineage_set;
  for (const auto& [partition, _] : partitions) final_set.insert(partition);
  for (const auto& [partition, entry] : lineage) {
    if (!entry.final_tree->contains(entry.root)) return std::unexpected(TreeError::unknown_node(entry.root).display());
    // A recorded tree whose root has no children left no statements in the final file, so it must
    // not count as a partition the file lacks.
    if (!entry.final_tree->children(entry.root).empty()) lineage_set.insert(partition);
  }
  if (final_set != lineage_set)
    return std::unexpected(fmt::format("final diplomatic-actions partitions diverged from semantic lineage: final={} "
                                       "lineage={}",
                                       debug_partition_set(final_set), debug_partition_set(lineage_set)));
  FinalProjection projection;
  ProjectionBuilder builder(projection.conditions);
  for (const auto& [partition, members] : partitions) {
    const auto found = lineage.find(partition);
    if (found == lineage.end()) return std::unexpected(fmt::format("missing final lineage partition {}", debug_partition(partition)));
    // Lowered again from the final statements, since only a tree equal to the recorded one gives
    // the recorded node ids a meaning.
    const auto fresh = normalize_partition(game_path, partition, members, context);
    if (!fresh)
      return std::unexpected(
          fmt::format("failed to normalize final diplomatic-actions partition: {}", fresh.error().display()));
    if (!same_nodes(*fresh, *found->second.final_tree)) {
      projection.diverged.insert(partition);
      // No coordinates are added for a diverged partition, so the zipper must skip it too.
      // Otherwise it would look for conditions that are absent.
      continue;
    }
    if (auto added = builder.add_partition(partition, found->second); !added) return std::unexpected(added.error());
  }
  return projection;
}

// The tooltip text that a generated key may stand in for, trimmed; none for a tooltip that stays.
std::optional<std::string_view> replaceable_tooltip(const AstValue& value) {
  // Only a bare word or a string can be a localisation key. A block or another scalar kind keeps
  // its tooltip.
  if (!value.is_scalar() || !(value.scalar().is_identifier() || value.scalar().is_string())) return std::nullopt;
  const std::string_view text = util::trim_unicode_white_space(value.scalar().text());
  // Literal prose such as "Needs an ally" contains spaces and stays as written, because the
  // generated text has to refer to the old tooltip between dollar signs. The emptiness test is
  // needed since is_referable_tooltip_key accepts an empty text.
  if (text.empty() || !is_referable_tooltip_key(text)) return std::nullopt;
  return text;
}

// The key depends only on the file, the old tooltip, the partition and the node, so equal input
// gives the same key on each run, and two conditions sharing one tooltip still get keys of their
// own.
std::string tooltip_key(std::string_view game_path, std::string_view tooltip, const Partition& partition, NodeId node) {
  platform::hash::Blake3Hasher hasher;
  // The length is passed explicitly, here and below, because a view built from the bare literal
  // would stop before the zero byte.
  hasher.update(kTooltipDomain).update(std::string_view("\0", 1));
  platform::hash::feed_text(hasher, game_path);
  platform::hash::feed_text(hasher, tooltip);
  // The kind is hashed before the name, which keeps the whole-file partition apart from a
  // definition that happens to be called "file".
  if (partition.is_file()) {
    hasher.update(std::string_view("file\0", 5));
  } else {
    hasher.update(std::string_view("definition\0", 11));
    platform::hash::feed_text(hasher, partition.name);
  }
  platform::hash::feed_u64(hasher, node);
  return fmt::format("{}{}", kProvenanceKeyPrefix, hasher.finalize_hex());
}

// Builds the localisation value from the original tooltip reference, a base and the mods that
// changed it. Without a base-game origin the first mod takes the base's place: for tooltip T with
// A at order 1 and B at order 2, the base is A and the text says it was modified by B.
std::expected<std::string, std::string> tooltip_text(std::string_view tooltip, const ProjectionEntry& entry,
                                                     const ModDisplayNames& names) {
  std::vector<const Origin*> mods;
  bool base_game = false;
  for (const Origin& o : entry.origins) {
    if (o.mod_id)
      mods.push_back(&o);
    else
      base_game = true;
  }
  // The set sorts by mod id first, so the order number has to be applied here: Z at order 1 and A
  // at order 2 arrive as A, Z and leave as Z, A. The id only breaks ties.
  std::ranges::stable_sort(mods, [](const Origin* a, const Origin* b) {
    return std::tie(a->order, *a->mod_id) < std::tie(b->order, *b->mod_id);
  });
  const auto repeats = std::ranges::unique(mods, [](const Origin* a, const Origin* b) { return *a->mod_id == *b->mod_id; });
  mods.erase(repeats.begin(), repeats.end());
  // With no origin at all there is no base to name, and mods.front() below would have no element.
  if (!base_game && mods.empty())
    return std::unexpected(
        fmt::format("condition node {} in partition {} has no semantic origin", entry.node, debug_partition(entry.partition)));
  std::string base;
  // Taken after the erase, because the span points into the vector and must cover only the entries
  // that remain.
  auto modifiers = std::span<const Origin* const>(mods);
  if (base_game) {
    base = kBaseGameName;
  } else {
    base = provenance_display_name(*mods.front()->mod_id, names);
    // The mod shown as the base is not listed again among the modifiers.
    modifiers = modifiers.subspan(1);
  }
  // The doubled backslashes put the two characters of a localisation line break into the value,
  // not a real line break, which would split the quoted text.
  std::string text = fmt::format("${}$\\n\\nBase: {}", tooltip, base);
  if (!modifiers.empty()) {
    text += "\\nModified by: ";
    const char* separator = "";
    for (const Origin* o : modifiers) {
      text += separator + provenance_display_name(*o->mod_id, names);
      separator = ", ";
    }
  }
  return text;
}

// Pairs the conditions of the final statements with their projected entries and rewrites the
// tooltips. It holds references to the projection, the names and the localisation map, and it uses
// up the projection while it runs.
class Zipper {
 public:
  Zipper(std::string_view game_path, FinalProjection& projection, const ModDisplayNames& names,
         ProvenanceLocalisationMap& localisation)
      : game_path_(game_path),
        projection_(projection.conditions),
        diverged_(projection.diverged),
        names_(names),
        localisation_(localisation) {}

  // Edits the statements in place. On an error some may already be rewritten, so the caller must
  // drop the list.
  std::expected<void, std::string> zip(std::vector<AstStatement>& statements) {
    // A whole-file partition is the only one its file has, so once it diverged no condition was
    // projected and nothing can be paired.
    if (diverged_.contains(Partition::file())) return {};
    std::map<std::string, std::uint64_t, std::less<>> occurrences;
    for (AstStatement& definition : statements) {
      if (!definition.is_assignment() || !definition.value().is_block()) continue;
      if (diverged_.contains(Partition::definition(std::string(definition.key())))) continue;
      // Follows the same skips as add_partition: a scalar assignment of the same key advances
      // neither counter.
      const std::uint64_t occurrence = occurrences[std::string(definition.key())]++;
      // A working copy, since items are replaced one by one. The definition is rebuilt from it
      // only if a tooltip changed.
      std::vector<AstStatement> items(definition.value().items().begin(), definition.value().items().end());
      bool changed = false;
      std::uint64_t condition_occurrence = 0;
      for (AstStatement& condition : items) {
        if (!condition.is_assignment() || condition.key() != kCondition || !condition.value().is_block()) continue;
        FinalConditionCoordinate coordinate{std::string(definition.key()), occurrence, condition_occurrence++};
        // Taking the entry out of the map lets the caller spot leftovers: whatever remains after
        // the walk was never met in the syntax tree.
        auto entry = projection_.extract(coordinate);
        if (entry.empty())
          return std::unexpected(fmt::format("final AST condition is absent from semantic projection: {}", debug_form(coordinate)));
        // The entry is used up even if the tooltip stays, so conditions without a replaceable
        // tooltip do not count as leftovers.
        auto rewritten = rewrite(condition, entry.mapped());
        if (!rewritten) return std::unexpected(std::move(rewritten).error());
        if (*rewritten) {
          condition = std::move(**rewritten);
          changed = true;
        }
      }
      // An untouched definition keeps its original statement and is not rebuilt.
      if (changed) definition = structured::trivia::with_block_statements(definition, std::move(items));
    }
    return {};
  }

 private:
  // The condition with its tooltip pointed at a generated key, or none when the tooltip stays.
  std::expected<std::optional<AstStatement>, std::string> rewrite(const AstStatement& condition,
                                                                  const ProjectionEntry& entry) {
    const auto block = condition.value().items();
    // Only the first tooltip directly inside the condition is considered; nested ones are not
    // searched.
    const auto tooltip_at = std::ranges::find_if(block, [](const AstStatement& s) {
      return s.is_assignment() && s.key() == "tooltip";
    });
    if (tooltip_at == block.end()) return std::nullopt;
    const auto tooltip = replaceable_tooltip(tooltip_at->value());
    if (!tooltip) return std::nullopt;
    // Built before the key is inserted, so a condition without origins fails without leaving an
    // entry behind.
    auto text = tooltip_text(*tooltip, entry, names_);
    if (!text) return std::unexpected(std::move(text).error());
    std::string key = tooltip_key(game_path_, *tooltip, entry.partition, entry.node);
    // The same key with the same text is accepted. A different text would make one of the two
    // tooltips show the wrong contributors, so that is an error.
    if (!insert_entry(localisation_, key, std::move(*text)))
      return std::unexpected(fmt::format("provenance localisation key collision for {}", key));
    std::vector<AstStatement> items(block.begin(), block.end());
    // The iterator belongs to the original block, so its offset is used to find the same statement
    // in the copy.
    AstStatement& target = items[static_cast<std::size_t>(tooltip_at - block.begin())];
    target = with_tooltip_text(target, key);
    return structured::trivia::with_block_statements(condition, std::move(items));
  }

  std::string_view game_path_;
  Projection& projection_;
  const std::set<Partition>& diverged_;
  const ModDisplayNames& names_;
  ProvenanceLocalisationMap& localisation_;
};

}  // namespace

// Runs projection, zipper and leftover check in that order. The statements are taken by value and
// edited, so a failure returns only the message and no half-rewritten file.
std::expected<ProvenanceTooltips, std::string> attach_provenance_tooltips(bool provenance, std::string_view game_path,
                                                                          std::vector<AstStatement> statements,
                                                                          const SemanticLineage& lineage,
                                                                          const NormalizationContext& context,
                                                                          const ModDisplayNames& names) {
  ProvenanceTooltips out;
  // With provenance off, or for a file outside this directory, the statements come back unchanged,
  // the localisation stays empty and the lineage is not read.
  if (!provenance || !lies_below(game_path, {"common", "diplomatic_actions"})) {
    out.statements = std::move(statements);
    return out;
  }
  auto projection = project_conditions(game_path, statements, lineage, context);
  if (!projection) return std::unexpected(std::move(projection).error());
  // The zipper writes straight into the result's localisation map, so its entries and the
  // rewritten statements leave together.
  Zipper zipper(game_path, *projection, names, out.localisation);
  if (auto zipped = zipper.zip(statements); !zipped) return std::unexpected(std::move(zipped).error());
  // The other half of the pairing check: zip reports conditions missing from the projection, this
  // reports projected conditions that zip never reached.
  if (!projection->conditions.empty())
    return std::unexpected(fmt::format("semantic projection contains {} final condition(s) absent from the AST zipper",
                                       projection->conditions.size()));
  out.statements = std::move(statements);
  return out;
}

}  // namespace kelm::merge::output::materialize
