#pragma once
// Script written by users into annotations, and script that the compiler generates, both reach
// the game only as the emitter renders them after a fresh parse: a fragment cannot break out of
// the block it is embedded in, cannot forge protocol log lines, and every generated file has
// the emitter's layout.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_test/compile/bundle.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm_annotation/source/source_span.h"

namespace kelm_test::compile {

// The rendered statements of an effect or condition fragment, or the reason it cannot be
// embedded, blamed on `span`.
std::expected<std::string, CompileError> compile_native(std::string_view text,
                                                        const kelm_annotation::source::SourceSpan& span);

// The statements rendered at depth 0, when there is an assignment, no bare value at the top level
// and every key at every depth can be written as a bare identifier.
std::expected<std::string, std::string> native_statements(
    std::span<const kelm::game::eu4::script::parser::AstStatement> statements);

// A generated file's text parsed as "{label}.txt" and rendered again; errors read
// "invalid {label}: {problem}".
std::expected<std::string, CompileError> validate_generated(std::string_view label, std::string_view text);

}  // namespace kelm_test::compile
