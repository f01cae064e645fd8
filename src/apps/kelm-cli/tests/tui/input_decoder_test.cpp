// Bytes from the terminal to events.
#include "kelm_cli/tui/term/input_decoder.h"

#include <gtest/gtest.h>

#include "event_text.h"

namespace kelm_cli::tui::term {
namespace {

using testing::event_text;

// One decoder takes all the reads in order, so a sequence begun in one read can be completed by
// the next. Nothing is flushed at the end: bytes still waiting then give no event.
std::vector<std::string> decoded(const std::vector<std::string_view>& reads) {
  InputDecoder decoder;
  std::vector<Event> events;
  for (const std::string_view bytes : reads) decoder.feed(bytes, events);
  std::vector<std::string> texts;
  for (const Event& e : events) texts.push_back(event_text(e));
  return texts;
}

struct DecoderCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> events;
};

// Takes zero-based positions. The protocol adds 32 to every value and counts cells from 1, hence
// 33 for the column and row: x10(0, 4, 2) ends in the bytes 32, 37 and 35.
std::string x10(unsigned code, unsigned column, unsigned row) {
  return std::string("\x1b[M") + static_cast<char>(32 + code) + static_cast<char>(33 + column) +
         static_cast<char>(33 + row);
}

// Mouse codes add 32 for motion and start the wheel at 64; the 1015 form adds a further 32, so its
// 98 is 66, wheel left. Positions arrive 1-based: 5;3 becomes 4,2. An SGR release names its button
// and ends in a small m, but the 1015 and X10 releases carry just code 3, so "release left" relies
// on the press seen before. Literals such as "\x1b" "a" are split because the a would otherwise be
// read as another hex digit.
const std::vector<DecoderCase>& decoder_cases() {
  static const std::vector<DecoderCase> cases{
      {"character", "a", {"key a"}},
      {"two-byte character", "é", {"key é"}},
      {"four-byte character", "🙂", {"key 🙂"}},
      {"enter", "\r", {"key enter"}},
      {"tab and back tab", "\t\x1b[Z", {"key tab", "key shift+back_tab"}},
      {"backspace", "\x7f", {"key backspace"}},
      {"ctrl-c is byte 3", "\x03", {"key ctrl+c"}},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {"key up", "key down", "key right", "key left"}},
      {"application-mode arrow", "\x1bOA", {"key up"}},
      {"home and end", "\x1b[H\x1b[F\x1b[1~\x1b[4~", {"key home", "key end", "key home", "key end"}},
      {"page keys and delete", "\x1b[5~\x1b[6~\x1b[3~", {"key page_up", "key page_down", "key delete"}},
      {"modified keys", "\x1b[1;5A\x1b[1;3D\x1b[3;2~", {"key ctrl+up", "key alt+left", "key shift+delete"}},
      {"alt by an escape prefix", "\x1b" "a\x1b\x03\x1b\x1b[A", {"key alt+a", "key ctrl+alt+c", "key alt+up"}},
      {"sgr press, drag, release", "\x1b[<0;5;3M\x1b[<32;6;3M\x1b[<0;6;3m",
       {"mouse press left 4,2", "mouse drag left 5,2", "mouse release left 5,2"}},
      {"sgr other buttons and move", "\x1b[<1;1;1M\x1b[<2;2;1M\x1b[<34;3;1M\x1b[<35;10;10M",
       {"mouse press middle 0,0", "mouse press right 1,0", "mouse drag right 2,0", "mouse move 9,9"}},
      {"sgr wheel in four directions", "\x1b[<64;1;1M\x1b[<65;1;1M\x1b[<66;1;1M\x1b[<67;1;1M",
       {"mouse wheel_up 0,0", "mouse wheel_down 0,0", "mouse wheel_left 0,0", "mouse wheel_right 0,0"}},
      {"1015 press, drag, release", "\x1b[32;5;3M\x1b[64;6;3M\x1b[35;6;3M",
       {"mouse press left 4,2", "mouse drag left 5,2", "mouse release left 5,2"}},
      {"1015 wheel left and right", "\x1b[98;1;2M\x1b[99;1;2M", {"mouse wheel_left 0,1", "mouse wheel_right 0,1"}},
      {"x10 press, drag, release", x10(0, 4, 2) + x10(32, 5, 2) + x10(3, 5, 2),
       {"mouse press left 4,2", "mouse drag left 5,2", "mouse release left 5,2"}},
      {"x10 wheel left and right", x10(66, 0, 0) + x10(67, 0, 0), {"mouse wheel_left 0,0", "mouse wheel_right 0,0"}},
      {"focus", "\x1b[I\x1b[O", {"focus gained", "focus lost"}},
      {"paste holding q is no key", "\x1b[200~q\x1b[201~", {"paste \"q\""}},
      {"paste keeps escapes and line breaks", "\x1b[200~a\x1b[Ab\r\x1b[201~x", {"paste \"a\x1b[Ab\r\"", "key x"}},
      {"unknown sequence then a key", "\x1b[15~x", {"key x"}},
      {"unknown sequence with intermediates", "\x1b[1$yx", {"key x"}},
      {"unknown application key", "\x1bOPx", {"key x"}},
      {"sequence broken by a control byte keeps the byte", "\x1b[12\x03", {"key ctrl+c"}},
      {"stray byte", "\xff" "a", {"key a"}},
  };
  return cases;
}

TEST(InputDecoder, OneRead) {
  for (const DecoderCase& c : decoder_cases()) EXPECT_EQ(decoded({c.bytes}), c.events) << c.name;
}

// A read may end anywhere inside a sequence, except right after an escape byte, which is taken
// as the Esc key.
TEST(InputDecoder, SplitAcrossReads) {
  // Every case is cut at each inner byte, which also splits multi-byte characters and the markers
  // around a paste. Both parts are non-empty, so one-byte cases are covered by OneRead alone.
  for (const DecoderCase& c : decoder_cases()) {
    const std::string_view all = c.bytes;
    for (std::size_t cut = 1; cut < all.size(); ++cut) {
      if (all[cut - 1] == '\x1b') continue;
      EXPECT_EQ(decoded({all.substr(0, cut), all.substr(cut)}), c.events) << c.name << " cut at " << cut;
    }
  }
}

// The end of the read decides what an escape means. In the second check b arrives after the Esc
// key was already reported, so it is a plain b and not alt+b. Two escapes in one read are the alt
// prefix followed by Esc.
TEST(InputDecoder, EscapeEndingARead) {
  EXPECT_EQ(decoded({"\x1b"}), std::vector<std::string>{"key esc"});
  EXPECT_EQ(decoded({"a\x1b", "b"}), (std::vector<std::string>{"key a", "key esc", "key b"}));
  EXPECT_EQ(decoded({"\x1b\x1b"}), std::vector<std::string>{"key alt+esc"});
  // An escape that starts a sequence read in the same read waits for the rest.
  EXPECT_EQ(decoded({"\x1b[", "A"}), std::vector<std::string>{"key up"});
  // The paste spans three reads and its end marker is itself cut, yet it gives a single event with
  // the text joined and no part of the marker in it.
  EXPECT_EQ(decoded({"\x1b[200~abc", "def\x1b[201", "~"}), std::vector<std::string>{"paste \"abcdef\""});
}

}  // namespace
}  // namespace kelm_cli::tui::term
