// The mode switches and the clipboard sequence.
#include "kelm_cli/tui/term/sequences.h"

#include <gtest/gtest.h>

namespace kelm_cli::tui::term {
namespace {

TEST(Sequences, MouseModesAreFortyBytesEach) {
  EXPECT_EQ(sequences::mouse_on.size(), 40u);
  EXPECT_EQ(sequences::mouse_off.size(), 40u);
}

TEST(Sequences, ClipboardCopyIsStandardBase64) {
  struct Case {
    std::string text;
    const char* sequence;
  };
  for (const Case& c : {
           Case{"", "\x1b]52;c;\x1b\\"},
           Case{"hello", "\x1b]52;c;aGVsbG8=\x1b\\"},
           Case{"a\nb", "\x1b]52;c;YQpi\x1b\\"},
           Case{"▶ é", "\x1b]52;c;4pa2IMOp\x1b\\"},
           Case{std::string(100, '?'), nullptr},
       }) {
    const std::string out = sequences::copy_to_clipboard(c.text);
    if (c.sequence) {
      EXPECT_EQ(out, c.sequence) << c.text;
    }
    // Standard Base64 in one piece: '+' and '/' for 62 and 63, no line breaks.
    EXPECT_EQ(out.find('\n'), std::string::npos) << c.text;
  }
  EXPECT_EQ(sequences::copy_to_clipboard("\xfb\xff"), "\x1b]52;c;+/8=\x1b\\");
}

}  // namespace
}  // namespace kelm_cli::tui::term
