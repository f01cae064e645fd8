#pragma once
// Whether two versions of a script file mean the same to the merge: both prepared as the file
// merge prepares its inputs (numbers, multi-line strings, trigger predicates), comments dropped,
// and lowered without a transform. The answer, and the error when lowering fails, are those of
// comparing the two whole lowered files; the lowering goes one top-level definition at a time
// and stops at the first that differs.

#include <expected>
#include <string_view>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/tree/ast_adapter_error.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::structured::merge {

// Comments, number formatting and the line ends of multi-line strings aside.
std::expected<bool, kernel::tree::AstAdapterError> is_semantic_noop(const game::eu4::script::parser::AstFile& left,
                                                                    const game::eu4::script::parser::AstFile& right,
                                                                    const game::eu4::content::MergePolicies& policies);
// The same with the left side already lowered, as `normalize_file_input` lowers it without a
// transform.
std::expected<bool, kernel::tree::AstAdapterError> is_semantic_noop(const kernel::tree::NormalizedTree& left,
                                                                    const game::eu4::script::parser::AstFile& right,
                                                                    const game::eu4::content::MergePolicies& policies);
// The same for two statements, each standing alone in a file at `path`.
std::expected<bool, kernel::tree::AstAdapterError> compare_review_sources(
    std::string_view path, const game::eu4::script::parser::AstStatement& left,
    const game::eu4::script::parser::AstStatement& right, const game::eu4::content::MergePolicies& policies);

}  // namespace kelm::merge::structured::merge
