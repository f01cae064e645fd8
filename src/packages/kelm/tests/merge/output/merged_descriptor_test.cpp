/*
 * Checks the descriptor file written for a merged mod: its text, the game version it declares, and
 * how it reaches the disk. The text and version tests call pure functions over tables of cases,
 * while the last two write into temporary directories. Together they require that a replaced
 * directory which cannot be written in a descriptor is refused before a file appears, and that a
 * successful write replaces all earlier content.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelm/merge/output/merged_descriptor.h"
#include "kelm/platform/fs/file.h"
#include "testing/temp_dir.h"

namespace kelm::merge::output {
namespace {

using error::MergeError;
using error::MergeErrorSubject;

// The whole text is compared, so an added line would fail each case. Quotes and backslashes are
// escaped in the name, while a backslash in a replaced directory is written unchanged.
TEST(MergedDescriptor, TextNamesNoPlaceOnTheUsersMachine) {
  struct Case {
    const char* label;
    std::string name;
    std::optional<std::string> supported_version;
    std::set<std::string> replaced;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no replaced directory: name and version", "My Set", "1.36.*", {},
       "name=\"My Set (Merged)\"\nsupported_version=\"1.36.*\"\n"},
      {"no known version: no version line", "My Set", std::nullopt, {}, "name=\"My Set (Merged)\"\n"},
      {"quotes and backslashes in the name", R"(A "big" \ set)", "1.36.*", {},
       "name=\"A \\\"big\\\" \\\\ set (Merged)\"\nsupported_version=\"1.36.*\"\n"},
      {"replaced directories sorted, a backslash written as it is",
       "S",
       "1.33.*",
       {"history/provinces", "common/ideas", "gfx\\odd"},
       "name=\"S (Merged)\"\nsupported_version=\"1.33.*\"\n"
       "replace_path=\"common/ideas\"\nreplace_path=\"gfx\\odd\"\nreplace_path=\"history/provinces\"\n"},
  };
  for (const auto& c : cases) {
    auto text = merged_descriptor_text(c.name, c.supported_version, c.replaced);
    ASSERT_TRUE(text.has_value()) << c.label << ": " << text.error().display();
    EXPECT_EQ(*text, c.expected) << c.label;
  }
}

// Sets just the fields the version choice is tested on. The descriptor is always present, so
// nullopt stands for a descriptor that declares no version, not for a mod without one.
input::resolve::ResolvedMod mod_declaring(std::optional<std::string> supported_version, bool enabled = true) {
  input::resolve::ResolvedMod mod;
  mod.entry.enabled = enabled;
  mod.descriptor.emplace();
  mod.descriptor->supported_version = std::move(supported_version);
  return mod;
}

// The result keeps major and minor and puts a wildcard for the patch: v1.35.4 becomes 1.35.*. The
// game's version is a fallback and no lower bound, since 1.33.* wins over a game at 1.36.2.
TEST(MergedDescriptor, SupportedVersionIsTheLowestTheModsDeclareElseTheGames) {
  struct Case {
    const char* label;
    std::vector<input::resolve::ResolvedMod> mods;
    std::optional<std::string> game_version;
    std::optional<std::string> expected;
  };
  std::vector<Case> cases;
  cases.push_back({"the lowest of two", {mod_declaring("1.37.*"), mod_declaring("1.33.*")}, "1.36.2", "1.33.*"});
  cases.push_back({"an exact patch level counts by major and minor", {mod_declaring("v1.35.4")}, "1.36.2", "1.35.*"});
  cases.push_back({"unreadable and wildcard declarations are passed over",
                   {mod_declaring("*"), mod_declaring("soon"), mod_declaring("1.34.*")}, "1.36.2", "1.34.*"});
  // The disabled mod declares the lower version, so counting it would give 1.30.* instead.
  cases.push_back({"a disabled mod does not count", {mod_declaring("1.30.*", false), mod_declaring("1.36.*")},
                   "1.36.2", "1.36.*"});
  cases.push_back({"no declaration: the game's version", {mod_declaring(std::nullopt)}, "1.36.2", "1.36.*"});
  cases.push_back({"nothing known", {mod_declaring(std::nullopt)}, std::nullopt, std::nullopt});
  for (const auto& c : cases) EXPECT_EQ(merged_supported_version(c.mods, c.game_version), c.expected) << c.label;
}

// Descriptor paths are written without escaping, so a quote would end the value early and a line
// break would start a new line. Such a directory fails the whole write with a validation error.
TEST(MergedDescriptor, RefusalsWriteNothing) {
  struct Case {
    const char* label;
    std::set<std::string> replaced;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a quote in a replaced directory", {"common/ideas", "common/\"x\""},
       "replaced directory common/\"x\" cannot be named in a descriptor: a descriptor path cannot hold a `\"`"},
      {"a line break in a replaced directory", {"common/a\nname=evil"},
       "replaced directory common/a\nname=evil cannot be named in a descriptor: "
       "a descriptor path cannot hold a line break"},
      {"a carriage return in a replaced directory", {"common/a\rb"},
       "replaced directory common/a\rb cannot be named in a descriptor: a descriptor path cannot hold a line break"},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so the check that no file exists cannot be affected by an
    // earlier case.
    const testing::TempDir staging;
    const auto file = staging / "descriptor.mod";
    auto written = write_merged_descriptor("S", "1.36.*", c.replaced, file);
    ASSERT_FALSE(written.has_value()) << c.label;
    EXPECT_EQ(written.error().kind, MergeError::Kind::Validation) << c.label;
    ASSERT_TRUE(written.error().subject.has_value()) << c.label;
    EXPECT_EQ(written.error().subject->kind, MergeErrorSubject::Kind::Game) << c.label;
    EXPECT_EQ(written.error().message, c.message) << c.label;
    EXPECT_FALSE(std::filesystem::exists(file)) << c.label;
  }
}

TEST(MergedDescriptor, WrittenReplacingAnEarlierFile) {
  const testing::TempDir staging;
  // The old file has 300 characters and the new text 73, so a write that did not truncate would
  // leave a visible tail of # signs.
  const auto file = staging.write("descriptor.mod", std::string(300, '#'));
  ASSERT_TRUE(write_merged_descriptor("S", "1.36.*", {"common/ideas"}, file).has_value());
  EXPECT_EQ(platform::fs::read_file_text(file).value(),
            "name=\"S (Merged)\"\nsupported_version=\"1.36.*\"\nreplace_path=\"common/ideas\"\n");
}

}  // namespace
}  // namespace kelm::merge::output
