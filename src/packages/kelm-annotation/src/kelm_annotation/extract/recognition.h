#pragma once
// How a comment is recognised as an annotation, shared by extraction and the editor.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "kelm_annotation/catalogue/catalogue.h"
#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm_annotation::extract {

// The first entry, in catalogue order, whose name begins the comment's text (after the "#" and
// leading white space) and is followed, after optional white space, by "(", or, for a primary
// annotation, by nothing. Null when the comment names none.
const catalogue::AnnotationSpec* named_annotation(std::string_view comment_text,
                                                  std::span<const catalogue::AnnotationSpec> catalogue);

// The offset of the "(" that follows the comment's annotation name after optional white space;
// none when something else follows (a lone "# test"). `comment` is a comment statement of
// `source` that names `spec`.
std::optional<std::size_t> opening_parenthesis(std::string_view source,
                                               const kelm::game::eu4::script::parser::AstStatement& comment,
                                               const catalogue::AnnotationSpec& spec);

// True when only white space stands between the start of its line and `offset` (a comment's
// "#"): the comment occupies a whole line.
bool is_whole_comment_line(std::string_view source, std::size_t offset);

}  // namespace kelm_annotation::extract
