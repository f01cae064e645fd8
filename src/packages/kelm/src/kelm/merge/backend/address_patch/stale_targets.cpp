/*
 * Follows the path of each remove-style patch through the base game's statements and writes a note
 * where the path or the key is not found. How a statement matches a path segment depends on the
 * file's merge-key rule and on the depth, which base_has_patch_target() decides for every step. A
 * separate count adds up the removal patches of mods named in dependency findings. Both only read
 * the patch sets and change no patch.
 */
#include "kelm/merge/backend/address_patch/stale_targets.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace kelm::merge::backend::address_patch {
namespace {

namespace patch = merge::address_patch::patch;
namespace ks = game::eu4::content::key_source;
using patch::AstStatement;

// Used when the walk stops before the end of the path; the second text is for a complete path
// whose last block lacks the key.
constexpr std::string_view kMissingPath =
    "vanilla snapshot for this file does not contain the target path; this remove-style patch may be cross-version "
    "drift, dependency-targeted, or intentionally guarded";
constexpr std::string_view kMissingKey =
    "vanilla snapshot contains the parent path but not the target key; this remove-style patch may be cross-version "
    "drift, dependency-targeted, or intentionally guarded";

struct RemoveStyle {
  std::string_view kind;
  // Empty for a patch that names no key; then only its path is checked.
  std::optional<std::string> key;
};

std::optional<RemoveStyle> remove_style(const patch::ClausewitzPatch& p) {
  if (const auto* r = std::get_if<patch::RemoveNode>(&p)) return RemoveStyle{"RemoveNode", r->key};
  if (const auto* r = std::get_if<patch::RemoveListItem>(&p)) return RemoveStyle{"RemoveListItem", r->key};
  if (std::holds_alternative<patch::RemoveBlockItem>(p)) return RemoveStyle{"RemoveBlockItem", std::nullopt};
  // A rename needs its old key to exist just as a removal does, so it is checked in the same way.
  if (const auto* r = std::get_if<patch::Rename>(&p)) return RemoveStyle{"Rename", r->old_key};
  return std::nullopt;
}

// The text of the first scalar child assignment `field`.
std::optional<std::string> scalar_field(const AstStatement& statement, std::string_view field) {
  if (!statement.is_assignment() || !statement.value().is_block()) return std::nullopt;
  // A child with the right key but a block as its value is passed over, and the search goes on to
  // later children.
  for (const AstStatement& child : statement.value().items())
    if (child.is_assignment() && child.key() == field && child.value().is_scalar())
      return child.value().scalar().as_text();
  return std::nullopt;
}

template <typename Names>
bool names_contain(const Names& names, std::string_view text) {
  return std::ranges::find(names, text) != std::ranges::end(names);
}

// Returns the first match as a pointer into the given list, or null.
const AstStatement* find_target(std::span<const AstStatement> statements, std::string_view segment, std::size_t depth,
                                const game::eu4::content::MergeKeySource& source) {
  for (const AstStatement& statement : statements)
    if (base_has_patch_target(statement, segment, depth, source)) return &statement;
  return nullptr;
}

// Narrower than remove_style(): a rename can have a stale target but does not count as a removal.
bool is_removal(const patch::ClausewitzPatch& p) {
  return std::holds_alternative<patch::RemoveNode>(p) || std::holds_alternative<patch::RemoveListItem>(p) ||
         std::holds_alternative<patch::RemoveBlockItem>(p);
}

}  // namespace

bool base_has_patch_target(const AstStatement& statement, std::string_view segment, std::size_t depth,
                           const game::eu4::content::MergeKeySource& merge_key_source) {
  // Top-level statements are known by a field's text instead of their key. With the field `name`,
  // the segment "x" matches `foo = { name = x }`, while "foo" does not. A statement without the
  // field never matches, and deeper levels compare plain keys.
  if (const auto* field = std::get_if<ks::FieldValue>(&merge_key_source); field && depth == 0) {
    const auto text = scalar_field(statement, field->field);
    return text && *text == segment;
  }
  if (const auto* rule = std::get_if<ks::ContainerChildFieldValue>(&merge_key_source)) {
    // Both names must be in the container list but need not be equal: with containers `a` and `b`,
    // the segment "a" also matches a statement keyed `b`.
    if (depth == 0)
      return statement.is_assignment() && names_contain(rule->containers, statement.key()) &&
             names_contain(rule->containers, segment);
    if (depth == 1) {
      if (!statement.is_assignment()) return false;
      // A listed child type is identified by key and field text, so `window = { name = main }`
      // with key field `name` becomes "window:main". Without that field, or for other keys, the
      // key alone is the identity.
      std::string identity(statement.key());
      if (names_contain(rule->child_types, statement.key()))
        if (const auto text = scalar_field(statement, rule->child_key_field))
          identity = std::string(statement.key()) + ":" + *text;
      return identity == segment;
    }
  }
  return statement.is_assignment() && statement.key() == segment;
}

