#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kelm/merge/analyze/analysis_guards.h"
#include "kelm/merge/analyze/digests_ahead.h"
#include "kelm/merge/analyze/merge_report_writer.h"
#include "kelm/merge/analyze/validate_output.h"
#include "merge/output/materialize/commit_fixture.h"
#include "testing/temp_dir.h"

namespace kelm::merge::analyze {
namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

model::game_path::GamePathBuf game_path(std::string_view text) { return *model::game_path::GamePathBuf::parse(text); }

TEST(WriteMergeReport, SidecarsFollowTheReport) {
  kelm::testing::TempDir tmp;
  const std::filesystem::path out = tmp / "analysis";
  tmp.write("analysis/common/x.txt", "merged = yes\n");
  tmp.write("analysis/.kelm/kelm-provenance.json", "stale");
  tmp.write("analysis/.kelm/kelm-merge-trace.json", "stale");

  model::merge::MergeReport plain;
  ASSERT_TRUE(write_merge_report(out, plain).has_value());
  EXPECT_TRUE(std::filesystem::exists(out / ".kelm" / "kelm-merge-report.json"));
  EXPECT_FALSE(std::filesystem::exists(out / ".kelm" / "kelm-provenance.json"));
  EXPECT_FALSE(std::filesystem::exists(out / ".kelm" / "kelm-merge-trace.json"));

  model::merge::MergeReport traced;
  traced.definition_provenance[game_path("common/x.txt")]["merged"] = {"mod_a"};
  traced.provenance_mod_names["mod_a"] = "Mod A";
  traced.merge_trace[game_path("common/x.txt")]["merged"] = {};
  ASSERT_TRUE(write_merge_report(out, traced).has_value());
  const std::string provenance = slurp(out / ".kelm" / "kelm-provenance.json");
  // printf 'merged = yes\n' | b3sum
  EXPECT_NE(provenance.find("b22f4075633d22d34edb1556dd5191f1a2ac7b0233126fd471674bdcfcc82183"), std::string::npos)
      << provenance;
  EXPECT_NE(provenance.find("\"Mod A\""), std::string::npos);
  EXPECT_NE(slurp(out / ".kelm" / "kelm-merge-trace.json").find("\"merged\""), std::string::npos);
  EXPECT_NE(provenance.back(), '\n');
}

TEST(WriteMergeReport, ProvenanceThroughALinkIsRefused) {
  kelm::testing::TempDir tmp;
  tmp.write("elsewhere/x.txt", "merged = yes\n");
  std::filesystem::create_directories(tmp / "analysis");
  std::filesystem::create_directory_symlink(tmp / "elsewhere", tmp / "analysis" / "common");
  model::merge::MergeReport report;
  report.definition_provenance[game_path("common/x.txt")]["merged"] = {"mod_a"};
  auto written = write_merge_report(tmp / "analysis", report);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().display(),
            "validation error in common/x.txt: provenance output contains a symlink or special file");
  // The report itself was written before the sidecar failed.
  EXPECT_TRUE(std::filesystem::exists(tmp / "analysis" / ".kelm" / "kelm-merge-report.json"));
}

