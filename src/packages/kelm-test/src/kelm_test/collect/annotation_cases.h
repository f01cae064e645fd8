#pragma once
// Test cases declared by `#test` annotations in the comments of an ordinary event file.

#include <span>

#include "kelm_test/collect/collection.h"
#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm_test::collect {

// Appends the file's annotation diagnostics, every `country_event` it defines and the cases of
// its `#test` annotations. `statements` are the parsed top level of exactly `source.text`.
void collect_annotation_cases(const TestSource& source,
                              std::span<const kelm::game::eu4::script::parser::AstStatement> statements,
                              Collection& collection);

}  // namespace kelm_test::collect
