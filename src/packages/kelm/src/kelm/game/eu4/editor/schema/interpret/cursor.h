#pragma once
// Where a cursor stands in a document's statements: the key under it and the key path of the
// block around it. Positions are in bytes, as the parser counts them; the callers convert
// protocol positions first.

#include "kelm/game/eu4/script/parser/ast.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::editor::schema::interpret {

struct KeyAtOffset {
  std::vector<std::string> key_path;  // the keys of the blocks around the key
  std::string key;
  script::parser::SpanRange range;  // the key's span
};

std::optional<KeyAtOffset> key_at_offset(std::span<const script::parser::AstStatement> statements,
                                         std::size_t offset, std::vector<std::string> key_path = {});

// The first statement whose span holds the position (`line` and `byte_column` from 0) or the offset.
std::optional<std::size_t> statement_at_position(std::span<const script::parser::AstStatement> statements,
                                                 std::size_t line, std::size_t byte_column);
std::optional<std::size_t> statement_at_offset(std::span<const script::parser::AstStatement> statements,
                                               std::size_t offset);

// `line` and `byte_column` count from 0.
std::vector<std::string> key_path_at_position(std::span<const script::parser::AstStatement> statements,
                                              std::size_t line, std::size_t byte_column,
                                              std::vector<std::string> key_path = {});

// The key being assigned on a line being typed: "owner = " gives "owner"; none after a brace
// that follows the last "=" ("owner = { "), where a key of the block is typed.
std::optional<std::string> key_before_equals(std::string_view line);

}  // namespace kelm::game::eu4::editor::schema::interpret
