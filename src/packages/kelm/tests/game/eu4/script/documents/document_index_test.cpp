/*
 * Checks the semantic index built from documents of all four families. The documents are put
 * together by hand, with a few definitions, rows and issues each, then indexed and rendered as
 * short strings. The tests cover the order and uniqueness of the document records, the order of
 * the gathered issues, and the agreement between the builder that borrows its documents and the
 * one that takes them over.
 */
#include "kelm/game/eu4/script/documents/document_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../walker/index_render.h"

namespace kelm::game::eu4::script::documents {
namespace {

using model::semantic::DocumentFamily;
using model::semantic::DocumentRecord;
using model::semantic::parse_issue_at;

// One document of each family, in load order, with names chosen so that the component-wise
// path order differs from the load order and from plain byte order ("common/a/x.txt" sorts
// before "common/a-b.csv").
std::vector<TextDocument> mixed_documents() {
  std::vector<TextDocument> docs;
  docs.emplace_back(testing::parse_as("common/a-b.txt", "x = { y = 1 }"));
  auto broken = testing::parse_as("common/a/x.txt", "x = { y = 1 }");
  // The text itself is well formed; the added issue is what turns this document's record into a
  // failed one.
  broken.parse_issues.push_back(parse_issue_at("mod", "common/a/x.txt", 1, 1, "unrepaired problem"));
  docs.emplace_back(std::move(broken));
  LocalisationDocument loc{"mod", "localisation/x_l_english.yml", {}, {}, {}};
  loc.definitions.push_back({"key_a", "mod", loc.relative_path, 2, 2});
  // The two numbers are the line of the earlier definition, 2, and the line of the repeated one,
  // 3.
  loc.duplicates.push_back({"key_a", "mod", loc.relative_path, 2, 3});
  loc.issues.push_back(parse_issue_at("mod", loc.relative_path, 4, 1, "localisation problem"));
  docs.emplace_back(std::move(loc));
  // The CSV document gets a row but no issue, so its record stays ok.
  CsvDocument csv{"mod", "map/adjacencies.csv", {}, {}};
  csv.rows.push_back({"1", "mod", csv.relative_path, 2, 1});
  docs.emplace_back(std::move(csv));
  // Loaded last, yet its path sorts first of the five, so load order can't pass for path order.
  JsonDocument json{"mod", "common/a/data.json", {}, {}};
  json.properties.push_back({"$.a", "mod", json.relative_path, 1, 2});
  json.issues.push_back(parse_issue_at("mod", json.relative_path, 1, 9, "json problem"));
  docs.emplace_back(std::move(json));
  return docs;
}

// The family is printed as its number in the enum: 0 for script, 1 for localisation, 2 for CSV and
// 3 for JSON. Reordering the enum would change the expected strings.
std::vector<std::string> render_records(const std::vector<DocumentRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) {
    out.push_back(r.path.str() + " " + r.mod_id.str() + " " + std::to_string(static_cast<int>(r.family)) + (r.parse_ok ? " ok" : " failed"));
  }
  return out;
}

TEST(DocumentIndex, OneRecordPerDocumentInPathOrder) {
  const auto docs = mixed_documents();
  const auto index = build_semantic_index_from_documents(docs);
  // Script files are recorded by their walk and again by the gathering; one record stays.
  EXPECT_THAT(render_records(index.documents),
              ::testing::ElementsAre("common/a/data.json mod 3 failed", "common/a/x.txt mod 0 failed",
                                     "common/a-b.txt mod 0 ok", "localisation/x_l_english.yml mod 1 failed",
                                     "map/adjacencies.csv mod 2 ok"));
  // One entry was put into each of these lists, so a size of 1 shows that it arrived and was not
  // gathered twice.
  ASSERT_EQ(index.localisation_definitions.size(), 1u);
  ASSERT_EQ(index.localisation_duplicates.size(), 1u);
  ASSERT_EQ(index.csv_rows.size(), 1u);
  ASSERT_EQ(index.json_properties.size(), 1u);
  // The script file's own issue comes from its walk, ahead of the other documents' issues.
  ASSERT_EQ(index.parse_issues.size(), 3u);
  // The localisation issue precedes the JSON one, which is their load order. By path,
  // common/a/data.json would come first.
  EXPECT_EQ(index.parse_issues[0].path, "common/a/x.txt");
  EXPECT_EQ(index.parse_issues[1].message, "localisation problem");
  EXPECT_EQ(index.parse_issues[2].message, "json problem");
}

TEST(DocumentIndex, OwnedAndBorrowedDocumentsGiveTheSameIndex) {
  const auto docs = mixed_documents();
  const auto borrowed = build_semantic_index_from_documents(docs);
  EXPECT_EQ(docs.size(), 5u);  // left as they were
  // The documents are built afresh because this builder takes them over; docs stays with the
  // borrowing call.
  EXPECT_EQ(build_semantic_index_from_owned_documents(mixed_documents()), borrowed);
}

TEST(DocumentIndex, SameFileOfTwoModsKeepsBothRecordsOrderedByMod) {
  std::vector<TextDocument> docs;
  // The zzz document is loaded first but must come second, so the mod id decides between equal
  // paths. It also shows that removing repeated records has to look at the mod and not at the path
  // alone.
  auto later = testing::parse_as("common/x.txt", "a = { }");
  later.mod_id = "zzz";
  docs.emplace_back(std::move(later));
  docs.emplace_back(testing::parse_as("common/x.txt", "a = { }"));
  const auto index = build_semantic_index_from_owned_documents(std::move(docs));
  EXPECT_THAT(render_records(index.documents),
              ::testing::ElementsAre("common/x.txt mod 0 ok", "common/x.txt zzz 0 ok"));
}

}  // namespace
}  // namespace kelm::game::eu4::script::documents
