/*
 * Checks how the semantic indexes of single files are joined into one, and how issues, contracts
 * and kinds are written as JSON or text. A scope id equals the scope's position in the list, so
 * joining has to shift the ids and parents of the appended part by the number of scopes already
 * there. The append tests build small indexes with known ids and then compare shifted ids, whole
 * indexes or the address of a moved text.
 */
#include "kelm/model/semantic/semantic_index.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kelm::model::semantic {
namespace {

using scope::ScopeType;

// One file's index with `count` scopes: a root and a chain of children, and one record of every
// kind that carries a scope id, each in the last scope.
SemanticIndex file_index(const std::string& path, std::size_t count) {
  SemanticIndex index;
  index.documents.push_back({"mod", path, true, DocumentFamily::Clausewitz});
  for (std::size_t i = 0; i < count; ++i) {
    ScopeNode node;
    node.id = i;
    node.kind = i == 0 ? ScopeKind::File : ScopeKind::Block;
    // Each scope hangs under the one before it, and the first has no parent, which is how a file
    // root is told apart after joining.
    if (i > 0) node.parent = i - 1;
    node.path = path;
    index.scopes.push_back(node);
  }
  // Needs a count of at least 1; with 0 the subtraction would wrap round to the largest id.
  const ScopeId last = count - 1;
  SymbolDefinition def;
  def.name = "def";
  def.scope_id = last;
  index.symbol_definitions.push_back(def);
  SymbolReference ref;
  ref.name = "ref";
  ref.scope_id = last;
  index.symbol_references.push_back(ref);
  index.alias_usages.push_back({"ROOT", "mod", path, 1, 1, last});
  // The key usage refers to the root, scope 0, so after joining its id equals the bare shift.
  index.key_usages.push_back({"key", "mod", path, 1, 1, 0, MaybeScope::unknown()});
  index.scalar_assignments.push_back({"k", "v", "mod", path, 1, 1, last});
  index.localisation_definitions.push_back({"loc", "mod", path, 1, 1});
  index.parse_issues.push_back({"mod", path, 1, 1, "problem", std::nullopt, std::nullopt});
  return index;
}

TEST(SemanticIndexAppend, RenumbersTheAppendedScopes) {
  SemanticIndex joined = file_index("a.txt", 5);
  joined.append(file_index("b.txt", 3));

  ASSERT_EQ(joined.scopes.size(), 8U);
  // The 5 scopes of a.txt keep 0 to 4, and those of b.txt move from 0, 1, 2 to 5, 6, 7.
  for (std::size_t i = 0; i < joined.scopes.size(); ++i) EXPECT_EQ(joined.scopes[i].id, i);
  EXPECT_EQ(joined.scopes[5].path, "b.txt");
  EXPECT_FALSE(joined.scopes[5].parent.has_value()) << "a file root stays without parent";
  EXPECT_EQ(joined.scopes[6].parent, std::optional<ScopeId>(5));
  EXPECT_EQ(joined.scopes[7].parent, std::optional<ScopeId>(6));
  EXPECT_EQ(joined.scopes[4].parent, std::optional<ScopeId>(3)) << "existing scopes untouched";

  // 0 + 5 for the key usage; the records checked next pointed at scope 2 of b.txt and so give 2 +
  // 5 = 7.
  EXPECT_EQ(joined.key_usages[1].scope_id, 5U);
  EXPECT_EQ(joined.symbol_definitions[1].scope_id, 7U);
  EXPECT_EQ(joined.symbol_references[1].scope_id, 7U);
  EXPECT_EQ(joined.alias_usages[1].scope_id, 7U);
  EXPECT_EQ(joined.scalar_assignments[1].scope_id, 7U);
  EXPECT_EQ(joined.symbol_definitions[0].scope_id, 4U);

  EXPECT_EQ(joined.documents.size(), 2U);
  EXPECT_EQ(joined.documents[1].path, "b.txt");
  EXPECT_EQ(joined.localisation_definitions[1].path, "b.txt");
  EXPECT_EQ(joined.parse_issues[1].path, "b.txt");
}

TEST(SemanticIndexAppend, EmptyOnEitherSide) {
  const SemanticIndex original = file_index("a.txt", 3);

  SemanticIndex with_empty = original;
  with_empty.append(SemanticIndex{});
  EXPECT_EQ(with_empty, original);

  SemanticIndex from_empty;
  // An explicit copy goes in, because append may empty its argument and original is still needed
  // for the comparison.
  from_empty.append(SemanticIndex(original));
  EXPECT_EQ(from_empty, original) << "nothing shifts when the receiving index has no scopes";
}

TEST(SemanticIndexAppend, MovesTextsInsteadOfCopyingThem) {
  SemanticIndex joined = file_index("a.txt", 1);
  SemanticIndex other = file_index("b.txt", 1);
  other.symbol_references[0].name = std::string(1000, 'x');  // past any small-string buffer
  // A moved long string hands over its heap buffer, so its address survives both the move and any
  // growth of the receiving vector. A short string lies inside the object and would change address
  // even when moved.
  const char* text = other.symbol_references[0].name.data();
  joined.append(std::move(other));
  EXPECT_EQ(joined.symbol_references[1].name.data(), text);
}

TEST(SemanticIndexAppend, AppendAllIsAppendingEachInOrder) {
  // Parts of several sizes, an empty one among them, onto an index that already has scopes.
  const auto parts = [] {
    std::vector<SemanticIndex> out;
    for (std::size_t i = 0; i < 40; ++i) {
      // Sizes run from 1 to 5 and repeat, so the shift grows unevenly; part 7 is empty and must
      // shift nothing.
      out.push_back(i == 7 ? SemanticIndex{} : file_index("f" + std::to_string(i) + ".txt", 1 + i % 5));
    }
    return out;
  };
  // Both ways of joining start from an equal index and get parts built afresh, since each consumes
  // its input.
  SemanticIndex one_by_one = file_index("start.txt", 2);
  for (auto& part : parts()) one_by_one.append(std::move(part));

  SemanticIndex all_at_once = file_index("start.txt", 2);
  auto moved = parts();
  all_at_once.append_all(moved);
  EXPECT_EQ(all_at_once, one_by_one);
  // The caller's vector ends up without elements, not merely filled with moved-from ones.
  EXPECT_TRUE(moved.empty());
}

TEST(ParseIssues, ParseOkOnlyWithoutUnrepairedIssues) {
  // This issue carries a repair and the next one an isolation; either is enough to keep the parse
  // acceptable. The third has neither.
  ParseIssue repaired{"m", "a.txt", 1, 1, "x",
                      document::SourceRepair{document::SourceRepairEdit::InsertedClosingBrace,
                                             document::SourceRepairEvidence::OnlyReading},
                      std::nullopt};
  ParseIssue isolated{"m", "a.txt", 2, 1, "y", std::nullopt, document::Isolation{"d", 3, {}, {}}};
  ParseIssue unrepaired{"m", "a.txt", 3, 1, "z", std::nullopt, std::nullopt};

  EXPECT_TRUE(parse_ok(std::vector<ParseIssue>{}));
  EXPECT_TRUE(parse_ok(std::vector<ParseIssue>{repaired, isolated}));
  // The unrepaired issue stands in the middle, so looking at just the first or the last one would
  // miss it.
  EXPECT_FALSE(parse_ok(std::vector<ParseIssue>{repaired, unrepaired, isolated}));
}

TEST(SemanticJson, ParseIssueForm) {
  ParseIssue issue{"m", "events/a.txt", 4, 2, "missing `}`",
                   document::SourceRepair{document::SourceRepairEdit::InsertedClosingBrace,
                                          document::SourceRepairEvidence::OnlyReading},
                   std::nullopt};
  // The comparison is on text, so key order counts, and the absent isolation has to appear as
  // null. ordered_json keeps insertion order, whereas plain json would sort the keys.
  EXPECT_EQ(nlohmann::ordered_json(issue).dump(),
            R"({"mod_id":"m","path":"events/a.txt","line":4,"column":2,"message":"missing `}`",)"
            R"("repair":{"edit":"inserted_closing_brace","evidence":"only_reading"},"isolation":null})");
}

TEST(SemanticJson, ParamContractCompactForm) {
  ParamContract empty;
  // Empty lists are written out as [] and not omitted.
  EXPECT_EQ(compact_json(empty),
            R"({"required_all":[],"optional":[],"one_of_groups":[],"conditional_required":[]})");

  ParamContract contract;
  contract.required_all = {"who"};
  contract.optional = {"amount", "duration"};
  contract.one_of_groups = {{"a", "b"}, {"c"}};
  // The two parts of an entry get names in the JSON: duration becomes when_present, and the list
  // becomes requires_any_of.
  contract.conditional_required = {{"duration", {"amount"}}};
  EXPECT_EQ(compact_json(contract),
            R"({"required_all":["who"],"optional":["amount","duration"],)"
            R"("one_of_groups":[["a","b"],["c"]],)"
            R"("conditional_required":[{"when_present":"duration","requires_any_of":["amount"]}]})");
}

TEST(SemanticTexts, SymbolKindsAndFamilies) {
  // Holds two spellings per kind: text is what symbol_kind_text returns, name is what the JSON
  // form uses.
  struct Case {
    SymbolKind kind;
    const char* text;
    const char* name;
  };
  const Case cases[] = {
      {SymbolKind::ScriptedEffect, "scripted_effect", "ScriptedEffect"},
      {SymbolKind::ScriptedTrigger, "scripted_trigger", "ScriptedTrigger"},
      {SymbolKind::Event, "event", "Event"},
      {SymbolKind::Decision, "decision", "Decision"},
      {SymbolKind::DiplomaticAction, "diplomatic_action", "DiplomaticAction"},
      {SymbolKind::TriggeredModifier, "triggered_modifier", "TriggeredModifier"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(symbol_kind_text(c.kind), c.text);
    EXPECT_EQ(nlohmann::ordered_json(c.kind).dump(), std::string("\"") + c.name + "\"");
  }
  EXPECT_EQ(document_family_name(DocumentFamily::Clausewitz), "Clausewitz");
  EXPECT_EQ(document_family_name(DocumentFamily::Localisation), "Localisation");
  EXPECT_EQ(document_family_name(DocumentFamily::Csv), "Csv");
  EXPECT_EQ(document_family_name(DocumentFamily::Json), "Json");
}

}  // namespace
}  // namespace kelm::model::semantic
