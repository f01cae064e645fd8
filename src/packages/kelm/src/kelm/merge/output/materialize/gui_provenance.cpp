/*
 * Adds "Merged from" tooltips to the controls of a merged GUI file and returns the statements with
 * the localisation entries they refer to. The statements are first checked against the lineage's
 * tree, because node ids are what link a control to its mods. A projection then walks both
 * together and gives each control's statement path and node: the node leads to the mods, the path
 * to the statement to edit. Edits are gathered while the statements stay unchanged and applied in
 * one rebuild at the end, so the paths hold throughout.
 */
#include "kelm/merge/output/materialize/gui_provenance.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utility>

#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/structured/trivia/statement_equality.h"
#include "kelm/platform/hash/length_prefixed.h"
#include "kelm/util/white_space.h"

namespace kelm::merge::output::materialize {

using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;
using game::eu4::script::parser::ScalarValue;
using kernel::tree::NodeId;
using kernel::tree::NormalizedTree;
using kernel::tree::TreeError;
namespace labels = kernel::tree::labels;

namespace {

// Hashed into each GUI key first; changing it changes every generated key.
constexpr std::string_view kGuiDomain = "kelm-gui-provenance-v1";
constexpr std::string_view kGuiKeyPrefix = "GUI_";
constexpr std::array<std::string_view, 4> kControls = {"iconType", "buttonType", "guiButtonType", "instantTextBoxType"};
// In the order a target is chosen among them.
constexpr std::array<std::string_view, 5> kTooltipAttributes = {"pdx_tooltip", "tooltipText", "tooltip",
                                                                 "pdx_tooltip_delayed", "delayedTooltipText"};
// These must follow the order of kTooltipAttributes, since they index both that list and the uses
// array in select_target.
constexpr std::size_t kPdxTooltip = 0, kTooltipText = 1, kTooltip = 2;  // indices of the list above

using StatementPath = std::vector<std::size_t>;

struct Widget {
  StatementPath path;  // the statement index at each level, from the top
  NodeId node = 0;     // the control's assignment node
};

// Only the text after the last dot of the file name counts, and case matters: "interface/a.b.gui"
// passes, "interface/a.GUI" does not. Without a slash the whole path is taken as the file name.
bool gui_file(std::string_view game_path) {
  const std::size_t slash = game_path.rfind('/');
  const std::string_view file = game_path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || file.substr(dot + 1) != "gui") return false;
  return lies_below(game_path, {"interface"}) || lies_below(game_path, {"common", "interface"});
}

// Walks the statements and the tree together, recording the controls inside `guiTypes`. Any
// statement that does not fit its node ends the walk without widgets.
class WidgetProjection {
 public:
  explicit WidgetProjection(const NormalizedTree& tree) : tree_(tree) {}

  // The widgets are moved out of the member, so a projection serves a single run.
  std::optional<std::vector<Widget>> run(std::span<const AstStatement> statements, NodeId root) {
    StatementPath path;
    if (!walk(statements, tree_.children(root), false, path)) return std::nullopt;
    return std::move(widgets_);
  }

 private:
  bool walk(std::span<const AstStatement> statements, std::span<const NodeId> nodes, bool in_gui, StatementPath& path) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < statements.size(); ++i) {
      const AstStatement& s = statements[i];
      // Comments have no node in the tree, so only `next` stands still. The index i still counts
      // them, which keeps the recorded paths valid for the full statement list that find_control
      // and rebuild_edited index into.
      if (s.is_comment()) continue;
      if (next == nodes.size() || !tree_.contains(nodes[next])) return false;
      const NodeId node = nodes[next++];
      if (!fits(s, node)) return false;
      // fits has just confirmed that the node has exactly one child.
      const NodeId value = tree_.children(node)[0];
      if (!tree_.contains(value)) return false;
      const std::string_view label = tree_.label(value);
      if (!s.value().is_block()) {
        // A scalar must be a leaf; children below it mean that the tree and the statements have
        // drifted apart.
        if (!label.starts_with("clausewitz.scalar.") || !tree_.children(value).empty()) return false;
        continue;
      }
      if (!label.starts_with(labels::kBlock)) return false;
      // This uses the state outside the block, so a control counts only when some enclosing block
      // is already inside guiTypes.
      const bool control = in_gui && s.is_assignment() && std::ranges::find(kControls, s.key()) != kControls.end();
      path.push_back(i);
      if (control) widgets_.push_back({path, node});
      // The path already holds this statement, so size 1 means the top level: a guiTypes block
      // nested deeper does not switch recording on. Once on, it stays on for everything below,
      // including controls inside other controls.
      const bool nested_gui = in_gui || (path.size() == 1 && s.is_assignment() && s.key() == "guiTypes");
      const bool fitted = walk(s.value().items(), tree_.children(value), nested_gui, path);
      path.pop_back();
      if (!fitted) return false;
    }
    // Nodes left over after the last statement are a mismatch too.
    return next == nodes.size();
  }

  // An item is matched by its label alone; an assignment must carry its key both in the label
  // after the prefix and as the node's value.
  bool fits(const AstStatement& s, NodeId node) const {
    if (tree_.children(node).size() != 1) return false;
    if (s.is_item()) return tree_.label(node) == labels::kItem;
    const std::string_view label = tree_.label(node);
    return label.starts_with(labels::kAssignmentPrefix) && label.substr(labels::kAssignmentPrefix.size()) == s.key() &&
           tree_.value(node) == s.key();
  }

  const NormalizedTree& tree_;
  std::vector<Widget> widgets_;
};

