#pragma once
// Typed values from nodes of the script syntax tree. Every failure is a one-line message for the
// caller to place at a span; nothing here reports on its own.

#include <expected>
#include <string>
#include <string_view>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm_annotation/source/rel_path.h"
#include "kelm_annotation/value/annotation_value.h"
#include "kelm_annotation/value/value_type.h"

namespace kelm_annotation::value {

// The text of a scalar node: a number as written, a string without its quotes, a boolean as
// "yes" or "no". A block fails.
std::expected<std::string, std::string> scalar(const kelm::game::eu4::script::parser::AstValue& node);

// A bare yes or no; a quoted "yes" is not one.
std::expected<bool, std::string> boolean(const kelm::game::eu4::script::parser::AstValue& node);

// The node read as `type`. `source` is the text the node's offsets point into: script blocks
// are cut out of it, and their spans carry `path`. The first failure is the result.
std::expected<AnnotationValue, std::string> parse_value(const source::RelPath& path, std::string_view source,
                                                        const kelm::game::eu4::script::parser::AstValue& node,
                                                        const ValueType& type);

}  // namespace kelm_annotation::value
