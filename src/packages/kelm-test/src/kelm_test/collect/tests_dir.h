#pragma once
// The `test = { ... }` and `fixture = { ... }` blocks of a file in a mod's tests directory.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kelm_test/collect/collection.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm_test/model/test_case.h"
#include "kelm_annotation/value/annotation_value.h"

namespace kelm_test::collect {

// Appends the cases and fixtures of the file's blocks, and one diagnostic per block that fails
// (such a block contributes nothing). `statements` are the parsed top level of `source.text`.
void collect_tests_dir(const TestSource& source,
                       std::span<const kelm::game::eu4::script::parser::AstStatement> statements,
                       Collection& collection);

// The value of one of the ten keys a `#test` annotation takes, parsed by that key's type.
std::expected<kelm_annotation::value::AnnotationValue, std::string> parse_test_value(
    const TestSource& source, std::string_view key, const kelm::game::eu4::script::parser::AstValue& node);

// The step an effect, fire, advance_days or expect entry declares; none for any other key.
std::expected<std::optional<model::Step>, std::string> parse_step(
    const TestSource& source, std::string_view key, const kelm::game::eu4::script::parser::AstValue& node);

// A skip, ignore or plain xfail value: yes, or a reason.
std::expected<model::ReasonMark, std::string> parse_mark_flag(const kelm::game::eu4::script::parser::AstValue& node);

}  // namespace kelm_test::collect
