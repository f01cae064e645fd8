/*
 * Turns the unresolved outcomes of one file into views a person can decide on.
 * `describe_open_conflicts` drives the work: for each `Conflict` it derives an id from the file,
 * path and key, renders the base game's statements at that address, and hands both to
 * `build_conflict_view`, which adds one candidate per contributing patch. Each candidate carries
 * its patch twice, as summary lines and as script text. An error from rendering one patch ends the
 * whole call, so the caller gets every view or none.
 */
#include "kelm/merge/address_patch/patch_merge/conflict_description.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/merge/address_patch/patch_merge/patch_lines.h"
#include "kelm/merge/address_patch/patch_merge/unresolved_patch_conflicts.h"
#include "kelm/project/resolution/resolution_map.h"
#include "kelm/util/white_space.h"

namespace kelm::merge::address_patch::patch_merge {
namespace {

using game::eu4::script::emit::write_statements;
using game::eu4::script::parser::SpanRange;

// The emitter takes a sequence, so the statement is viewed as a span of length one, without a
// copy.
std::string write_one(const AstStatement& statement, std::string_view indent) {
  std::string out;
  write_statements(std::span(&statement, 1), 0, out, indent);
  return out;
}

// The bare value is wrapped as an item statement with an empty source span, so it goes through the
// same emitter as whole statements.
std::string write_item(std::string_view marker, const AstValue& value, std::string_view indent) {
  return fmt::format("{} {}", marker, write_one(AstStatement::item(value, SpanRange{}), indent));
}

// The block the address path leads to: each segment the first block assignment of that key.
std::optional<std::span<const AstStatement>> walk_to_block(std::span<const AstStatement> block,
                                                           const patch::PatchPath& path) {
  // `block` narrows by one level per segment, and an empty path returns the input itself. For the
  // path {a, b} the first block `a` is entered and `b` is sought only there; a `b` inside a second
  // block `a` is not found.
  for (const std::string& segment : path) {
    const auto next = std::ranges::find_if(block, [&](const AstStatement& statement) {
      // The order of the tests matters: comments and items drop out before a value or key is asked
      // for.
      return statement.is_assignment() && statement.value().is_block() && statement.key() == segment;
    });
    if (next == block.end()) return std::nullopt;
    block = next->value().items();
  }
  return block;
}

// The key whose assignments to show; empty for the whole block.
std::string_view snippet_key(std::string_view address_key) {
  // These prefixes are followed by a key and, after another "::", a further part.
  // "__node__::trigger::0" gives "trigger"; without a second "::" the result is empty and the
  // whole block is shown.
  constexpr std::string_view kNode = "__node__::";
  constexpr std::string_view kListItem = "__list_item__::";
  for (std::string_view prefix : {kNode, kListItem}) {
    if (!address_key.starts_with(prefix)) continue;
    const std::string_view rest = address_key.substr(prefix.size());
    const std::size_t cut = rest.find("::");
    return cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
  }
  // All text after the prefix is the old key, so a "::" inside it is kept.
  if (address_key.starts_with("__rename__::")) return address_key.substr(std::string_view("__rename__::").size());
  // Bare block items have no key to search for, so the surrounding block is shown.
  if (address_key.starts_with("__append_block_item__::") || address_key.starts_with("__remove_block_item__::"))
    return {};
  return address_key;
}

// A missing name and one made only of white space both fall back to the mod id. The check trims,
// but the name is returned untrimmed.
std::string candidate_label(const std::string& mod_id, const ModNames& mod_names) {
  const auto found = mod_names.find(mod_id);
  if (found != mod_names.end() && !util::trim_unicode_white_space(found->second).empty()) return found->second;
  return mod_id;
}

}  // namespace

// The last branch takes whatever kind is not named before it and reads `old_key` and `new_key`, so
// a new patch kind without those fields fails to compile here until it gets its own branch.
std::expected<std::string, error::MergeError> render_patch_text(const patch::ClausewitzPatch& patch,
                                                                std::string_view indent) {
  using namespace patch;
  return std::visit(
      [&](const auto& p) -> std::string {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, SetValue>) {
          return write_one(AstStatement::assignment(p.key, SpanRange{}, p.new_value, SpanRange{}), indent);
        } else if constexpr (std::is_same_v<P, RemoveNode>) {
          return "(removed)";
        } else if constexpr (std::is_same_v<P, InsertNode>) {
          return write_one(p.statement, indent);
        } else if constexpr (std::is_same_v<P, ReplaceBlock>) {
          return write_one(p.new_statement, indent);
        } else if constexpr (std::is_same_v<P, AppendListItem> || std::is_same_v<P, AppendBlockItem>) {
          return write_item("(appends)", p.value, indent);
        } else if constexpr (std::is_same_v<P, RemoveListItem> || std::is_same_v<P, RemoveBlockItem>) {
          return write_item("(removes)", p.value, indent);
        } else {
          return fmt::format("(renames \"{}\" -> \"{}\")", p.old_key, p.new_key);
        }
      },
      patch);
}

