/*
 * Checks the text side of mod descriptors: paths rendered for a descriptor or refused with a
 * reason, escaping of quoted values and comments, and replace_path values split by Windows rules
 * into game directories. The path and replace_path tests run over tables in which a row holds
 * either the result or the expected refusal.
 */
#include "kelm/playset/descriptor/descriptor_text.h"

#include <gtest/gtest.h>

#include "kelm/playset/descriptor/replace_path.h"

namespace kelm::playset::descriptor {
namespace {

TEST(DescriptorPathText, RendersOrRefuses) {
  const struct {
    std::string path;
    std::string text;  // empty: refused with `reason`
    // The default only fills rows that expect text; the loop does not read it there.
    UnwritableDescriptorPath reason = UnwritableDescriptorPath::NotUtf8;
  } cases[] = {
      {"/Users/a/mod", "/Users/a/mod"},
      {"mods/x", "mods/x"},
      {"/a//b/", "/a/b"},
      {"./a/./b/../c", "./a/b/../c"},
      {"/mods/caf\xc3\xa9", "/mods/caf\xc3\xa9"},
      {"/mods/a\"b", "", UnwritableDescriptorPath::Quote},
      {"/mods/a\nb", "", UnwritableDescriptorPath::LineBreak},
      {"/mods/a\rb", "", UnwritableDescriptorPath::LineBreak},
      {"/mods/a\\b", "", UnwritableDescriptorPath::Backslash},
      {"/mods/a\\\nb", "", UnwritableDescriptorPath::LineBreak},  // line break looked for first
      {"/mods/\xff", "", UnwritableDescriptorPath::NotUtf8},
  };
  // Rendering tidies without resolving: doubled and trailing slashes and an inner . go, while a
  // leading ./ and the .. stay.
  for (const auto& c : cases) {
    auto text = descriptor_path_text(c.path);
    if (c.text.empty()) {
      ASSERT_FALSE(text) << c.path;
      EXPECT_EQ(text.error(), c.reason) << c.path;
    } else {
      ASSERT_TRUE(text) << c.path;
      EXPECT_EQ(*text, c.text);
    }
  }
  // The quote is refused only by the text form.
  EXPECT_EQ(descriptor_path_string("/a\"b").value(), "/a\"b");
}

TEST(DescriptorPathText, ReasonTexts) {
  EXPECT_EQ(display(UnwritableDescriptorPath::NotUtf8), "the path is not valid UTF-8");
  EXPECT_EQ(display(UnwritableDescriptorPath::Backslash), "a descriptor path cannot hold a `\\` inside a name");
  EXPECT_EQ(display(UnwritableDescriptorPath::Quote), "a descriptor path cannot hold a `\"`");
  EXPECT_EQ(display(UnwritableDescriptorPath::LineBreak), "a descriptor path cannot hold a line break");
  EXPECT_EQ(display(UnwritableDescriptorPath::DevicePrefix), "a device or verbatim prefix has no descriptor spelling");
  // Pins the number of this enumerator; adding one ahead of it would shift the value and fail
  // here.
  EXPECT_EQ(static_cast<int>(UnwritableDescriptorPath::DevicePrefix), 4);
}

TEST(DescriptorValueText, EscapingAndComments) {
  EXPECT_EQ(escape_descriptor_value("a\\b"), "a\\\\b");
  EXPECT_EQ(escape_descriptor_value("say \"hi\""), "say \\\"hi\\\"");
  // A backslash and a quote give four characters, three backslashes and a quote. Escaping quotes
  // first and backslashes second would escape the added backslash again.
  EXPECT_EQ(escape_descriptor_value("\\\""), "\\\\\\\"");

  EXPECT_EQ(descriptor_comment_text("a\tb"), "a\\tb");
  EXPECT_EQ(descriptor_comment_text("a\nb\rc"), "a\\nb\\rc");
  // The length is given because a string built from the bare literal would end at the zero byte.
  EXPECT_EQ(descriptor_comment_text(std::string("\0", 1)), "\\u{0}");
  EXPECT_EQ(descriptor_comment_text("\x1b\x7f"), "\\u{1b}\\u{7f}");
  EXPECT_EQ(descriptor_comment_text("\xc2\x85"), "\\u{85}");
  // Printable text stays as it is, and so does U+00A0, which unlike U+0085 is no control
  // character.
  EXPECT_EQ(descriptor_comment_text("\"caf\xc3\xa9\" \\ \xc2\xa0"), "\"caf\xc3\xa9\" \\ \xc2\xa0");
}

TEST(ReplacePath, WindowsSplitIntoGameDirectories) {
  const struct {
    std::string_view value;
    std::string_view result;  // a game path, or the reason
    bool ok;
  } cases[] = {
      {"common/ideas", "common/ideas", true},
      {"/common/ideas/", "common/ideas", true},
      {"common\\ideas", "common/ideas", true},
      {"./common//ideas", "common/ideas", true},
      {"C:/x", "it has a drive, UNC or device prefix", false},
      {"c:", "it has a drive, UNC or device prefix", false},
      {"\\\\server\\share\\x", "it has a drive, UNC or device prefix", false},
      {"\\\\?\\C:\\x", "it has a drive, UNC or device prefix", false},
      {"\\\\.\\COM1", "it has a drive, UNC or device prefix", false},
      {"common/../x", "it has a `..` component", false},
      {"", "it names no directory", false},
      {"/", "it names no directory", false},
      {"\\", "it names no directory", false},
      {"common/ab:c", "component `ab:c` contains ':', which a supported host parses as path structure", false},
  };
  for (const auto& c : cases) {
    auto path = parse_replace_path(c.value);
    ASSERT_EQ(path.has_value(), c.ok) << c.value;
    // The result column holds a path or a reason, depending on ok; the condition also keeps
    // as_str() and error() from being called on the wrong kind of result.
    EXPECT_EQ(c.ok ? std::string(path->as_str()) : path.error().display(), c.result) << c.value;
  }
}

}  // namespace
}  // namespace kelm::playset::descriptor