struct WidgetSources {
  std::vector<std::string> mods;  // by order number, then mod id
  // Stays true only if every node of the subtree has recorded origins and none of them lacks a mod
  // id.
  bool mod_made = true;
};

// Reads two maps of the lineage: `sources` gives the mods to name, `origins` decides whether the
// control is wholly made by mods. A mod is ranked by its lowest order number: with b at 5 and 2
// and a at 3, the result is b, a.
std::expected<WidgetSources, std::string> widget_sources(const PartitionLineage& lineage, NodeId top) {
  const NormalizedTree& tree = *lineage.final_tree;
  if (!tree.contains(top)) return std::unexpected(TreeError::unknown_node(top).display());
  std::map<std::string, std::uint64_t> lowest;
  WidgetSources out;
  // The subtree of a node is the run of ids after it (pre-order arena).
  for (NodeId id = top; id <= top + tree.descendant_count(top); ++id) {
    // With top 10 and 3 descendants the loop covers ids 10 to 13.
    if (!tree.contains(id)) return std::unexpected(TreeError::unknown_node(id).display());
    if (const auto found = lineage.sources.find(id); found != lineage.sources.end())
      for (const Origin& o : found->second) {
        // An origin without a mod id has no mod to name in the tooltip.
        if (!o.mod_id) continue;
        const auto [at, inserted] = lowest.try_emplace(*o.mod_id, o.order);
        if (!inserted) at->second = std::min(at->second, o.order);
      }
    const auto origins = lineage.origins.find(id);
    if (origins == lineage.origins.end() ||
        std::ranges::any_of(origins->second, [](const Origin& o) { return !o.mod_id; }))
      out.mod_made = false;
  }
  std::vector<std::pair<std::uint64_t, std::string>> ordered;
  for (auto& [mod, order] : lowest) ordered.emplace_back(order, mod);
  // Pairs sort by order number first, then by mod id, which keeps the text stable when two mods
  // share an order number.
  std::ranges::sort(ordered);
  for (auto& [_, mod] : ordered) out.mods.push_back(std::move(mod));
  return out;
}

// The control's block statements, found by the widget's path.
const AstStatement* find_control(std::span<const AstStatement> statements, const StatementPath& path) {
  // Stays null for an empty path, which therefore finds no control.
  const AstStatement* at = nullptr;
  for (std::size_t level = 0; level < path.size(); ++level) {
    if (path[level] >= statements.size()) return nullptr;
    at = &statements[path[level]];
    if (at->is_comment() || !at->value().is_block()) return nullptr;
    statements = at->value().items();
  }
  return at != nullptr && at->is_assignment() ? at : nullptr;
}

struct TooltipTarget {
  std::string_view attribute;
  std::optional<std::size_t> index;  // none: appended
  std::string existing;              // the control's own tooltip text, if any
};

// An attribute that is present but blank has an index and empty text; an absent one has neither.
// select_target needs the difference to reuse a blank statement instead of adding a second one.
struct AttributeUse {
  std::optional<std::size_t> index;
  std::string_view text;  // trimmed
};

bool textual(const AstValue& v) { return v.is_scalar() && (v.scalar().is_identifier() || v.scalar().is_string()); }