std::optional<std::string> render_vanilla_snippet(const std::vector<AstStatement>* vanilla_statements,
                                                  const patch::PatchAddress& address, std::string_view indent) {
  if (vanilla_statements == nullptr) return std::nullopt;
  const auto block = walk_to_block(*vanilla_statements, address.path);
  if (!block) return std::string(kNotInVanilla);
  const std::string_view key = snippet_key(address.key);
  // Owns the statements `shown` may point into, so it has to live until they are written.
  std::vector<AstStatement> matches;
  if (!key.empty()) matches = vanilla_assignments_with_key(*block, key);
  const std::span<const AstStatement> shown = key.empty() ? *block : std::span<const AstStatement>(matches);
  // A block that exists but is empty also gives the marker text, as does a key without assignments
  // in an existing block.
  if (shown.empty()) return std::string(kNotInVanilla);
  std::string out;
  write_statements(shown, 0, out, indent);
  return out;
}

std::expected<ConflictView, error::MergeError> build_conflict_view(std::string_view file,
                                                                   const resolution::Conflict& conflict,
                                                                   std::string conflict_id, const ModNames& mod_names,
                                                                   std::optional<std::string> vanilla,
                                                                   std::string_view indent) {
  ConflictView view{.file = std::string(file),
                    .address_path = conflict.path,
                    .address_key = conflict.key,
                    .conflict_id = std::move(conflict_id),
                    .reason = conflict.message,
                    .candidates = {},
                    .vanilla = std::move(vanilla)};
  // Candidates keep the order of the contributions; nothing is sorted here.
  for (const PatchContribution& contribution : conflict.contributions) {
    auto text = render_patch_text(contribution.patch, indent);
    if (!text) return std::unexpected(std::move(text.error()));
    view.candidates.push_back({.mod_id = contribution.mod_id,
                               .label = candidate_label(contribution.mod_id, mod_names),
                               .lines = describe_patch_lines(contribution.patch),
                               .text = std::move(*text),
                               .precedence = contribution.precedence});
  }
  return view;
}

std::expected<std::vector<ConflictView>, error::MergeError> describe_open_conflicts(
    std::string_view file, std::span<const AddressResolution> outcomes, const ModNames& mod_names,
    std::string_view indent, const std::vector<AstStatement>* vanilla_statements) {
  std::vector<ConflictView> views;
  for (const AddressResolution& outcome : outcomes) {
    const auto* conflict = std::get_if<resolution::Conflict>(&outcome);
    if (conflict == nullptr) continue;
    // The path enters the id as one string, {a, b} as "a/b". The id depends on the file, path and
    // key but not on the contributions, so it stays the same when the competing patches change.
    std::string id = project::compute_conflict_id(file, fmt::format("{}", fmt::join(conflict->path, "/")), conflict->key);
    auto vanilla = render_vanilla_snippet(vanilla_statements, {conflict->path, conflict->key}, indent);
    auto view = build_conflict_view(file, *conflict, std::move(id), mod_names, std::move(vanilla), indent);
    if (!view) return std::unexpected(std::move(view.error()));
    views.push_back(std::move(*view));
  }
  return views;
}

}  // namespace kelm::merge::address_patch::patch_merge
