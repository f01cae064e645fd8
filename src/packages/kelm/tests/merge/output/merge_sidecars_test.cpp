/*
 * Checks the two JSON sidecars of a merge, the provenance record and the merge trace, from writer
 * to reader and back. Two builders make the same records in forward and reversed insertion order,
 * so the tests can demand identical bytes as well as an equal value after reading. The remaining
 * tests feed hand-written JSON to the trace reader, pinning the forms it accepts and the exact
 * text of its errors, and flatten a trace into edges. The expected edges repeat the data built by
 * trace(), so a change there must be carried over.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "kelm/merge/output/merge_trace_sidecar.h"
#include "kelm/merge/output/sources_artifact.h"
#include "kelm/model/merge/merge_trace.h"

namespace kelm::merge::output {
namespace {

using model::game_path::GamePathBuf;
using model::merge::MergeProvenanceArtifact;
using model::merge::MergeTrace;
using model::merge::MergeTraceDecision;
using model::merge::MergeTraceEdge;
using model::merge::MergeTraceEntry;
using model::merge::MergeTracePolicy;

// Meant for valid literals only: value() throws when the path does not parse.
GamePathBuf gp(std::string_view text) { return GamePathBuf::parse(text).value(); }

// The same records filled in two insertion orders: equal maps must write the same bytes.
MergeProvenanceArtifact provenance(bool reversed) {
  MergeProvenanceArtifact a{1, {}, {}};
  std::vector<std::string> files = {"events/b.txt", "common/ideas/Z.txt", "common/ideas/a.txt"};
  if (reversed) std::reverse(files.begin(), files.end());
  for (const auto& file : files) {
    auto& entry = a.files[gp(file)];
    // The hash depends on the path alone and not on the loop position, so both insertion orders
    // give a file the same record.
    entry.content_hash = std::string(64, file.size() % 2 ? 'a' : '0');
    // The mod list is deliberately out of alphabetical order. The round trip compares whole
    // records, so a writer or reader that sorted it would fail.
    entry.definitions["zeta"] = {"m2", "m1"};
    entry.definitions["Alpha"] = {"m1"};
  }
  // Both calls add the same two pairs, m1 with One and m2 with Two; only the order of insertion
  // changes.
  a.mod_names.emplace(reversed ? "m2" : "m1", reversed ? "Two" : "One");
  a.mod_names.emplace(reversed ? "m1" : "m2", reversed ? "One" : "Two");
  return a;
}

// Builds three entries in two files. Contributors are given as mod, precedence and DAG level, and
// Army_ideas names m2 before m1, an order that the edge test below relies on.
MergeTrace trace(bool reversed) {
  std::vector<std::tuple<std::string, std::string, MergeTraceEntry>> entries = {
      {"events/b.txt", "b.1", {{{"m1", 1, 0}}, MergeTracePolicy::CopyThrough, MergeTraceDecision::Adopted}},
      {"common/ideas/a.txt", "trade_ideas",
       {{{"m1", 1, 0}, {"m2", 2, 1}}, MergeTracePolicy::Overlay, MergeTraceDecision::Overridden}},
      {"common/ideas/a.txt", "Army_ideas",
       {{{"m2", 2, 1}, {"m1", 1, 0}}, MergeTracePolicy::BooleanOr, MergeTraceDecision::Unioned}},
  };
  if (reversed) std::reverse(entries.begin(), entries.end());
  MergeTrace t;
  // Indexing creates the file's inner map on first use, so the two common/ideas/a.txt entries end
  // up under one path whichever comes first.
  for (auto& [file, key, entry] : entries) t[gp(file)][key] = entry;
  return t;
}

// Equal input must give equal bytes whatever the insertion order, and reading the text back must
// restore the whole record.
TEST(ProvenanceSidecar, WrittenAndReadBackEqualAndByteIdenticalForEqualMaps) {
  const std::string text = provenance_sidecar_text(provenance(false)).value();
  EXPECT_EQ(text, provenance_sidecar_text(provenance(true)).value());
  EXPECT_EQ(read_merge_provenance_artifact(text).value(), provenance(false));
  // Bytewise key order: upper case before lower case.
  EXPECT_LT(text.find("\"common/ideas/Z.txt\""), text.find("\"common/ideas/a.txt\""));
  EXPECT_LT(text.find("\"Alpha\""), text.find("\"zeta\""));
  // These 18 characters are the opening brace with its line break (2) and the version line (16).
  // They fix the two-space indent and version as the first member.
  EXPECT_EQ(text.substr(0, 18), "{\n  \"version\": 1,\n");
  // The text ends at its last JSON character, without a final line break.
  EXPECT_NE(text.back(), '\n');
}

TEST(MergeTraceSidecar, WrittenAndReadBackEqualAndByteIdenticalForEqualMaps) {
  const std::string text = merge_trace_sidecar_text(trace(false)).value();
  EXPECT_EQ(text, merge_trace_sidecar_text(trace(true)).value());
  EXPECT_EQ(read_merge_trace(text).value(), trace(false));
  EXPECT_LT(text.find("\"Army_ideas\""), text.find("\"trade_ideas\""));
}

// Each error is prefixed by how deep the fault lies: file::key for a bad entry, the file alone for
// a repeated key inside it, and nothing for a repeated file.
TEST(MergeTraceSidecar, ReaderRefusesWhatTheWriterNeverProduces) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"a.txt": {"k": {"contributors": [], "policy": "merge", "decision": "adopted"}}})",
       "a.txt::k: unknown variant `merge`, expected one of `copy_through`, `overlay`, `union`, `boolean_or`, "
       "`named_container`, `conflict`"},
      {R"({"a.txt": {"k": {"contributors": [], "policy": "union"}}})", "a.txt::k: missing field `decision`"},
      {R"({"a.txt": {"k": {"contributors": [{"mod_id": "m", "precedence": -1, "dag_level": 0}],
           "policy": "union", "decision": "unioned"}}})",
       "a.txt::k: invalid type, expected u64"},
      {R"({"a.txt": {}, "a.txt": {}})", "invalid type, expected a map with unique keys"},
      {R"({"a.txt": {"k": {"contributors": [], "policy": "union", "decision": "unioned"},
                     "k": {"contributors": [], "policy": "union", "decision": "unioned"}}})",
       "a.txt: invalid type, expected a map with unique keys"},
  };
  for (const auto& c : cases) {
    const auto read = read_merge_trace(c.json);
    ASSERT_FALSE(read.has_value()) << c.json;
    EXPECT_EQ(read.error().display(), c.error);
  }
}

// What the graph command accepts when it reads a trace back, and how it refuses the rest.
TEST(MergeTraceSidecar, ReadsNamesAsStringsOrNullTaggedObjects) {
  // Doubled braces are literal braces to fmt. Policy and decision are pasted in as raw JSON, so
  // callers bring their own quotes, and extra must start with a comma because it follows the
  // decision value.
  const auto entry = [](std::string_view policy, std::string_view decision, std::string_view extra = "") {
    return fmt::format(R"({{"events/a.txt": {{"k": {{"contributors": [{{"mod_id": "m", "precedence": 2, "dag_level": 1}}],
                       "policy": {}, "decision": {}{}}}}}}})",
                       policy, decision, extra);
  };
  // Only its contributors are compared below; policy and decision come from each case.
  const MergeTraceEntry union_of_m{{{"m", 2, 1}}, MergeTracePolicy::Union, MergeTraceDecision::Unioned};
  const struct {
    std::string json;
    MergeTracePolicy policy;
    MergeTraceDecision decision;
  } accepted[] = {
      {entry(R"("union")", R"("unioned")"), MergeTracePolicy::Union, MergeTraceDecision::Unioned},
      {entry(R"({"union": null})", R"( { "conflict" :	null } )"), MergeTracePolicy::Union, MergeTraceDecision::Conflict},
      {entry(R"("named_container")", R"({"adopted":null})", R"(, "note": {"deep": [1]})"),
       MergeTracePolicy::NamedContainer, MergeTraceDecision::Adopted},
      {R"({"events/a.txt": {"k": [[["m", 2, 1]], "boolean_or", "overridden"]}})", MergeTracePolicy::BooleanOr,
       MergeTraceDecision::Overridden},
  };
  // A name may be a plain string or an object with that name as its single key and null as its
  // value. Unknown members such as note are skipped. An entry may also be an array in the order
  // contributors, policy, decision, with each contributor an array too.
  for (const auto& c : accepted) {
    const auto read = read_merge_trace(c.json);
    ASSERT_TRUE(read.has_value()) << c.json << "\n" << read.error().display();
    const auto& got = read->begin()->second.at("k");
    EXPECT_EQ(got.contributors, union_of_m.contributors) << c.json;
    EXPECT_EQ(got.policy, c.policy) << c.json;
    EXPECT_EQ(got.decision, c.decision) << c.json;
  }

  const std::string policies = "expected one of `copy_through`, `overlay`, `union`, `boolean_or`, `named_container`, `conflict`";
  const std::string decisions = "expected one of `adopted`, `overridden`, `unioned`, `conflict`";
  std::string deep = R"({"events/a.txt": {"k": {"contributors": [], "policy": "union", "decision": "unioned", "x": )";
  // Three enclosing objects plus 126 arrays make 129 levels, which is refused. The shallow
  // document at the end has 125 arrays, thus 128 levels, and is read.
  deep += std::string(126, '[') + std::string(126, ']') + "}}}";
  // Names are case-sensitive in both forms, the object form needs exactly one key with a null
  // value, and a file key must be a valid relative game path.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {entry(R"("Overlay")", R"("adopted")"), "events/a.txt::k: unknown variant `Overlay`, " + policies},
      {entry(R"({"Overlay": null})", R"("adopted")"), "events/a.txt::k: unknown variant `Overlay`, " + policies},
      {entry(R"("overlay")", R"("Adopted")"), "events/a.txt::k: unknown variant `Adopted`, " + decisions},
      {entry(R"({"overlay": 1})", R"("adopted")"), "events/a.txt::k: invalid type, expected unit"},
      {entry(R"({"overlay": null, "union": null})", R"("adopted")"),
       "events/a.txt::k: invalid type, expected a string or a map with one key"},
      {entry(R"({})", R"("adopted")"), "events/a.txt::k: invalid type, expected a string or a map with one key"},
      {entry("3", R"("adopted")"), "events/a.txt::k: invalid type, expected a string or a map with one key"},
      {R"({"events/a.txt": {"k": {"contributors": [], "policy": "union"}}})",
       "events/a.txt::k: missing field `decision`"},
      {R"({"/events/a.txt": {}})", "invalid game path `/events/a.txt`: the path is absolute or has a platform prefix"},
      {deep, "JSON nested too deeply"},
  };
  for (const auto& [json, error] : refused) {
    const auto read = read_merge_trace(json);
    ASSERT_FALSE(read.has_value()) << json;
    EXPECT_EQ(read.error().display(), error) << json;
  }
  const auto trailing = read_merge_trace(entry(R"("union")", R"("unioned")") + " x");
  ASSERT_FALSE(trailing.has_value());
  // Only the end of the message is compared, so the text before it may vary.
  EXPECT_TRUE(trailing.error().display().ends_with("expected end of input")) << trailing.error().display();
  // One level less than the refused document is still read.
  std::string shallow = R"({"events/a.txt": {"k": {"contributors": [], "policy": "union", "decision": "unioned", "x": )";
  shallow += std::string(125, '[') + std::string(125, ']') + "}}}";
  EXPECT_TRUE(read_merge_trace(shallow).has_value());
}

// Files and keys come in sorted order, but contributors keep the order of their entry, so m2
// precedes m1 under Army_ideas. Two, two and one contributors give five edges.
TEST(MergeTraceEdges, OneEdgePerContributorFileByFileKeyByKey) {
  const std::vector<MergeTraceEdge> expected = {
      {"common/ideas/a.txt::Army_ideas", "m2", MergeTracePolicy::BooleanOr, MergeTraceDecision::Unioned, 2, 1},
      {"common/ideas/a.txt::Army_ideas", "m1", MergeTracePolicy::BooleanOr, MergeTraceDecision::Unioned, 1, 0},
      {"common/ideas/a.txt::trade_ideas", "m1", MergeTracePolicy::Overlay, MergeTraceDecision::Overridden, 1, 0},
      {"common/ideas/a.txt::trade_ideas", "m2", MergeTracePolicy::Overlay, MergeTraceDecision::Overridden, 2, 1},
      {"events/b.txt::b.1", "m1", MergeTracePolicy::CopyThrough, MergeTraceDecision::Adopted, 1, 0},
  };
  EXPECT_EQ(model::merge::merge_trace_edges(trace(false)), expected);
}

}  // namespace
}  // namespace kelm::merge::output
