/*
 * Pins the names and descriptions of source repair edits and their evidence, and the JSON forms of
 * repairs and isolations. Each enum value has a short name, which goes into the JSON, and a phrase
 * for people, which description() joins into one sentence. Changing a name therefore changes the
 * written JSON, while changing a phrase only alters the readable text.
 */
#include "kelm/model/document/source_repair_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kelm/model/document/document_json.h"

namespace kelm::model::document {
namespace {

TEST(SourceRepairText, EditTables) {
  struct Case {
    SourceRepairEdit edit;
    const char* name;
    const char* description;
  };
  // Each row ties one edit to both of its texts, so a swapped pair fails even when both strings
  // exist.
  const Case cases[] = {
      {SourceRepairEdit::RemovedClosingBrace, "removed_closing_brace", "left out an unmatched `}`"},
      {SourceRepairEdit::RemovedOpeningBrace, "removed_opening_brace", "left out an unclosed `{`"},
      {SourceRepairEdit::InsertedClosingBrace, "inserted_closing_brace", "added a missing `}`"},
      {SourceRepairEdit::InsertedOpeningBrace, "inserted_opening_brace", "added a missing `{`"},
      {SourceRepairEdit::ClosedStringAtLineEnd, "closed_string_at_line_end",
       "ended an unterminated string at the end of its line"},
      {SourceRepairEdit::RemovedEmptyAssignment, "removed_empty_assignment",
       "left out an assignment with no value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit_name(c.edit), c.name);
    EXPECT_EQ(edit_description(c.edit), c.description);
  }
}

TEST(SourceRepairText, EvidenceTables) {
  struct Case {
    SourceRepairEvidence evidence;
    const char* name;
    const char* description;
  };
  // Evidence phrases must read well inside brackets after an edit phrase, since description() puts
  // them there.
  const Case cases[] = {
      {SourceRepairEvidence::OnlyReading, "only_reading", "every one-token repair reads the same"},
      {SourceRepairEvidence::NothingLost, "nothing_lost", "it held nothing"},
      {SourceRepairEvidence::OnlySchemaValid, "only_schema_valid",
       "the only one-token repair the schema accepts"},
      {SourceRepairEvidence::SmallestChange, "smallest_change",
       "the one-token repair that moves the fewest statements"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evidence_name(c.evidence), c.name);
    EXPECT_EQ(evidence_description(c.evidence), c.description);
  }
}

TEST(SourceRepairText, Description) {
  // The edit phrase comes first and the evidence follows in brackets.
  EXPECT_EQ(description({SourceRepairEdit::RemovedEmptyAssignment, SourceRepairEvidence::NothingLost}),
            "left out an assignment with no value (it held nothing)");
  EXPECT_EQ(description({SourceRepairEdit::InsertedClosingBrace, SourceRepairEvidence::OnlySchemaValid}),
            "added a missing `}` (the only one-token repair the schema accepts)");
}

TEST(DocumentJson, RepairAndIsolationForms) {
  // A repair is written as its two names only; the descriptions stay out of the JSON.
  const SourceRepair repair{SourceRepairEdit::ClosedStringAtLineEnd, SourceRepairEvidence::SmallestChange};
  EXPECT_EQ(nlohmann::ordered_json(repair).dump(),
            R"({"edit":"closed_string_at_line_end","evidence":"smallest_change"})");

  Isolation whole;
  whole.definition = "my_event.1";
  whole.end_line = 40;
  whole.proposals = {{SourceRepairEdit::InsertedClosingBrace, 12, 3, 200},
                     {SourceRepairEdit::RemovedOpeningBrace, 4, 1, 50}};
  // With dropped unset, its key is left out altogether instead of being written as null.
  EXPECT_EQ(nlohmann::ordered_json(whole).dump(),
            R"({"definition":"my_event.1","end_line":40,"proposals":[)"
            R"({"edit":"inserted_closing_brace","line":12,"column":3,"offset":200},)"
            R"({"edit":"removed_opening_brace","line":4,"column":1,"offset":50}]})");

  Isolation part;
  part.definition = "x";
  part.end_line = 9;
  // Once a range is set, dropped appears as an object with first and last. Empty proposals are
  // still written, as [], unlike an unset dropped.
  part.dropped = LineRange{5, 7};
  EXPECT_EQ(nlohmann::ordered_json(part).dump(),
            R"({"definition":"x","end_line":9,"proposals":[],"dropped":{"first":5,"last":7}})");
}

}  // namespace
}  // namespace kelm::model::document
