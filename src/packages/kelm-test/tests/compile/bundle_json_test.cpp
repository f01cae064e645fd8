/*
 * Pins down the JSON text that bundle_file_text writes for a bundle and a mod root path. The first
 * two tests build their bundles by hand, so a change in the compiler can't disturb them; they
 * depend on the writer alone. The last test goes through compile instead and checks that equal
 * inputs give equal bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "kelm_test/compile/bundle_json.h"
#include "kelm_test/compile/compile.h"
#include "compile_testing.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

namespace kelm_test::compile::testing {
namespace {

SourceSpan span_in(const char* path, std::uint64_t line) {
  return SourceSpan{*RelPath::make(path), {line * 100, line, 3}, {line * 100 + 10, line, 13}};
}

LaunchSpec launch() {
  return LaunchSpec{.args = {"-start_tag=SWE", "-auto_run=commands.txt"},
                    .ai = model::AiMode::off,
                    .player = *kelm_annotation::value::Tag::parse("SWE"),
                    .start_date = kStart,
                    .end_date = GameDate{1500, 1, 1}};
}

// Everything but the checks is fixed, so two results differ only in their markers. The quotes,
// backslashes and newlines in the file texts make the writer's escaping part of what is compared.
Bundle with_checks(std::vector<BundleMarker> checks) {
  return Bundle{.run_id = "run1",
                .mod_name = "My Mod",
                .session = 0,
                .cases = {0},
                .marker_prefix = "KELM run1 0 ab",
                .namespace_ = "kelm_t",
                .test_mod_name = "Kelm test ab",
                .files = {{"test_mod/events/kelm.txt", "namespace = kelm_t\nlog = \"KELM \\\\ 1\"\n"},
                          {"commands.txt", "event kelm_t.1\n"}},
                .launch = launch(),
                .checks = std::move(checks),
                .windows = {CaseWindow{0, kStart, GameDate{1500, 1, 1}}},
                .requires_ = SessionRequirements{.start_date = kStart, .ai_off = true, .shared_session = false}};
}

// One case with a fixture check and an expect check; small enough to write out by hand.
Bundle one_case_bundle() {
  return with_checks({
      BundleMarker{0, CheckKind{CheckKind::Fixture{*model::FixtureName::make("at_war"), 0}}, kStart,
                   span_in("tests/fixtures.txt", 5)},
      BundleMarker{0, CheckKind{CheckKind::Expect{2, 1}}, GameDate{1500, 1, 1}, span_in("events/a.txt", 7)},
  });
}

TEST(BundleFile, MatchesTheWrittenOutDocument) {
  // The comparison covers the whole text, so a change to key order, indentation or escaping also
  // needs the stored document updated.
  const std::string expected = kelm::testing::slurp(kelm::testing::fixtures_dir() / "documents" / "bundle_one_case.json");
  EXPECT_EQ(bundle_file_text(one_case_bundle(), "/mods/my mod"), expected);
}

TEST(BundleFile, CheckKindsPutTheTagFirstAndTheirIndexesSorted) {
  const auto text = [](CheckKind kind) {
    const std::string file =
        bundle_file_text(with_checks({BundleMarker{0, std::move(kind), kStart, span_in("events/a.txt", 1)}}), "/m");
    // Cuts from the kind key up to, but not including, the first closing brace. That works because
    // the kinds tried here hold no nested object, and the six trailing spaces in the expected text
    // are the indentation of that brace.
    const std::size_t begin = file.find("\"kind\": {");
    return file.substr(begin, file.find('}', begin) - begin);
  };
  EXPECT_EQ(text(CheckKind{CheckKind::Scope{}}), "\"kind\": {\n        \"check\": \"scope\"\n      ");
  EXPECT_EQ(text(CheckKind{CheckKind::Invoked{3}}),
            "\"kind\": {\n        \"check\": \"invoked\",\n        \"step\": 3\n      ");
}

TEST(BundleFile, SamePlanSessionRunAndRootGiveTheSameBytes) {
  const plan::Plan plan = one_session({CaseSpec{.steps = {effect("add_prestige = 1", 10),
                                                          expect({clause("prestige = 1", 11)}, 11)}},
                                       CaseSpec{.steps = {advance(2)}}});
  const auto first = compile(plan, 0, context());
  const auto second = compile(plan, 0, context());
  ASSERT_TRUE(first.has_value() && second.has_value());
  const std::string text = bundle_file_text(*first, "/mods/m");
  EXPECT_EQ(text, bundle_file_text(*second, "/mods/m"));
  // The text ends at the closing brace, with no newline after it.
  EXPECT_EQ(text.back(), '}');
  // The root path is part of the output, so the same bundle under another root gives other text.
  EXPECT_NE(bundle_file_text(*first, "/mods/other"), text);
}

}  // namespace
}  // namespace kelm_test::compile::testing
