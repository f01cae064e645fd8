/*
 * Checks how a fragment of native script is laid out as text or refused with a message. A table of
 * rows runs through one parameterized test, which compiles each text at a fixed span and compares
 * either the rendered script or the error. A second test covers validation of generated text,
 * where the caller's label goes into the message and the error has no span.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "kelm_test/compile/native_script.h"
#include "compile_testing.h"

namespace kelm_test::compile::testing {
namespace {

struct NativeRow {
  // Becomes the last part of the test's name, so gtest needs it unique in the table and made of
  // letters, digits and underscores.
  std::string name;
  std::string text;
  std::string rendered;                // when accepted
  std::optional<std::string> error;    // the whole message, or its beginning for parse problems
  // Looked at only when error is set; the text after the prefix is then left unchecked.
  bool error_is_prefix = false;
};

// Found by gtest through the row's namespace, so a failing row is reported by name and not as raw
// bytes.
void PrintTo(const NativeRow& row, std::ostream* os) { *os << row.name; }

class CompileNative : public ::testing::TestWithParam<NativeRow> {};

TEST_P(CompileNative, RendersOrRefusesAtTheFragmentSpan) {
  const NativeRow& row = GetParam();
  const auto native = compile_native(row.text, span_at(4));
  if (!row.error) {
    ASSERT_TRUE(native.has_value()) << native.error().display();
    EXPECT_EQ(*native, row.rendered);
    return;
  }
  ASSERT_FALSE(native.has_value()) << *native;
  // A refusal must point at the span handed in above, not at a position inside the text.
  EXPECT_EQ(native.error().span, span_at(4));
  if (row.error_is_prefix)
    EXPECT_TRUE(native.error().message.starts_with(*row.error)) << native.error().message;
  else
    EXPECT_EQ(native.error().message, *row.error);
}

// Refused rows leave rendered empty, as it is never compared for them. In closes_wrapper_early the
// braces balance in number, one of each, but the closing one comes first and would end the block
// around the script.
INSTANTIATE_TEST_SUITE_P(
    Fragments, CompileNative,
    ::testing::Values(
        NativeRow{"nested", "if = { limit = { tag = SWE } add_prestige = 1 }",
                  "if = {\n\tlimit = {\n\t\ttag = SWE\n\t}\n\tadd_prestige = 1\n}\n", std::nullopt},
        NativeRow{"reserved_in_comment", "add_prestige = 1 # KELM_TEST_ fake", "",
                  "script uses reserved test protocol markers"},
        NativeRow{"only_comments", "# nothing\n# at all", "", "script must contain native assignments"},
        NativeRow{"bare_value_at_top", "add_prestige = 1\nstray", "", "script must contain native assignments"},
        NativeRow{"bare_value_in_block", "x = { a b }", "x = {\n\ta\n\tb\n}\n", std::nullopt},
        NativeRow{"closes_wrapper_early", "a = 1 }\nb = {", "", "script escapes its native block"},
        NativeRow{"unclosed_block", "a = {", "", "invalid script: ", true},
        NativeRow{"quoted_key_with_blank", "\"my key\" = 1", "", "assignment key cannot be emitted as a native identifier"},
        NativeRow{"bad_key_in_nested_block", "a = { \"x,y\" = 1 }", "",
                  "assignment key cannot be emitted as a native identifier"},
        NativeRow{"no_break_space_in_key", "a = { \"x\xC2\xA0y\" = 1 }", "",
                  "assignment key cannot be emitted as a native identifier"}),
    [](const auto& info) { return info.param.name; });

TEST(ValidateGenerated, LabelsTheFirstProblem) {
  EXPECT_EQ(validate_generated("generated start effects", "SWE = { country_event = { id = x.1 } }").value(),
            "SWE = {\n\tcountry_event = {\n\t\tid = x.1\n\t}\n}\n");
  // One good assignment does not save the text: the bare word on the second line is enough to
  // refuse it.
  const auto bare = validate_generated("generated test events", "namespace = x\nstray\n");
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(bare.error(),
            (CompileError{"invalid generated test events: script must contain native assignments", std::nullopt}));
  const auto broken = validate_generated("generated test events", "a = {");
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().message.starts_with("invalid generated test events: ")) << broken.error().message;
  EXPECT_EQ(broken.error().span, std::nullopt);
}

}  // namespace
}  // namespace kelm_test::compile::testing
