// The conflict dialog's keys, its drawing into buffers, its path prompt and how its decisions
// become the handler's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../buffer_rows.h"
#include "kelm_cli/tui/conflict_handler/conflict_resolver.h"
#include "kelm_cli/tui/conflict_handler/external_file_prompt.h"
#include "kelm_cli/tui/conflict_handler/interactive_tui_handler.h"

namespace kelm_cli::tui::conflict_handler {
namespace {

namespace view = kelm::merge::resolution::conflict_view;
using term::KeyCode;
using term::KeyEvent;
using term::testing::buffer_rows;

// The view most tests here start from. Its three candidates take selection indices 0 to 2, so the
// option rows follow as 3 defer, 4 external file, 5 keep and 6 abort; the key tests rely on these
// numbers. Adding a candidate here shifts them and the screen rows checked below.
view::ConflictView three_candidates() {
  view::ConflictView v;
  v.file = "common/ideas/00_ideas.txt";
  v.address_path = {"my_ideas"};
  v.address_key = "category";
  v.conflict_id = "c1";
  v.reason = "two mods changed it";
  // Only the third text has two lines, so with its borders its block wants four rows where the
  // others want three.
  v.candidates = {{"alpha", "Alpha Mod", {}, "category = DIP", 1},
                  {"beta", "Beta Mod", {}, "category = MIL", 2},
                  {"gamma", "Gamma Mod", {}, "category = ADM\n# gamma", 3}};
  v.vanilla = "category = ADM";
  v.nature = view::ConflictNature::Value;
  return v;
}

KeyEvent key(KeyCode code) { return KeyEvent{code, 0, {}}; }
KeyEvent ch(char32_t c, term::KeyModifiers modifiers = {}) { return KeyEvent{KeyCode::character, c, modifiers}; }

// The row padded with blanks to `width` cells, as the buffer holds it.
std::string padded(std::string text, std::size_t width) {
  // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are skipped,
  // so "─", three bytes long, counts as one cell. This holds only for text whose characters each
  // fill one cell.
  std::size_t cells = 0;
  for (const char c : text) cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  // The comparison comes first because both sizes are unsigned: a text wider than `width` would
  // otherwise wrap round to a huge blank count. Such a text comes back uncut.
  return text + std::string(width > cells ? width - cells : 0, ' ');
}

// The count starts at 2 to leave a cell for each end. With both ends empty the result is therefore
// `width` - 2 dashes, which the title rows use: 30 cells of corner and title, then 51 - 2 = 49
// dashes, then the right corner make 80.
std::string rule(std::string_view left, std::string_view right, std::size_t width) {
  std::string line(left);
  for (std::size_t i = 2; i < width; ++i) line += "─";
  return line + std::string(right);
}

TEST(ConflictResolverKeys, MoveAndDecideWithThreeCandidates) {
  using O = std::optional<ResolverOutcome>;
  // `selected` is checked after the whole key sequence. In the digit and letter cases it stays at
  // 3, the starting defer row, because those keys decide without moving the selection.
  struct Case {
    const char* name;
    std::vector<KeyEvent> keys;
    std::size_t selected;
    O outcome;  // of the last key
  } cases[] = {
      {"Enter at once defers", {key(KeyCode::enter)}, 3, outcome::Defer{}},
      {"Down reaches use file", {key(KeyCode::down)}, 4, std::nullopt},
      {"Down stops at abort", {key(KeyCode::down), key(KeyCode::down), key(KeyCode::down), key(KeyCode::down)}, 6,
       std::nullopt},
      {"Up stops at the first candidate", {key(KeyCode::home), key(KeyCode::up)}, 0, std::nullopt},
      {"End selects abort", {key(KeyCode::end)}, 6, std::nullopt},
      {"Home selects candidate 1", {key(KeyCode::home)}, 0, std::nullopt},
      {"Enter on candidate 1", {key(KeyCode::home), key(KeyCode::enter)}, 0, outcome::Choose{0}},
      {"Enter on candidate 3", {key(KeyCode::up), key(KeyCode::enter)}, 2, outcome::Choose{2}},
      {"Enter on use file asks for the path", {key(KeyCode::down), key(KeyCode::enter)}, 4, outcome::UseFile{}},
      {"Enter on keep", {key(KeyCode::down), key(KeyCode::down), key(KeyCode::enter)}, 5, outcome::Keep{}},
      {"Enter on abort", {key(KeyCode::end), key(KeyCode::enter)}, 6, outcome::Abort{}},
      {"2 chooses the second at once", {ch(U'2')}, 3, outcome::Choose{1}},
      {"4 is no candidate of three", {ch(U'4')}, 3, std::nullopt},
      {"0 is no choice", {ch(U'0')}, 3, std::nullopt},
      {"d defers", {ch(U'd')}, 3, outcome::Defer{}},
      {"D defers", {ch(U'D')}, 3, outcome::Defer{}},
      {"Ctrl-d defers like d", {ch(U'd', {.ctrl = true})}, 3, outcome::Defer{}},
      {"Esc defers", {key(KeyCode::esc)}, 3, outcome::Defer{}},
      {"s asks for a file", {ch(U's')}, 3, outcome::UseFile{}},
      {"k keeps", {ch(U'K')}, 3, outcome::Keep{}},
      {"q aborts", {ch(U'q')}, 3, outcome::Abort{}},
      {"Ctrl-c interrupts: the raw terminal sends no signal", {ch(U'c', {.ctrl = true})}, 3, outcome::Interrupt{}},
      {"c alone does nothing", {ch(U'c')}, 3, std::nullopt},
      {"another key does nothing", {key(KeyCode::left)}, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case gets a new dialog, so the selection left by one case can't leak into the next.
    ConflictResolver dialog(three_candidates(), QuestionPlace{1, 1, 0});
    O last;
    // Every key overwrites `last`, so an outcome produced by an earlier key in the sequence would
    // go unnoticed; only the final key's result is compared.
    for (const KeyEvent& k : c.keys) last = dialog.handle_key(k);
    EXPECT_EQ(dialog.selected(), c.selected) << c.name;
    EXPECT_EQ(last, c.outcome) << c.name;
  }
}

TEST(ConflictResolverKeys, DigitsChooseOnlyTheFirstNineCandidates) {
  view::ConflictView v = three_candidates();
  // Adds nine copies of the first candidate. Indices 9 to 11 then have no digit of their own, and
  // the defer row moves from 3 to 12.
  v.candidates.resize(12, v.candidates[0]);
  ConflictResolver dialog(v, QuestionPlace{1, 1, 0});
  EXPECT_EQ(dialog.handle_key(ch(U'9')), std::optional<ResolverOutcome>(outcome::Choose{8}));
  EXPECT_EQ(dialog.selected(), 12u) << "the defer row comes after every candidate";
}

// With 30 rows everything fits: 1 to 5 hold the gauge, file, address, a blank and the reason, 7 to
// 9 the base game, 10 to 19 the candidates, 22 to 26 the options and 28 the key help. The expected
// row numbers hang together, so one more row near the top moves the blocks below it.
TEST(ConflictResolverDrawing, FullScreenRowByRow) {
  constexpr std::uint16_t kWidth = 80;
  term::Buffer buffer(term::Rect{0, 0, kWidth, 30});
  ConflictResolver dialog(three_candidates(), QuestionPlace{2, 3, 1});
  // Home first, because the dialog opens on the defer row; Down from index 0 then lands on index
  // 1, the second candidate.
  dialog.handle_key(key(KeyCode::home));
  dialog.handle_key(key(KeyCode::down));  // candidate 2
  dialog.render(buffer.area(), buffer);
  const auto rows = buffer_rows(buffer);
  const auto boxed = [&](std::string text) { return "│" + padded(std::move(text), kWidth - 2) + "│"; };
  EXPECT_EQ(rows[0], "┌ kelm merge: question 2 of 3 " + rule("", "", kWidth - 29) + "┐");
  // The percentage is rounded, not cut: 2 of 3 is 66.7% and shows as 67%.
  EXPECT_NE(rows[1].find("question 2 of 3  (67%, 1 deferred)"), std::string::npos) << rows[1];
  EXPECT_EQ(rows[2], boxed("common/ideas/00_ideas.txt"));
  EXPECT_EQ(rows[3], boxed("  my_ideas / category"));
  EXPECT_EQ(rows[4], boxed(""));
  // The sentence is built from the candidates' names; the view's own `reason`, "two mods changed
  // it", isn't what appears here.
  EXPECT_EQ(rows[5], boxed("why: Alpha Mod, Beta Mod and Gamma Mod change this differently"));
  EXPECT_EQ(rows[6], rule("├", "┤", kWidth));
  EXPECT_TRUE(rows[7].starts_with("│┌ base game ─")) << rows[7];
  EXPECT_EQ(rows[8], "││category = ADM" + std::string(kWidth - 4 - 14, ' ') + "││") << "one line needs no number";
  // The 4 stands for the two border cells on each side, the 14 for the length of "category = ADM",
  // which leaves 62 blanks.
  EXPECT_TRUE(rows[10].starts_with("│┌ [1] Alpha Mod ─")) << rows[10];
  EXPECT_TRUE(rows[13].starts_with("│┌ ❯ [2] Beta Mod ─")) << "the chosen one is marked: " << rows[13];
  EXPECT_TRUE(rows[16].starts_with("│┌ [3] Gamma Mod ─")) << rows[16];
  EXPECT_TRUE(rows[18].starts_with("││2 # gamma ")) << "the last block is as tall as its two lines";
  EXPECT_TRUE(rows[19].starts_with("│└─")) << rows[19];
  // The candidate blocks end at row 19 and the options keep their place at the bottom, so the two
  // spare rows fall between them.
  EXPECT_EQ(rows[20], boxed("")) << "rows left over stay blank";
  EXPECT_EQ(rows[21], boxed(""));
  EXPECT_EQ(rows[22], boxed("  ─────"));
  EXPECT_EQ(rows[23], boxed("  [d] defer (skip; record in report)"));
  EXPECT_EQ(rows[24], boxed("  [s] use external file (paste a path)"));
  EXPECT_EQ(rows[25], boxed("  [k] keep existing file in out dir (don't overwrite)"));
  EXPECT_EQ(rows[26], boxed("  [q] abort merge"));
  EXPECT_EQ(rows[27], rule("├", "┤", kWidth));
  EXPECT_EQ(rows[28], boxed("↑↓ select  Enter/1-9 choose  e whole text  PgUp/PgDn scroll  d defer  q abort"));
  EXPECT_EQ(rows[29], rule("└", "┘", kWidth));

  // Cells are addressed column first, then row. Column 0 is the outer frame, so column 1 on a
  // block's title row is the corner of that block's own border.
  EXPECT_EQ(buffer.at(1, 13).fg, term::colors::cyan) << "the selected candidate's border";
  EXPECT_EQ(buffer.at(1, 13).modifiers & term::modifier::bold, term::modifier::bold);
  EXPECT_NE(buffer.at(1, 10).fg, term::colors::cyan) << "another candidate's border";
  EXPECT_EQ(buffer.at(3, 3).fg, term::colors::cyan) << "the address";
  EXPECT_EQ(buffer.at(1, 5).fg, term::colors::yellow) << "the reason";
  EXPECT_EQ(buffer.at(1, 28).fg, term::colors::dark_gray) << "the key help";
  // The gauge fills the inside of the frame, columns 1 to 78. At 67% its first cell must be in the
  // done colour and its last cell in the other.
  EXPECT_EQ(buffer.at(1, 1).bg, term::colors::cyan) << "the gauge's done part";
  EXPECT_EQ(buffer.at(kWidth - 2, 1).bg, term::colors::dark_gray) << "the gauge's rest";
}

TEST(ConflictResolverDrawing, SelectedOptionRowIsMarked) {
  term::Buffer buffer(term::Rect{0, 0, 80, 30});
  ConflictResolver dialog(three_candidates(), QuestionPlace{1, 1, 0});
  // One Down from the opening defer row reaches the external file option, index 4, drawn on row
  // 24.
  dialog.handle_key(key(KeyCode::down));
  dialog.render(buffer.area(), buffer);
  const auto rows = buffer_rows(buffer);
  EXPECT_TRUE(rows[24].starts_with("│❯ [s] use external file")) << rows[24];
  EXPECT_TRUE(rows[23].starts_with("│  [d] defer")) << rows[23];
  // Column 3 is the "[" of the option: the frame, the marker and a blank take columns 0 to 2. The
  // style is thus checked on the option's text, not on the marker.
  EXPECT_EQ(buffer.at(3, 24).fg, term::colors::yellow);
  EXPECT_EQ(buffer.at(3, 24).modifiers & term::modifier::bold, term::modifier::bold);
}

TEST(ConflictResolverDrawing, SmallScreens) {
  {
    // Too few rows for an option each and every block: the options share one row and the blank
    // row under the address goes, so that the base game and all three candidates show.
    term::Buffer buffer(term::Rect{0, 0, 80, 22});
    ConflictResolver(three_candidates(), QuestionPlace{1, 1, 0}).render(buffer.area(), buffer);
    const auto rows = buffer_rows(buffer);
    EXPECT_TRUE(rows[4].starts_with("│why: Alpha Mod")) << rows[4];
    EXPECT_TRUE(rows[6].starts_with("│┌ base game")) << rows[6];
    EXPECT_TRUE(rows[9].starts_with("│┌ [1] Alpha Mod")) << rows[9];
    EXPECT_TRUE(rows[12].starts_with("│┌ [2] Beta Mod")) << rows[12];
    // The third block starts at 15 and the options sit on 18, so it gets only three rows here,
    // although its two lines would want four.
    EXPECT_TRUE(rows[15].starts_with("│┌ [3] Gamma Mod")) << rows[15];
    // The dialog still opens on defer, so the marker stands before the first option of the shared
    // row.
    EXPECT_TRUE(rows[18].starts_with("│❯[d] defer  [s] file  [k] keep  [q] abort")) << rows[18];
    for (const std::string& row : rows) EXPECT_EQ(row.find("more candidates not shown"), std::string::npos) << row;
  }
  {
    term::Buffer buffer(term::Rect{0, 0, 80, 16});
    ConflictResolver(three_candidates(), QuestionPlace{1, 1, 0}).render(buffer.area(), buffer);
    const auto rows = buffer_rows(buffer);
    EXPECT_TRUE(rows[6].starts_with("│┌ base game")) << rows[6];
    // The base game keeps its block when space runs out; the candidates give way to one line that
    // counts them, here all three.
    EXPECT_TRUE(rows[9].starts_with("│(3 more candidates not shown — resize terminal)")) << rows[9];
    EXPECT_EQ(buffer.at(1, 9).fg, term::colors::dark_gray);
  }
  {
    term::Buffer buffer(term::Rect{0, 0, 40, 3});
    ConflictResolver(three_candidates(), QuestionPlace{1, 1, 0}).render(buffer.area(), buffer);
    // With a single row inside the frame nothing is drawn in it, not even the gauge. The title
    // still fits: 30 cells, 11 - 2 = 9 dashes and the corner make 40.
    EXPECT_EQ(buffer_rows(buffer), (std::vector<std::string>{"┌ kelm merge: question 1 of 1 " + rule("", "", 40 - 29) + "┐",
                                                             "│" + std::string(38, ' ') + "│",
                                                             rule("└", "┘", 40)}));
  }
}

// A whole definition's question: each excerpt starts where its version leaves the base game's
// (a removal sets no version apart), numbered; e shows the selected version whole, m merges inside.
TEST(ConflictResolverDrawing, WholeDefinitionShowsWhatDiffers) {
  std::string base = "series = {\n";
  for (int i = 0; i < 30; ++i) base += "\tline_" + std::to_string(i) + " = yes\n";
  base += "}";
  view::ConflictView v = three_candidates();
  v.address_path = {"clausewitz.control_flow.guarded_branch:NOT", "body", "series"};
  v.address_key = {};
  v.whole_definition = true;
  // Must come before the candidates are filled in: `base.replace` below changes `base` itself, and
  // a later copy would make the base game equal to the first candidate, leaving no difference to
  // show. The 13 there is the length of "line_20 = yes".
  v.vanilla = base;
  v.candidates = {{"alpha", "Alpha Mod", {}, base.replace(base.find("line_20 = yes"), 13, "line_20 = no"), 1},
                  {"beta", "Beta Mod", {}, "(removed)", 2}};
  ConflictResolver dialog(v, QuestionPlace{1, 1, 0});
  term::Buffer buffer(term::Rect{0, 0, 80, 40});
  dialog.render(buffer.area(), buffer);
  auto rows = buffer_rows(buffer);
  // Captures `rows` by reference, so after each new render and assignment the same lambda searches
  // the new screen.
  const auto has = [&](std::string_view text) {
    for (const std::string& row : rows)
      if (row.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("│  NOT / series ")) << "the merge's own names stay out of the address: " << rows[3];
  EXPECT_TRUE(has("[1] Alpha Mod "));
  EXPECT_TRUE(has("││22   line_20 = no")) << "from the changed line, with its number";
  // The text can't match `line_20` to `line_29`, since a blank must follow the 2. The search
  // covers the whole screen, so the base game's block has to leave its top out as well.
  EXPECT_FALSE(has("line_2 = yes")) << "the unchanged top is left out";
  EXPECT_TRUE(has("[m] merge inside (answer each conflict in it)"));

  // The dialog opens on defer, which has no text to expand, so a candidate is selected before `e`.
  dialog.handle_key(key(KeyCode::home));
  dialog.handle_key(ch(U'e'));
  dialog.render(buffer.area(), buffer);
  rows = buffer_rows(buffer);
  EXPECT_TRUE(dialog.expanded());
  EXPECT_TRUE(has("[1] Alpha Mod: the whole text (e: back)"));
  EXPECT_TRUE(has("line_2 = yes"));
  dialog.handle_key(key(KeyCode::page_down));
  dialog.render(buffer.area(), buffer);
  rows = buffer_rows(buffer);
  EXPECT_FALSE(has("line_2 = yes")) << "scrolled";
  EXPECT_TRUE(has("line_20 = no"));

  // `e` hasn't been pressed again, so `m` is expected to answer from the whole-text view too.
  EXPECT_EQ(dialog.handle_key(ch(U'm')), std::optional<ResolverOutcome>(outcome::MergeInside{}));
  ConflictResolver single(three_candidates(), QuestionPlace{1, 1, 0});
  EXPECT_EQ(single.handle_key(ch(U'm')), std::nullopt) << "a single place has no inside";
  // End followed by Enter still gives abort, so the list of a single place has no further row for
  // merging inside.
  single.handle_key(key(KeyCode::end));
  EXPECT_EQ(single.handle_key(key(KeyCode::enter)), std::optional<ResolverOutcome>(outcome::Abort{}));
}

TEST(ConflictResolverDrawing, ZeroTotalGivesAFullGauge) {
  term::Buffer buffer(term::Rect{0, 0, 80, 30});
  // A total of 0 must neither divide by zero nor print "1 of 0": the title shows a total of 1 and
  // the gauge 100%.
  ConflictResolver(three_candidates(), QuestionPlace{1, 0, 0}).render(buffer.area(), buffer);
  const auto rows = buffer_rows(buffer);
  EXPECT_TRUE(rows[0].starts_with("┌ kelm merge: question 1 of 1 ")) << rows[0];
  EXPECT_NE(rows[1].find("question 1 of 1  (100%, 0 deferred)"), std::string::npos) << rows[1];
  // Checks all 78 cells between the frame's sides, so a gauge that stops one cell short fails.
  for (std::uint16_t x = 1; x < 79; ++x) EXPECT_EQ(buffer.at(x, 1).bg, term::colors::cyan) << x;
}

TEST(ConflictResolverDrawing, TheBaseGameBlock) {
  struct Case {
    const char* name;
    std::optional<std::string> vanilla;
    std::optional<std::string> around;
    std::string title;
    std::string content;
  };
  // The first case sets both texts to show that the text at the place wins over what encloses it.
  // In the second, the enclosing text has three lines and is therefore numbered, unlike the
  // one-line text of the first.
  const std::vector<Case> cases = {
      {"the base text at the place", "category = ADM", "my_ideas = { category = ADM }", "│┌ base game ─",
       "││category = ADM"},
      {"only what encloses the place", std::nullopt, "my_ideas = {\n\tcategory = ADM\n}",
       "│┌ base game (not here; what encloses it) ─", "││1 my_ideas = {"},
      {"nothing", std::nullopt, std::nullopt, "│┌ base game ─", "││(not in the base game)"},
  };
  for (const Case& c : cases) {
    view::ConflictView v = three_candidates();
    v.vanilla = c.vanilla;
    v.vanilla_around = c.around;
    term::Buffer buffer(term::Rect{0, 0, 80, 30});
    ConflictResolver(v, QuestionPlace{}).render(buffer.area(), buffer);
    const auto rows = buffer_rows(buffer);
    EXPECT_TRUE(rows[7].starts_with(c.title)) << c.name << ": " << rows[7];
    EXPECT_TRUE(rows[8].starts_with(c.content)) << c.name << ": " << rows[8];
    // Compares two truth values, so grey is required for the placeholder and forbidden for real
    // text. Column 4 lies past the two borders and the "1 " of a numbered line, so the colour read
    // is that of the text.
    EXPECT_EQ(buffer.at(4, 8).fg == term::colors::dark_gray, !c.vanilla && !c.around) << c.name;
  }
}

TEST(ConflictResolverDrawing, TheCountSaysWhenMoreMayCome) {
  term::Buffer buffer(term::Rect{0, 0, 80, 30});
  view::ConflictView v = three_candidates();
  v.source_files = {"common/ideas/00_country_ideas.txt"};
  v.file = "common/ideas/zzz_kelm_ideas.txt";
  // The last argument says that the total isn't final, which adds "so far" to both the title and
  // the gauge. The percentage still uses the total known now: 3 of 11 is 27.3%, shown as 27%.
  ConflictResolver(v, QuestionPlace{3, 11, 2, false}).render(buffer.area(), buffer);
  const auto rows = buffer_rows(buffer);
  EXPECT_TRUE(rows[0].starts_with("┌ kelm merge: question 3 of 11 so far ")) << rows[0];
  EXPECT_NE(rows[1].find("question 3 of 11 so far  (27%, 2 deferred)"), std::string::npos) << rows[1];
  EXPECT_TRUE(rows[2].starts_with("│common/ideas/00_country_ideas.txt ")) << "the game's own file, not the generated one";
}

TEST(ConflictPathPrompt, TypedPathIsTrimmedAndBlankPathsWait) {
  using A = std::optional<PromptAnswer>;
  // An empty answer means the prompt stays open and waits for more keys. The "é" case matters
  // because that character takes two bytes in UTF-8: removing only one would leave a broken path
  // instead of "x".
  struct Case {
    const char* name;
    std::vector<KeyEvent> keys;
    A answer;  // of the last key
  } cases[] = {
      {"blanks around the path", {ch(U' '), ch(U'a'), ch(U'/'), ch(U'b'), ch(U' '), key(KeyCode::enter)},
       PromptAnswer{std::string("a/b")}},
      {"Enter on blanks does nothing", {ch(U' '), ch(U' '), key(KeyCode::enter)}, std::nullopt},
      {"Enter on nothing does nothing", {key(KeyCode::enter)}, std::nullopt},
      {"Esc goes back", {ch(U'a'), key(KeyCode::esc)}, PromptBack{}},
      {"Backspace removes a whole character", {ch(U'x'), ch(U'é'), key(KeyCode::backspace), key(KeyCode::enter)},
       PromptAnswer{std::string("x")}},
      {"Backspace on nothing", {key(KeyCode::backspace), ch(U'y'), key(KeyCode::enter)}, PromptAnswer{std::string("y")}},
      {"Ctrl-C interrupts", {ch(U'a'), ch(U'c', {.ctrl = true})}, PromptAnswer{PromptInterrupt{}}},
      {"Ctrl and Alt characters are not typed",
       {ch(U'z'), ch(U'u', {.ctrl = true}), ch(U'v', {.alt = true}), key(KeyCode::enter)},
       PromptAnswer{std::string("z")}},
  };
  for (const Case& c : cases) {
    // A new prompt for each case, since typed text builds up inside it from key to key.
    PathPrompt prompt;
    A last;
    for (const KeyEvent& k : c.keys) last = prompt.handle_key(k);
    EXPECT_EQ(last, c.answer) << c.name;
  }
}

TEST(ConflictPathPrompt, PopupOverTheDialog) {
  term::Buffer buffer(term::Rect{0, 0, 80, 30});
  ConflictResolver dialog(three_candidates(), QuestionPlace{1, 1, 0});
  dialog.render(buffer.area(), buffer);
  // Drawn after the dialog into the same buffer, because the popup has to cover what is already
  // there. The path is passed in as plain text, so no `PathPrompt` is needed to draw it.
  render_external_file_prompt("/tmp/x.txt", buffer.area(), buffer);
  const auto rows = buffer_rows(buffer);
  // Rows 10 to 18 (30% of 30 from row 10), columns 12 to 67 (70% of 80 from column 12).
  EXPECT_EQ(buffer.at(12, 10).symbol, "┌");
  // The box is centred: 56 of 80 columns leave 24, so 12 on each side and a right edge at 12 + 56
  // - 1 = 67.
  EXPECT_EQ(buffer.at(67, 10).symbol, "┐");
  EXPECT_EQ(buffer.at(12, 18).symbol, "└");
  EXPECT_NE(rows[10].find("┌ external resolution file ──"), std::string::npos) << rows[10];
  EXPECT_NE(rows[12].find("│ Path to a complete replacement file (Esc cancels):"), std::string::npos) << rows[12];
  EXPECT_NE(rows[13].find("│ /tmp/x.txt "), std::string::npos) << rows[13];
  EXPECT_NE(rows[14].find("│ Enter confirm  Esc back "), std::string::npos) << rows[14];
  // Column 14 is the first cell of text, after the border at 12 and a blank at 13.
  EXPECT_EQ(buffer.at(14, 13).fg, term::colors::cyan);
  EXPECT_EQ(buffer.at(14, 14).fg, term::colors::dark_gray);
}

TEST(ConflictDialogAnswers, OutcomesBecomeResolutions) {
  // `Choose` holds an index from 0, so with three candidates 2 is the last valid one and 3 is the
  // first past the end; that one defers instead of reaching outside the list. `UseFile` without a
  // path, which the dialog returns to ask for one, defers too if it gets this far.
  struct Case {
    const char* name;
    ResolverOutcome decided;
    view::ConflictResolution answer;
  } cases[] = {
      {"a candidate", outcome::Choose{2}, view::PreferCandidate{2, std::nullopt}},
      {"a choice past the candidates", outcome::Choose{3}, view::Defer{}},
      {"defer", outcome::Defer{}, view::Defer{}},
      {"a file is read when the output is written", outcome::UseFile{"/x/y.txt"}, view::UseLiveFile{"/x/y.txt"}},
      {"a file without a path", outcome::UseFile{}, view::Defer{}},
      {"keep", outcome::Keep{}, view::KeepExisting{}},
      {"abort", outcome::Abort{}, view::Abort{}},
      {"merge inside", outcome::MergeInside{}, view::MergeInside{}},
      {"an interrupt stops the merge as an abort does", outcome::Interrupt{}, view::Abort{}},
  };
  for (const Case& c : cases) EXPECT_EQ(resolution_for(c.decided, 3), c.answer) << c.name;
}

TEST(ConflictDialogAnswers, TheHandlerIsInteractive) {
  // A handler built without arguments must report this, before any conflict has been put to it.
  EXPECT_EQ(InteractiveTuiHandler().capability(), 2u);
}

}  // namespace
}  // namespace kelm_cli::tui::conflict_handler
