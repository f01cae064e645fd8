#pragma once
// GUI scroll layers. When mods redefine one GUI window differently, the scroll-stack mode of the
// interface families keeps every version: each becomes a generated layer, placed below the one
// before it, inside one window of fixed size with a vertical scrollbar. The structured merge
// anchors elements by `element_identity` (so versions with different content are different
// elements and all survive), the unit run folds the survivors with `apply_scroll_layers`, and the
// address-patch merge's scroll-stack strategy folds with `wrap_in_scroll_layer`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::merge::transform::gui {

// Generated layers are named with this prefix and their index.
inline constexpr std::string_view kScrollLayerPrefix = "kelm_scroll_layer_";

// "{type}:{name}:{content digest}" of a GUI element, or none unless the policy is in scroll-stack
// mode, its identity rule covers the type and the value is a block with an element name.
std::optional<std::string> element_identity(const game::eu4::content::MergePolicies& policy, std::string_view element_type,
                                            const game::eu4::script::parser::AstValue& value);

// Folds the later differing versions of each element (same type, same name) into the first, at
// every nesting level; identical versions collapse. Nothing happens outside scroll-stack mode.
void apply_scroll_layers(std::vector<game::eu4::script::parser::AstStatement>& statements, const game::eu4::content::MergePolicies& policy);

// `first` turned into a scroll window holding `other` as one more layer (its first two layers
// when it had none); none when `first` is no assignment with a named, non-empty block or `other`
// no assignment with a block.
std::optional<game::eu4::script::parser::AstStatement> wrap_in_scroll_layer(const game::eu4::script::parser::AstStatement& first,
                                                                 const game::eu4::script::parser::AstStatement& other);

}  // namespace kelm::merge::transform::gui
