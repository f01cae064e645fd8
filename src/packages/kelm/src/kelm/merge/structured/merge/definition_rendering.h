#pragma once
// The merged tree rendered back one definition at a time. A definition the merge left in a shape
// that cannot be written is kelm's own failure, not a conflict between the mods: it costs that
// definition alone, which stands as the playset has it while the file's other definitions keep
// their merge.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/conflict/conflict.h"
#include "kelm/merge/kernel/tree/ast_adapter_error.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"
#include "kelm/merge/kernel/tree/rendering.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"

namespace kelm::merge::structured::merge {

struct RenderedDefinitions {
  game::eu4::script::parser::AstFile file;
  // One per definition that could not be rendered, located at it (the whole file for a
  // top-level statement that names no definition).
  std::vector<kernel::conflict::Conflict> failures;
};

// `inputs`: the statements of each side in load order, the base game's first; a definition that
// fails stands at its place as the last side that has it wrote it. Fails only for a tree whose
// root is no file.
std::expected<RenderedDefinitions, kernel::tree::AstAdapterError> render_definitions(
    std::string path, const kernel::tree::NormalizedTree& merged, const kernel::tree::KeptStatements& kept,
    std::span<const std::span<const game::eu4::script::parser::AstStatement>> inputs,
    const policy::ContentFamilyMergePolicy& policy);

// The conflict that stands for kelm's failure to render the definition `label` (the whole file
// when none).
kernel::conflict::Conflict render_failure(const std::optional<std::string_view>& label,
                                          const kernel::tree::AstAdapterError& error);

// The label the merge gives a top-level statement ("country_event:flavor_eng.1"), else its key;
// empty for a statement that is no assignment.
std::string definition_label(const game::eu4::script::parser::AstStatement& statement,
                             const policy::ContentFamilyMergePolicy& policy);

}  // namespace kelm::merge::structured::merge
