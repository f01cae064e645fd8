#pragma once
// Inlining a scripted effect or trigger at a call: the game's parameter rules (optional blocks
// `[[name] ... ]` and `[[!name] ... ]`, parameters `$name$` and `$name|default$`) applied to the
// definition's source text, and the result parsed again.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/gui/context/gui_kinds.h"
#include "kelm/game/eu4/gui/context/scripted_definitions.h"
#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::gui::context {

// Calls nested deeper than this are not expanded.
inline constexpr std::size_t kMaxExpansionDepth = 32;

// A call's arguments: (name, value) in the order written.
using CallArguments = std::vector<std::pair<std::string, std::string>>;

// The (key, scalar text) pairs of a call's block; a scalar call value has none.
CallArguments call_arguments(const script::parser::AstValue& value);

// The body of the definition that a call of `key` with `value` reaches, expanded with the call's
// arguments. None when the name is no scripted effect or trigger, has several definitions, the
// call is nested deeper than `kMaxExpansionDepth`, or the expansion does not parse cleanly.
std::optional<std::vector<script::parser::AstStatement>> expand_call(const ScriptedDefinitions& definitions,
                                                                     GateKind gate, std::string_view key,
                                                                     const script::parser::AstValue& value,
                                                                     std::size_t depth);

// The statements of `body` (a definition's text from its opening brace) with the optional
// blocks and parameters resolved by `arguments` (a later argument of one name wins); none when
// the result does not parse without any diagnostic.
std::optional<std::vector<script::parser::AstStatement>> expand_definition(std::string_view name, std::string_view body,
                                                                           std::span<const std::pair<std::string, std::string>> arguments);

// `text` with every optional block kept or dropped: a block is kept when its parameter is
// given, a negated block when it is not, whatever the value. Unclosed blocks stay as written.
std::string expand_optional_blocks(std::string_view text, const std::map<std::string, std::string, std::less<>>& arguments);

}  // namespace kelm::game::eu4::gui::context
