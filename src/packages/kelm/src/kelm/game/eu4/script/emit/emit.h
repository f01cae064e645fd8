#pragma once
// Writes syntax-tree statements back as script text: one statement per line, blocks over several
// lines, a tab (or the caller's unit) per nesting level, every statement ending in "\n".
//
// Writing never fails: every statement list can be written, so the results are plain text.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::script::emit {

std::string emit_statements(const std::vector<parser::AstStatement>& statements);
std::string emit_statements_with_indent(const std::vector<parser::AstStatement>& statements, std::string_view indent);
// The same text as `emit_statements`, for callers that only want text.
std::string emit_native_statements(const std::vector<parser::AstStatement>& statements);

void write_statements(std::span<const parser::AstStatement> statements, std::size_t depth, std::string& out,
                      std::string_view indent);
void write_value(const parser::AstValue& value, std::size_t depth, std::string& out, std::string_view indent);

// Whether a key must be written between quotes to read back as the same key.
bool key_needs_quotes(std::string_view key);

}  // namespace kelm::game::eu4::script::emit
