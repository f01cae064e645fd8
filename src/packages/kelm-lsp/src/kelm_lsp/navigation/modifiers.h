#pragma once
// Modifiers as the index holds them: the top-level blocks of the event, static, triggered and
// province-triggered modifier files define them, and effects and triggers name them, by value
// (`has_country_modifier = x`) or in the `name` field of their block
// (`add_country_modifier = { name = x }`).

#include "kelm/model/semantic/semantic_index.h"
#include "kelm_lsp/navigation/navigation_context.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace kelm_lsp {

// A top-level key of a modifier file, as the index records it.
bool is_modifier_definition(const kelm::model::semantic::ResourceReference& reference);

// The definitions of the modifier `name`, in index order.
std::vector<const kelm::model::semantic::ResourceReference*> modifier_definitions(
    const kelm::model::semantic::SemanticIndex& index, std::string_view name);

// Whether a value of `key` whose word starts at byte `word_offset` of `text` names a modifier:
// the value of a key that names one, or the `name` field of a block that does.
bool value_names_modifier(std::string_view key, std::string_view text, std::size_t word_offset);

// The same for the word under the cursor, when it is a value.
bool cursor_names_modifier(const NavigationContext& context);

// The modifier definitions of the document that start at the word under the cursor.
std::vector<const kelm::model::semantic::ResourceReference*> modifier_definitions_at_cursor(
    const NavigationContext& context);

// The assignments that name the modifier `name`, in index order.
std::vector<const kelm::model::semantic::ScalarAssignment*> modifier_uses(const kelm::model::semantic::SemanticIndex& index,
                                                                          std::string_view name);

}  // namespace kelm_lsp
