/*
 * Turns the merged tree back into statements and fills the gap of each definition that failed to
 * render with the text of the last side that holds it. The renderer reports each failure with its
 * node and position; the node's key path component gives the label, which is compared with the
 * label definition_label computes for every side's statements. Both must therefore come from the
 * same policy, or no replacement is found and only the conflict remains.
 */
#include "kelm/merge/structured/merge/definition_rendering.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>

namespace kelm::merge::structured::merge {
namespace {

using game::eu4::script::parser::AstStatement;
using kernel::conflict::Conflict;
using kernel::conflict::ConflictKind;

// The statements the last side that holds the definition wrote for it; none when no side does.
std::vector<AstStatement> playset_statements(std::string_view label,
                                             std::span<const std::span<const AstStatement>> inputs,
                                             const policy::ContentFamilyMergePolicy& policy) {
  for (auto side = inputs.rbegin(); side != inputs.rend(); ++side) {
    std::vector<AstStatement> found;
    // Takes every match, in file order, so a definition that one side wrote twice comes back as
    // both statements.
    std::ranges::copy_if(*side, std::back_inserter(found),
                         [&](const AstStatement& s) { return definition_label(s, policy) == label; });
    if (!found.empty()) return found;
  }
  return {};
}

}  // namespace

Conflict render_failure(const std::optional<std::string_view>& label, const kernel::tree::AstAdapterError& error) {
  std::vector<std::string> path;
  if (label) path.emplace_back(*label);
  return Conflict::make(ConflictKind::Render, std::nullopt, std::nullopt, {}, std::move(path),
                        fmt::format("kelm failed to write its own merge here, a fault of kelm and not a conflict "
                                    "between the mods ({})",
                                    error.display()));
}

std::string definition_label(const AstStatement& statement, const policy::ContentFamilyMergePolicy& policy) {
  // The empty label matches no named definition, so such statements are never used as a
  // replacement.
  if (!statement.is_assignment()) return {};
  const auto anchor = policy.assignment_anchor(std::nullopt, statement.key(), statement.value());
  return anchor ? std::string(anchor->value) : std::string(statement.key());
}

std::expected<RenderedDefinitions, kernel::tree::AstAdapterError> render_definitions(
    std::string path, const kernel::tree::NormalizedTree& merged, const kernel::tree::KeptStatements& kept,
    std::span<const std::span<const AstStatement>> inputs, const policy::ContentFamilyMergePolicy& policy) {
  auto rendered = kernel::tree::render_file_by_node(std::move(path), merged, kept);
  // No partial file exists here; merge_structured_file then falls back to the last revision's
  // statements.
  if (!rendered) return std::unexpected(std::move(rendered).error());
  RenderedDefinitions out{std::move(rendered->file), {}};
  // From the last failure back, so that the places of the earlier ones stay where they were.
  for (auto failed = rendered->failed.rbegin(); failed != rendered->failed.rend(); ++failed) {
    const auto label = merged.key_path_component(failed->node);
    out.failures.push_back(render_failure(label, failed->error));
    // With no label there is nothing to look up, so the conflict stands with an empty path and
    // nothing is inserted.
    if (!label) continue;
    auto statements = playset_statements(*label, inputs, policy);
    // Positions count in the list without replacements: for [a, d] with failures x at 1 and y at
    // 2, y goes in first, then x, giving [a, x, d, y].
    out.file.statements.insert(out.file.statements.begin() + static_cast<std::ptrdiff_t>(failed->position),
                               std::make_move_iterator(statements.begin()), std::make_move_iterator(statements.end()));
  }
  // Collected back to front, so this restores the renderer's order.
  std::ranges::reverse(out.failures);
  return out;
}

}  // namespace kelm::merge::structured::merge
