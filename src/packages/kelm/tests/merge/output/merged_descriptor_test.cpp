#include <gtest/gtest.h>

#include <filesystem>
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

TEST(MergedDescriptor, Text) {
  struct Case {
    const char* label;
    std::filesystem::path source;
    std::string name;
    std::set<std::string> replaced;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no replaced directory: three lines", "/home/u/playset.json", "My Set", {},
       "# Source playset: /home/u/playset.json\nname=\"My Set (Merged)\"\npath=\"/out/merged\"\n"},
      {"quotes and backslashes in the name",
       "/p.json",
       R"(A "big" \ set)",
       {},
       "# Source playset: /p.json\nname=\"A \\\"big\\\" \\\\ set (Merged)\"\npath=\"/out/merged\"\n"},
      {"a line break in the source stays on the comment line", "/home/u/two\nlines.json", "S", {},
       "# Source playset: /home/u/two\\nlines.json\nname=\"S (Merged)\"\npath=\"/out/merged\"\n"},
      {"a tab and a quote in the source", "/home/u/a\t\"b\".json", "S", {},
       "# Source playset: /home/u/a\\t\\\"b\\\".json\nname=\"S (Merged)\"\npath=\"/out/merged\"\n"},
      {"replaced directories sorted, a backslash written as it is",
       "/p.json",
       "S",
       {"history/provinces", "common/ideas", "gfx\\odd"},
       "# Source playset: /p.json\nname=\"S (Merged)\"\npath=\"/out/merged\"\n"
       "replace_path=\"common/ideas\"\nreplace_path=\"gfx\\odd\"\nreplace_path=\"history/provinces\"\n"},
  };
  for (const auto& c : cases) {
    auto text = merged_descriptor_text("/out/merged", c.source, c.name, c.replaced);
    ASSERT_TRUE(text.has_value()) << c.label << ": " << text.error().display();
    EXPECT_EQ(*text, c.expected) << c.label;
  }
}

TEST(MergedDescriptor, RefusalsWriteNothing) {
  struct Case {
    const char* label;
    std::filesystem::path mod_directory;
    std::set<std::string> replaced;
    MergeErrorSubject::Kind subject;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a quote in a replaced directory", "/out/merged", {"common/ideas", "common/\"x\""},
       MergeErrorSubject::Kind::Game,
       "replaced directory common/\"x\" cannot be named in a descriptor: a descriptor path cannot hold a `\"`"},
      {"a line break in a replaced directory", "/out/merged", {"common/a\nname=evil"},
       MergeErrorSubject::Kind::Game,
       "replaced directory common/a\nname=evil cannot be named in a descriptor: "
       "a descriptor path cannot hold a line break"},
      {"a carriage return in a replaced directory", "/out/merged", {"common/a\rb"}, MergeErrorSubject::Kind::Game,
       "replaced directory common/a\rb cannot be named in a descriptor: a descriptor path cannot hold a line break"},
      {"a quote in the output directory", "/out/\"m\"", {}, MergeErrorSubject::Kind::Host,
       "merged output /out/\"m\" cannot be named in a descriptor: a descriptor path cannot hold a `\"`"},
      {"a backslash in the output directory", "/out/a\\b", {}, MergeErrorSubject::Kind::Host,
       "merged output /out/a\\b cannot be named in a descriptor: a descriptor path cannot hold a `\\` inside a name"},
  };
  for (const auto& c : cases) {
    const testing::TempDir staging;
    const auto file = staging / "descriptor.mod";
    auto written = write_merged_descriptor(c.mod_directory, "/p.json", "S", c.replaced, file);
    ASSERT_FALSE(written.has_value()) << c.label;
    EXPECT_EQ(written.error().kind, MergeError::Kind::Validation) << c.label;
    ASSERT_TRUE(written.error().subject.has_value()) << c.label;
    EXPECT_EQ(written.error().subject->kind, c.subject) << c.label;
    EXPECT_EQ(written.error().message, c.message) << c.label;
    EXPECT_FALSE(std::filesystem::exists(file)) << c.label;
  }
}

TEST(MergedDescriptor, WrittenReplacingAnEarlierFile) {
  const testing::TempDir staging;
  const auto file = staging.write("descriptor.mod", std::string(300, '#'));
  ASSERT_TRUE(write_merged_descriptor("/out/merged", "/p.json", "S", {"common/ideas"}, file).has_value());
  EXPECT_EQ(platform::fs::read_file_text(file).value(),
            "# Source playset: /p.json\nname=\"S (Merged)\"\npath=\"/out/merged\"\nreplace_path=\"common/ideas\"\n");
}

}  // namespace
}  // namespace kelm::merge::output