// Picks the attribute to point at the generated key, or none when the control should be left
// alone. Existing text in pdx_tooltip or tooltipText is extended where it can be referred to; a
// control without tooltip text gets a pdx_tooltip only if mods made all of it.
std::optional<TooltipTarget> select_target(const AstStatement& control, bool mod_made, VanillaBaseMode vanilla_base) {
  const auto block = control.value().items();
  const auto is_name = [](const AstStatement& s) { return s.is_assignment() && s.key() == "name"; };
  // A control with no name, or with several, is left alone.
  if (std::ranges::count_if(block, is_name) != 1) return std::nullopt;
  const AstStatement& name = *std::ranges::find_if(block, is_name);
  if (!textual(name.value()) || util::trim_unicode_white_space(name.value().scalar().text()).empty()) return std::nullopt;

  std::array<AttributeUse, kTooltipAttributes.size()> uses;
  for (std::size_t a = 0; a < kTooltipAttributes.size(); ++a) {
    for (std::size_t i = 0; i < block.size(); ++i) {
      if (!block[i].is_assignment() || block[i].key() != kTooltipAttributes[a]) continue;
      // A repeated attribute or a value that is not text makes the choice ambiguous, so the
      // control is skipped.
      if (uses[a].index || !textual(block[i].value())) return std::nullopt;
      uses[a] = {i, util::trim_unicode_white_space(block[i].value().scalar().text())};
    }
  }
  const auto has_text = [&](std::size_t a) { return !uses[a].text.empty(); };
  // Plain `tooltip` text is not extended, and with text in both other attributes there is no
  // single one to extend.
  if (has_text(kTooltip) || (has_text(kPdxTooltip) && has_text(kTooltipText))) return std::nullopt;
  const auto existing = [&](std::size_t a) -> std::optional<TooltipTarget> {
    const std::string_view raw = block[*uses[a].index].value().scalar().text();
    if (!is_referable_tooltip_key(raw)) return std::nullopt;
    return TooltipTarget{kTooltipAttributes[a], uses[a].index, std::string(raw)};
  };
  if (has_text(kPdxTooltip)) return existing(kPdxTooltip);
  if (has_text(kTooltipText)) {
    // tooltipText is extended on guiButtonType only; other controls that use it keep it as it is.
    if (control.key() != "guiButtonType") return std::nullopt;
    return existing(kTooltipText);
  }
  // From here on the control has no text in the first three attributes, so a tooltip would be new.
  // That is done only for controls wholly from mods, and not when the vanilla base was explicitly
  // disabled.
  if (!mod_made || vanilla_base == VanillaBaseMode::ExplicitlyDisabled) return std::nullopt;
  // What can still hold text here is one of the delayed attributes, which also rules out a new
  // tooltip.
  for (std::size_t a = 0; a < kTooltipAttributes.size(); ++a)
    if (has_text(a)) return std::nullopt;
  // Takes over a blank pdx_tooltip if there is one; otherwise the index is empty and apply_edit
  // appends the statement.
  return TooltipTarget{kTooltipAttributes[kPdxTooltip], uses[kPdxTooltip].index, {}};
}

// The key depends only on the path, the attribute, the existing text and the node id, so an
// unchanged merge gives the same key again, while the node id keeps equal controls in one file
// apart.
std::string gui_key(std::string_view game_path, const TooltipTarget& target, NodeId node) {
  platform::hash::Blake3Hasher hasher;
  hasher.update(kGuiDomain).update(std::string_view("\0", 1));
  platform::hash::feed_text(hasher, game_path);
  platform::hash::feed_text(hasher, target.attribute);
  platform::hash::feed_text(hasher, target.existing);
  platform::hash::feed_u64(hasher, node);
  return fmt::format("{}{}{}", kProvenanceKeyPrefix, kGuiKeyPrefix, hasher.finalize_hex());
}

std::string merged_from(const std::vector<std::string>& mods, const ModDisplayNames& names,
                        std::string_view existing) {
  std::string text = "Merged from ";
  const char* separator = "";
  for (const std::string& mod : mods) {
    text += separator + provenance_display_name(mod, names);
    separator = ", ";
  }
  if (existing.empty()) return text;
  // The old key is embedded as a reference between dollar signs, followed by two line breaks
  // written as backslash and n. For MY_TT with mods A and B the text is $MY_TT$\n\nMerged from A,
  // B.
  return fmt::format("${}$\\n\\n{}", existing, text);
}