std::optional<model::merge::StaleVanillaTargetDescriptor> stale_remove_target_note(
    const StaleNoteContext& context, std::string_view mod_id, const patch::ClausewitzPatch& p) {
  const auto style = remove_style(p);
  if (!style) return std::nullopt;
  const patch::PatchPath& path = patch::patch_path(p);

  std::span<const AstStatement> current = context.base_statements;
  std::size_t depth = 0;
  std::optional<std::string_view> note;
  // Each segment must lead to a block, since the next one is looked up among its items; a scalar
  // there counts as a missing path. An empty path skips the loop, and the key is then sought at
  // the top level.
  for (const std::string& segment : path) {
    const AstStatement* found = find_target(current, segment, depth, context.merge_key_source);
    if (!found || !found->is_assignment() || !found->value().is_block()) {
      note = kMissingPath;
      break;
    }
    current = found->value().items();
    ++depth;
  }
  // By now `depth` equals the path's length: for path {a, b} and key c, `c` is looked up at depth
  // 2 among the items of `b`.
  if (!note && style->key && !find_target(current, *style->key, depth, context.merge_key_source)) note = kMissingKey;
  if (!note) return std::nullopt;

  const auto version = context.mod_versions.find(mod_id);
  return model::merge::StaleVanillaTargetDescriptor{
      std::string(mod_id),
      version == context.mod_versions.end() ? std::string("unknown") : version->second,
      std::string(context.unit_path),
      std::string(style->kind),
      path,
      style->key,
      std::string(*note)};
}

std::vector<model::merge::StaleVanillaTargetDescriptor> stale_target_notes(
    const StaleNoteContext& context, std::span<const merge::address_patch::patch_merge::SiblingPatchSet> sets) {
  std::vector<model::merge::StaleVanillaTargetDescriptor> notes;
  for (const auto& set : sets)
    for (const auto& p : set.patches)
      if (auto note = stale_remove_target_note(context, set.mod_id, p)) notes.push_back(std::move(*note));
  return notes;
}

std::uint32_t saturating_add(std::uint32_t sum, std::uint64_t more) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // `more` is capped first so that the 64-bit sum cannot wrap. For example, 4294967290 plus 10
  // gives 4294967300, which is cut to 4294967295.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(kMax, std::uint64_t{sum} + std::min(more, kMax)));
}

std::vector<DependencyRemoveCount> count_dependency_remove_patches(
    std::span<const model::merge::DepMisuseFinding> findings, std::span<const std::string> contributing_mods,
    std::span<const merge::address_patch::patch_merge::SiblingPatchSet> node_patch_sets) {
  std::vector<DependencyRemoveCount> counts;
  const auto contributes = [&](const std::string& id) { return std::ranges::find(contributing_mods, id) != contributing_mods.end(); };
  for (const auto& finding : findings) {
    if (!contributes(finding.mod_id) || !contributes(finding.suspicious_dep_id)) continue;
    std::uint32_t sum = 0;
    // A mod may have several patch sets, and they are added up: 2 removals in one and 3 in another
    // give 5. The removals are not matched to the dependency, so two findings for one mod with
    // different dependencies carry the same count.
    for (const auto& set : node_patch_sets)
      if (set.mod_id == finding.mod_id)
        sum = saturating_add(sum, static_cast<std::uint64_t>(std::ranges::count_if(set.patches, is_removal)));
    if (sum > 0) counts.push_back({finding.mod_id, finding.suspicious_dep_id, sum});
  }
  return counts;
}

}  // namespace kelm::merge::backend::address_patch