TEST(GuardPriorOutput, OnlyKeptFilesAreGuarded) {
  kelm::testing::TempDir tmp;
  tmp.write("out/a.txt", "a");
  tmp.write("out/sub/b.txt", "b");
  struct Case {
    const char* name;
    std::vector<FileDecision> decisions;
    std::vector<std::string> guarded;  // empty: no guard
    bool fails;
  };
  const Case cases[] = {
      {"no decisions", {}, {}, false},
      {"other actions", {{"a.txt", "overwrite"}, {"a.txt", "keep_existing_x"}}, {}, false},
      {"capitals", {{"a.txt", "KEEP_EXISTING"}, {"sub/b.txt", "keep_existing"}}, {"a.txt", "sub/b.txt"}, false},
      {"kept file missing", {{"gone.txt", "keep_existing"}}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto guard = guard_prior_output(tmp / "out", c.decisions);
    ASSERT_EQ(guard.has_value(), !c.fails);
    if (c.fails) continue;
    if (c.guarded.empty()) {
      EXPECT_FALSE(guard->has_value());
      continue;
    }
    ASSERT_TRUE(guard->has_value());
    std::vector<std::string> paths;
    for (const auto& [path, digest] : (*guard)->digests) paths.push_back(path);
    EXPECT_EQ(paths, c.guarded);
    EXPECT_EQ((*guard)->digests.at("a.txt"), platform::hash::blake3("a"));
  }
}

TEST(FreezeArtifacts, AnUnreadableTreeIsDeleted) {
  kelm::testing::TempDir tmp;
  auto directory = AnalysisDirectory::create_in(tmp.path());
  ASSERT_TRUE(directory.has_value());
  const std::filesystem::path path = directory->path();
  std::filesystem::create_symlink("/", path / "link");
  auto frozen = freeze_artifacts(std::move(*directory));
  ASSERT_FALSE(frozen.has_value());
  EXPECT_EQ(frozen.error().display(),
            "validation error in " + (path / "link").string() + ": analyzed artifact contains a symlink or special file");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The digests taken beside the validation serve the freeze for the files unchanged since; a
// file rewritten meanwhile, with as many bytes, is read again.
TEST(FreezeArtifacts, DigestsTakenAheadServeOnlyTheFilesUnchangedSince) {
  kelm::testing::TempDir tmp;
  auto directory = AnalysisDirectory::create_in(tmp.path());
  ASSERT_TRUE(directory.has_value());
  const std::filesystem::path path = directory->path();
  const auto put = [&](const char* name, const char* text) { output::materialize::testing::write_tree(path, {{name, text}}); };
  put("a.txt", "a");
  put("sub/b.txt", "b");
  if (!output::materialize::testing::wait_until_settled(path)) GTEST_SKIP() << "this file system has no clock to read";
  DigestsAhead ahead(path);
  output::materialize::ArtifactDigests known = ahead.wait();
  ASSERT_EQ(known.size(), 2u);
  // A digest that does not fit its unchanged file shows whether it was taken instead of the file.
  known.at("a.txt").digest = platform::hash::blake3("not a");
  put("sub/b.txt", "B");

  auto frozen = freeze_artifacts(std::move(*directory), &known);
  ASSERT_TRUE(frozen.has_value());
  put("a.txt", "not a");
  const auto expected = output::materialize::fingerprint_artifacts(path);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(frozen->fingerprint.digest, expected->digest);
}

// What the fake check saw of the validation playset while it ran.
struct SeenPlayset {
  std::filesystem::path dlc_load;
  std::string dlc_text;
  std::string descriptor_text;
};

TEST(ValidateOutput, PlaysetNamesTheOutputAndIsRemoved) {
  kelm::testing::TempDir tmp;
  std::filesystem::create_directories(tmp / "out");
  std::vector<SeenPlayset> seen;
  const CheckRunner fake = [&](const kelm::input::request::InputRequest& request, check::CheckOptions options) {
    EXPECT_TRUE(options.all_channels);
    EXPECT_FALSE(options.include_game_base);
    const std::filesystem::path dlc = request.source.path();
    seen.push_back({dlc, slurp(dlc), slurp(dlc.parent_path() / "mod" / "ugc_validation_out.mod")});
    return model::analysis::CheckResult{};
  };
  ValidationRequest request;
  request.output_dir = tmp / "out";
  request.include_game_base = false;
  ASSERT_TRUE(validate_output(request, fake).has_value());
  ASSERT_TRUE(validate_output(request, fake).has_value());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].dlc_load, seen[1].dlc_load);
  const std::filesystem::path canonical_out = std::filesystem::canonical(tmp / "out");
  EXPECT_EQ(seen[0].dlc_text,
            "{\n  \"disabled_dlcs\": [],\n  \"enabled_mods\": [\n    \"mod/ugc_validation_out.mod\"\n  ]\n}");
  EXPECT_EQ(seen[0].descriptor_text, "name=\"out\"\npath=\"" + canonical_out.string() +
                                         "\"\nremote_file_id=\"validation_out\"\n");
  for (const auto& s : seen) EXPECT_FALSE(std::filesystem::exists(s.dlc_load.parent_path()));
}

TEST(ValidateOutput, AQuoteInThePathFailsBeforeAnythingIsMade) {
  kelm::testing::TempDir tmp;
  std::filesystem::create_directories(tmp / "a\"b" / "out");
  bool ran = false;
  ValidationRequest request;
  request.output_dir = tmp / "a\"b" / "out";
  auto counts = validate_output(request, [&](const auto&, auto) {
    ran = true;
    return model::analysis::CheckResult{};
  });
  ASSERT_FALSE(counts.has_value());
  EXPECT_NE(counts.error().display().find("cannot be named in a descriptor"), std::string::npos);
  EXPECT_FALSE(ran);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp / "a\"b"), {}), 1);
}

TEST(ValidateOutput, CountingRules) {
  model::analysis::CheckResult result;
  for (const char* rule : {"missing-localisation", "unresolved-call-target", "missing-effect-parameter",
                           "unresolved-flag-reference", "unresolved-modifier-reference", "stale-vanilla-fallback"}) {
    model::analysis::Finding finding;
    finding.rule_id = rule;
    result.findings.push_back(finding);
  }
  result.strict_findings.resize(2);
  result.advisory_findings.resize(1);
  result.fatal_errors = {"x"};
  result.parse_issue_records.resize(4);
  const model::merge::MergeReportValidation counts = validation_counts(result);
  EXPECT_EQ(counts, (model::merge::MergeReportValidation{1, 2, 1, 4, 4, 1}));
}

}  // namespace
}  // namespace kelm::merge::analyze