// The edits of all widgets by statement path, applied in one rebuild of the statements on the
// paths: each rebuilt once, however many controls lie below it.
struct EditNode {
  std::optional<std::pair<TooltipTarget, std::string>> edit;  // target and key
  std::map<std::size_t, EditNode> children;
};

void apply_edit(std::vector<AstStatement>& block, const TooltipTarget& target, const std::string& key) {
  if (!target.index) {
    // Appending at the end leaves the indices of the other statements as they were.
    block.push_back(AstStatement::assignment(target.attribute, {}, AstValue::scalar(ScalarValue::identifier(key), {}), {}));
    return;
  }
  AstStatement& s = block[*target.index];
  if (s.is_assignment() && s.value().is_scalar()) s = with_tooltip_text(s, key);
}

// Expects indices that find_control has already followed through the same statements, so they are
// not checked again here.
void rebuild_edited(std::vector<AstStatement>& statements, const EditNode& node) {
  for (const auto& [index, child] : node.children) {
    AstStatement& s = statements[index];
    std::vector<AstStatement> items(s.value().items().begin(), s.value().items().end());
    // Nested controls are rebuilt before this block's own edit, while the indices still refer to
    // the block as it was projected.
    rebuild_edited(items, child);
    if (child.edit) apply_edit(items, child.edit->first, child.edit->second);
    s = structured::trivia::with_block_statements(s, std::move(items));
  }
}

// Whether the final statements still are the tree the lineage describes.
bool matches_lineage(std::string_view game_path, std::span<const AstStatement> statements,
                     const PartitionLineage& lineage, const NormalizationContext& context) {
  // The fresh tree is compared as a whole file, so a lineage rooted anywhere else cannot match. A
  // failed normalisation also counts as no match, and the file is then left unchanged.
  const auto fresh = normalize_partition(game_path, Partition::file(), statements, context);
  return fresh && lineage.root == NormalizedTree::kRoot && same_nodes(*fresh, *lineage.final_tree);
}

}  // namespace

std::expected<ProvenanceTooltips, std::string> attach_gui_provenance_tooltips(
    bool provenance, VanillaBaseMode vanilla_base, std::string_view game_path, std::vector<AstStatement> statements,
    const SemanticLineage& lineage, const NormalizationContext& context, const ModDisplayNames& names) {
  ProvenanceTooltips out;
  out.statements = std::move(statements);
  if (!provenance || !gui_file(game_path) || lineage.size() != 1) return out;
  const auto& [partition, file] = *lineage.begin();
  if (!partition.is_file() || file.sources.empty()) return out;
  if (!file.final_tree->contains(file.root)) return std::unexpected(TreeError::unknown_node(file.root).display());
  // Must come before any use of the projection: once the statements differ from the tree, a node
  // id could name the mods of another control.
  if (!matches_lineage(game_path, out.statements, file, context)) return out;
  const auto widgets = WidgetProjection(*file.final_tree).run(out.statements, file.root);
  if (!widgets || widgets->empty()) return out;

  EditNode edits;
  for (const Widget& widget : *widgets) {
    auto sources = widget_sources(file, widget.node);
    if (!sources) return std::unexpected(std::move(sources).error());
    // No mod contributed to this control, so there is nothing to name.
    if (sources->mods.empty()) continue;
    const AstStatement* control = find_control(out.statements, widget.path);
    if (control == nullptr) return std::unexpected(std::string("GUI provenance projection lost its final widget"));
    auto target = select_target(*control, sources->mod_made, vanilla_base);
    if (!target) continue;
    std::string key = gui_key(game_path, *target, widget.node);
    // The entry is added before the edit is recorded, so no statement is pointed at a key whose
    // text was refused.
    if (!insert_entry(out.localisation, key, merged_from(sources->mods, names, target->existing)))
      return std::unexpected(fmt::format("GUI provenance localisation key collision for {}", key));
    EditNode* at = &edits;
    // Creates the missing levels on the way down, so controls under one parent share its EditNode
    // and the parent is rebuilt once.
    for (const std::size_t index : widget.path) at = &at->children[index];
    at->edit.emplace(std::move(*target), std::move(key));
  }
  rebuild_edited(out.statements, edits);
  return out;
}

}  // namespace kelm::merge::output::materialize
