/*
 * Checks the module report as a file and the edges that a merge trace adds to it. The file is
 * compared character by character with a full sample, which fixes key order, indentation and
 * number format. Failures come back as error values that name the path. The trace test feeds
 * sources in a mixed order and expects a flat, sorted list with one edge per source.
 */
#include "kelm/graph/modules/report/module_report.h"

#include <gtest/gtest.h>

#include "kelm/platform/fs/file.h"
#include "testing/temp_dir.h"

namespace kelm::graph::modules::report {
namespace {

using model::merge::MergeTraceDecision;
using model::merge::MergeTraceEdge;
using model::merge::MergeTracePolicy;

ModuleReport small_report() {
  ModuleReport report;
  report.module_count = 2;
  report.node_count = 3;
  // Written with events first on purpose: the file has "common/ideas" first, because the names
  // inside these maps come out sorted, unlike the fixed keys of a record.
  report.module_sizes = {{"events", 2}, {"common/ideas", 1}};
  report.mods = {{"m1", 2, {{"events", 1}, {"common/ideas", 1}}, 0.5}, {"m2", 1, {{"events", 1}}, 1.0}};
  report.collision_hotspots = {{"events", 1, {"m1", "m2"}}};
  report.merge_trace_edges = {
      {"events/a.txt::a.1", "m1", MergeTracePolicy::Overlay, MergeTraceDecision::Overridden, 1, 0}};
  return report;
}

TEST(ModuleReportFile, KeysInRecordOrderSharesInShortestFormNoFinalLineFeed) {
  // The raw string opens directly before the first brace and closes directly after the last one,
  // so any line feed at the end of the file would fail the comparison. The share 1.0 must keep its
  // decimal and not shrink to 1.
  const std::string expected = R"({
  "module_count": 2,
  "node_count": 3,
  "module_sizes": {
    "common/ideas": 1,
    "events": 2
  },
  "mods": [
    {
      "mod_id": "m1",
      "touched_nodes": 2,
      "nodes_per_module": {
        "common/ideas": 1,
        "events": 1
      },
      "top_module_share": 0.5
    },
    {
      "mod_id": "m2",
      "touched_nodes": 1,
      "nodes_per_module": {
        "events": 1
      },
      "top_module_share": 1.0
    }
  ],
  "collision_hotspots": [
    {
      "module": "events",
      "collision_nodes": 1,
      "mods_involved": [
        "m1",
        "m2"
      ]
    }
  ],
  "merge_trace_edges": [
    {
      "merged_definition": "events/a.txt::a.1",
      "source_mod": "m1",
      "policy": "overlay",
      "decision": "overridden",
      "precedence": 1,
      "dag_level": 0
    }
  ]
})";
  testing::TempDir dir;
  const auto path = dir.path() / "module-report.json";
  ASSERT_TRUE(write_module_report(path, small_report()).has_value());
  EXPECT_EQ(platform::fs::read_file_text(path).value(), expected);
  // Written over, not appended to.
  ASSERT_TRUE(write_module_report(path, ModuleReport{}).has_value());
  EXPECT_EQ(platform::fs::read_file_text(path).value().substr(0, 20), "{\n  \"module_count\": ");
}

TEST(ModuleReportFile, FailuresNameThePathAndWriteNothingForBadText) {
  testing::TempDir dir;
  ModuleReport bad = small_report();
  // The byte 0xFF occurs nowhere in valid UTF-8, so this text cannot be written as JSON. The call
  // has to report that and leave no file behind, not even an empty one.
  bad.mods[0].mod_id = "m\xff";
  const auto path = dir.path() / "module-report.json";
  const auto written = write_module_report(path, bad);
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("cannot write " + path.string() + ": ")) << written.error();
  EXPECT_NE(written.error().find("UTF-8"), std::string::npos) << written.error();
  EXPECT_FALSE(std::filesystem::exists(path));

  // The parent directories do not exist, and the writer does not create them but returns an error.
  const auto missing = write_module_report(dir.path() / "no/such/dir/r.json", small_report());
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("no/such/dir/r.json"), std::string::npos) << missing.error();
}

TEST(MergeTraceEdgesFromTrace, SortedByDefinitionModPrecedenceAndLevel) {
  using model::merge::MergeTraceEntry;
  model::merge::MergeTrace trace;
  // An invalid path makes value() throw, which ends the test instead of letting it go on with a
  // wrong key.
  auto path = [](const char* text) { return model::game_path::GamePathBuf::parse(text).value(); };
  trace[path("events/b.txt")]["b.1"] =
      MergeTraceEntry{{{"zz", 1, 0}, {"aa", 2, 1}}, MergeTracePolicy::Union, MergeTraceDecision::Unioned};
  // Three sources share the mod m1, so the later sort keys matter: precedence 1 comes first
  // despite its level 9, and the two with precedence 3 are then ordered by level, 1 before 2.
  trace[path("common/scripted_effects/x.txt")]["fx"] = MergeTraceEntry{
      {{"m2", 5, 0}, {"m1", 3, 2}, {"m1", 3, 1}, {"m1", 1, 9}}, MergeTracePolicy::Overlay,
      MergeTraceDecision::Overridden};
  const auto edges = merge_trace_edges_from_trace(trace);
  const auto overlay = [](const char* mod, std::uint64_t precedence, std::uint64_t level) {
    return MergeTraceEdge{"common/scripted_effects/x.txt::fx", mod, MergeTracePolicy::Overlay,
                          MergeTraceDecision::Overridden, precedence, level};
  };
  // Both sources of b.1 have a level one below their precedence, 2 and 1 for aa, 1 and 0 for zz,
  // so the level is derived here. A new source with another distance needs its own argument.
  const auto unioned = [](const char* mod, std::uint64_t precedence) {
    return MergeTraceEdge{"events/b.txt::b.1", mod, MergeTracePolicy::Union, MergeTraceDecision::Unioned, precedence,
                          precedence - 1};
  };
  // The definition, path and name joined by "::", sorts first, so the common file precedes the
  // events file. Policy and decision belong to the whole entry and are repeated on each of its
  // edges.
  EXPECT_EQ(edges, (std::vector<MergeTraceEdge>{overlay("m1", 1, 9), overlay("m1", 3, 1), overlay("m1", 3, 2),
                                                overlay("m2", 5, 0), unioned("aa", 2), unioned("zz", 1)}));
  EXPECT_TRUE(merge_trace_edges_from_trace({}).empty());
}

}  // namespace
}  // namespace kelm::graph::modules::report
