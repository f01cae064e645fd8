// `--api`: which annotations a name selects, and their JSON and text descriptions.
#include "kelm_cli/cli/handler/testing/annotation_api.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "kelm_cli/cli/handler/testing/json_output.h"
#include "kelm_test/model/json_text.h"
#include "test_documents_fixture.h"

namespace kelm_cli::cli::handler::testing {
namespace {

using kelm_annotation::catalogue::ANNOTATIONS;

// Checks the two steps behind `--api`: select_annotation_specs narrows the catalogue by a name,
// and annotation_document or print_api_text describes what is left. The JSON side is compared with
// a stored document and with spot checks of parameter types, the text side with complete expected
// output. This helper reduces specs to their names in order, so the selection test checks order as
// well as membership.
std::vector<std::string> names(const std::vector<AnnotationSpec>& specs) {
  std::vector<std::string> out;
  for (const AnnotationSpec& spec : specs) out.emplace_back(spec.name);
  return out;
}

TEST(AnnotationApi, SelectsByAnnotationOrParameterName) {
  struct Row {
    const char* name;
    std::vector<std::string> kept;
  };
  // The empty name keeps the whole catalogue, and its order gives the positions used in
  // ValueTypesPrintSorted: test is 0 and parametrize is 5. A name matches an annotation or one of
  // its parameters, so "tag" keeps the two annotations that take a tag. "Tag" keeps none because
  // case counts.
  for (const Row& row : {Row{"", {"test", "skip", "ignore", "xfail", "mark", "parametrize"}},
                         Row{"mark", {"mark"}},
                         Row{"tag", {"test", "parametrize"}},
                         Row{"reason", {"skip", "ignore", "xfail"}},
                         Row{"Tag", {}},
                         Row{"nothing", {}}}) {
    EXPECT_EQ(names(select_annotation_specs(ANNOTATIONS, row.name)), row.kept) << row.name;
  }
}

TEST(AnnotationApi, MarkMatchesTheWrittenOutDocument) {
  std::ostringstream out;
  ASSERT_TRUE(print_json(annotation_document(select_annotation_specs(ANNOTATIONS, "mark")), out).has_value());
  EXPECT_EQ(out.str(), fixture::document("api_mark.json"));
}

TEST(AnnotationApi, ValueTypesPrintSorted) {
  const nlohmann::json doc = annotation_document(ANNOTATIONS);
  // Finds a parameter by name within the annotation at the given position. An unknown name yields
  // "missing", so a renamed parameter shows up as a readable mismatch.
  const auto type_of = [&](std::size_t annotation, std::string_view param) {
    for (const nlohmann::json& p : doc["annotations"][annotation]["params"])
      if (p["name"] == param) return kelm_test::model::pretty_json(p["value_type"]);
    return std::string("missing");
  };
  // nlohmann::json stores object members sorted by key, so max and min come before type.
  EXPECT_EQ(type_of(0, "advance_days"), "{\n  \"max\": 36500,\n  \"min\": 0,\n  \"type\": \"integer\"\n}");
  EXPECT_EQ(type_of(5, "tag"), "{\n  \"element\": {\n    \"type\": \"tag\"\n  },\n  \"type\": \"list\"\n}");
  // Sorting applies to object keys and not to array elements: "on" stays ahead of "off".
  EXPECT_EQ(type_of(0, "ai"), "{\n  \"options\": [\n    \"on\",\n    \"off\"\n  ],\n  \"type\": \"choice\"\n}");
}

TEST(AnnotationApi, TextForAParameterNameShowsOnlyThatParameter) {
  std::ostringstream out;
  // The name is passed twice, for two separate filters: the first call picks the annotations, the
  // second argument picks the parameters shown in each. #test also has advance_days and ai, yet
  // only tag is printed.
  print_api_text(select_annotation_specs(ANNOTATIONS, "tag"), "tag", out);
  EXPECT_EQ(out.str(),
            "#test(...)\n"
            "  #test(...) attaches to the next top-level country_event, which must declare hidden=yes and "
            "is_triggered_only=yes. Every annotation line must remain an EU4 comment. #skip, #ignore, #xfail and #mark "
            "apply to the next #test. AI is off unless ai=on is given. Without expect, a smoke test verifies "
            "invocation completion only, not event behavior.\n"
            "\n"
            "  tag (country tag): Initial country scope; three uppercase ASCII letters/digits, starting with a letter. "
            "Required unless #parametrize provides tag.\n"
            "    tag = SWE\n"
            "\n"
            "#parametrize(...)\n"
            "  Expands the next #test into one case per combination of the listed start dimensions (their Cartesian "
            "product). A dimension listed here must not also be given in #test. Each instance is addressed and "
            "selected as name[tag=DAN,time=1500.1.1].\n"
            "\n"
            "  tag ({ country tag ... }): Start countries to expand over; one case per tag.\n"
            "    tag = { SWE DAN NOR }\n"
            "\n");
}

TEST(AnnotationApi, TextOfAnAnnotationShowsEveryParameterAndThePositional) {
  std::ostringstream out;
  // Here the name is that of the annotation itself, so the parameter filter does not apply and
  // both reason and strict are shown.
  print_api_text(select_annotation_specs(ANNOTATIONS, "xfail"), "xfail", out);
  EXPECT_EQ(out.str(),
            "#xfail(...)\n"
            "  The next #test's expectation is known to fail. Only assertion failures are absorbed; crashes and "
            "incomplete runs still fail.\n"
            "\n"
            "  reason (string): Why, shown in reports.\n"
            "    reason = \"needs a war fixture\"\n"
            "  strict (yes | no): yes turns an unexpected pass into a failure.\n"
            "    strict = yes\n"
            "\n");
  std::ostringstream mark;
  // Labels are positional, so their line has neither a type in brackets nor a "name = value"
  // example below it.
  print_api_text(select_annotation_specs(ANNOTATIONS, "mark"), "mark", mark);
  EXPECT_EQ(mark.str(),
            "#mark(...)\n"
            "  Labels the next #test for selection with -m.\n"
            "\n"
            "  labels: #mark(war, slow)\n"
            "\n");
}

}  // namespace
}  // namespace kelm_cli::cli::handler::testing
