/*
 * Pins the JSON text of a release manifest and the rules for reading one. A manifest is written
 * and compared character by character, then parsed back to an equal value; a table of small
 * documents follows, pairing each text with its exact error or with an empty string when it must
 * be accepted. Unknown fields are accepted at both levels, and a missing snapshot_format_version
 * reads as empty.
 */
#include "kelm/game/eu4/base/snapshot/release_manifest.h"

#include <gtest/gtest.h>

namespace kelm::game::eu4::base::snapshot {
namespace {

TEST(ReleaseManifest, WrittenLayoutIsExactAndReadsBack) {
  const ReleaseDataManifest manifest{"0.0.21", "v0.0.2", {{"eu4", "1.37.5", "r", "a.bin", "ab"}}};
  const std::string text = serialize_release_manifest(manifest).value();
  EXPECT_EQ(text,
            "{\n"
            "  \"snapshot_format_version\": \"0.0.21\",\n"
            "  \"cli_tag\": \"v0.0.2\",\n"
            "  \"assets\": [\n"
            "    {\n"
            "      \"game\": \"eu4\",\n"
            "      \"game_version\": \"1.37.5\",\n"
            "      \"analysis_rules_version\": \"r\",\n"
            "      \"asset_name\": \"a.bin\",\n"
            "      \"sha256\": \"ab\"\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(parse_release_manifest(text).value(), manifest);
}

TEST(ReleaseManifest, ReadingRules) {
  // Left without its closing brace so that a case can append sha256, further fields or nothing
  // before closing the object.
  const std::string asset = R"({"game": "eu4", "game_version": "1", "analysis_rules_version": "r", "asset_name": "a")";
  struct Case {
    std::string text;
    std::string error;
  };
  // Missing fields are reported one column past the closing brace: the 14 characters of the third
  // text give column 15. Wrong types and repeated keys are reported where the offending value or
  // key starts, as with the second cli_tag at column 18.
  const Case cases[] = {
      {R"({"cli_tag": "v", "assets": [], "x": 1})", ""},
      {"{\"cli_tag\": \"v\", \"assets\": [" + asset + R"(, "sha256": "s", "extra": {}}]})", ""},
      {R"({"assets": []})", "missing field `cli_tag` at line 1 column 15"},
      {R"({"cli_tag": "v"})", "missing field `assets` at line 1 column 17"},
      {"{\"cli_tag\": \"v\", \"assets\": [" + asset + "}]}", "missing field `sha256` at line 1 column 115"},
      {R"({"cli_tag": "v", "cli_tag": "w", "assets": []})", "duplicate field `cli_tag` at line 1 column 18"},
      {R"({"cli_tag": "v", "assets": {}})", "invalid type: expected a sequence at line 1 column 28"},
      {R"({"cli_tag": "v", "assets": [1]})", "invalid type: number, expected struct ReleaseDataAsset at line 1 column 29"},
      {R"({"cli_tag": 2, "assets": []})", "invalid type: number, expected a string at line 1 column 13"},
  };
  for (const Case& c : cases) {
    auto read = parse_release_manifest(c.text);
    // GoogleTest evaluates the streamed text only when the check fails, so error() is not called
    // on a successful read.
    if (c.error.empty()) EXPECT_TRUE(read.has_value()) << c.text << "\n" << read.error();
    else EXPECT_EQ(read.has_value() ? std::string("read") : read.error(), c.error) << c.text;
  }
  // Two assets that differ only in digest are both kept, in their written order.
  auto two = parse_release_manifest("{\"cli_tag\": \"v\", \"assets\": [" + asset + R"(, "sha256": "1"}, )" + asset +
                                    R"(, "sha256": "2"}]})");
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->snapshot_format_version, "");
  ASSERT_EQ(two->assets.size(), 2u);
  EXPECT_EQ(two->assets[1].sha256, "2");
}

}  // namespace
}  // namespace kelm::game::eu4::base::snapshot
