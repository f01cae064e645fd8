// How the browser answers keys: the help overlay, the search line, the three dialogs, the main
// keys in each phase and the keys of both views, with the analysis gating they lead to.
#include <gtest/gtest.h>

#include <functional>
#include <span>

#include "browser_app_fixture.h"
#include "kelm_cli/tui/browser/app/selections.h"

namespace kelm_cli::tui::browser::app {
namespace {

using namespace testing;
using term::KeyCode;
using term::KeyEvent;

// One row of a key table: `setup` adjusts the start state, `keys` are sent in order, then the last
// answer and the resulting state are checked. Answers to earlier keys are not compared, so a case
// shows their effect through `check`.
struct KeyCase {
  const char* name;
  std::function<void(App&)> setup;  // from the table's start state; may be empty
  std::vector<KeyEvent> keys;
  KeyAction last;  // the answer to the last key
  std::function<void(const App&)> check;
};

// Builds a new `App` from `start` for each case, so no case sees what another one left behind and
// rows can be added or moved freely. `check` is called without a test for emptiness, so every row
// must supply one, unlike `setup`.
void run_key_cases(const std::function<App()>& start, std::span<const KeyCase> cases) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    App app = start();
    if (c.setup) c.setup(app);
    KeyAction action = KeyAction::Handled;
    // Each answer overwrites the one before it, and only the last is compared with `c.last`.
    for (const KeyEvent& k : c.keys) action = app.handle_key(k);
    EXPECT_EQ(action, c.last);
    c.check(app);
  }
}

// The first and the third mod carry a source error and the cursor starts on the first. So `x`
// alone leaves one problem mod, and `X` excludes two and leaves "local" in.
App three_mods_two_broken() {
  return ready_app({playset_mod(1, "111", "descriptor.mod is missing", "111"), playset_mod(2, "local"),
                    playset_mod(3, "333", "the mod folder is empty")});
}

// The open overlay takes the key before the view below it does. `x` and `a`, which exclude a mod
// and start an analysis elsewhere, only close it here, while `q` closes it and quits as well. A
// message left from before is cleared too.
TEST(BrowserKeys, HelpOverlay) {
  const KeyCase cases[] = {
      {"q quits", {}, {ch('q')}, KeyAction::Quit, [](const App& a) { EXPECT_FALSE(a.help_open); }},
      {"another key only closes it", {}, {ch('x')}, KeyAction::Handled,
       [](const App& a) {
         EXPECT_FALSE(a.help_open);
         EXPECT_TRUE(a.exclusions.empty()) << "x did not reach the mods";
       }},
      {"a only closes it", {}, {ch('a')}, KeyAction::Handled, [](const App&) {}},
      {"Ctrl-c interrupts", {}, {ctrl('c')}, KeyAction::Interrupt, [](const App&) {}},
      {"messages go on any key", [](App& a) { a.error_line = "old"; }, {key(KeyCode::down)}, KeyAction::Handled,
       [](const App& a) { EXPECT_FALSE(a.error_line); }},
  };
  run_key_cases(
      [] {
        App app = ready_app({playset_mod(1, "alpha")});
        app.help_open = true;
        return app;
      },
      cases);
}

// The cases start with "ev" typed into the search line. Letters that are commands elsewhere, `c`
// and `q`, are text here, but Ctrl-c still interrupts. Backspace removes a whole character: "é"
// takes two bytes in UTF-8, and both must go to get back to "ev".
TEST(BrowserKeys, SearchEditing) {
  const KeyCase cases[] = {
      {"a character is appended", {}, {ch('E')}, KeyAction::Handled,
       [](const App& a) { EXPECT_EQ(a.search_query, "evE"); }},
      {"a plain c is appended, not copied", {}, {ch('c')}, KeyAction::Handled,
       [](const App& a) {
         EXPECT_EQ(a.search_query, "evc");
         EXPECT_FALSE(a.pending_effect);
       }},
      {"q is text too", {}, {ch('q')}, KeyAction::Handled, [](const App& a) { EXPECT_EQ(a.search_query, "evq"); }},
      {"Ctrl-c interrupts and leaves the text", {}, {ctrl('c')}, KeyAction::Interrupt,
       [](const App& a) { EXPECT_EQ(a.search_query, "ev"); }},
      {"Backspace takes one character", {}, {ch(U'é'), key(KeyCode::backspace)}, KeyAction::Handled,
       [](const App& a) { EXPECT_EQ(a.search_query, "ev"); }},
      {"Backspace on nothing", [](App& a) { a.search_query.clear(); }, {key(KeyCode::backspace)}, KeyAction::Handled,
       [](const App& a) { EXPECT_EQ(a.search_query, ""); }},
      {"Enter keeps the text", {}, {key(KeyCode::enter)}, KeyAction::Handled,
       [](const App& a) {
         // Enter and Esc both hand the focus back to the list; they differ only in that Enter
         // keeps the query and Esc empties it.
         EXPECT_EQ(a.review_focus, ReviewFocus::List);
         EXPECT_EQ(a.search_query, "ev");
       }},
      {"Esc clears it", {}, {key(KeyCode::esc)}, KeyAction::Handled,
       [](const App& a) {
         EXPECT_EQ(a.review_focus, ReviewFocus::List);
         EXPECT_EQ(a.search_query, "");
       }},
      {"other keys do nothing", {}, {key(KeyCode::down), key(KeyCode::tab)}, KeyAction::Handled,
       [](const App& a) {
         EXPECT_EQ(a.review_focus, ReviewFocus::Search);
         // Down would have moved the selection to row 1 had it reached the list.
         EXPECT_EQ(a.selected_unit, 0u);
       }},
  };
  run_key_cases(
      [] {
        // The state is reached by keys, not by setting fields, so the way into the search line is
        // exercised as well.
        App app = five_units_app();
        app.handle_key(ch('/'));
        app.handle_key(ch('e'));
        app.handle_key(ch('v'));
        return app;
      },
      cases);
}

// Gathers the settings of the dialog so that a case compares all of them at once and notices a key
// that changes the wrong one. The values are given by position, so the order of the fields must
// match `options_of` and each braced list below.
struct Options {
  bool use_game_base, gui_scroll_merge, ignore_replace_path, force;
  std::size_t workers;
  bool operator==(const Options&) const = default;
};
Options options_of(const App& a) {
  return {a.use_game_base, a.gui_scroll_merge, a.ignore_replace_path, a.force, a.workers};
}
// The state every case starts from: the game base on, the other switches off and two workers, the
// count being set by the start function below.
constexpr Options kStartOptions{true, false, false, false, 2};

TEST(BrowserKeys, OptionsDialog) {
  // `options_dialog` is an optional that holds the selected row while the dialog is open, so
  // comparing it with a row also fails when the dialog has closed.
  const auto row = [](std::size_t r) { return [r](const App& a) { EXPECT_EQ(a.options_dialog, r); }; };
  const auto options = [](Options o, std::size_t r) {
    return [o, r](const App& a) {
      EXPECT_EQ(options_of(a), o);
      EXPECT_EQ(a.options_dialog, r);
    };
  };
  // The workers row is the fifth, index 4, so four Downs reach it from row 0.
  const std::vector<KeyEvent> to_workers(4, key(KeyCode::down));
  // Copies the four Downs and adds the case's own keys, leaving `to_workers` unchanged for the
  // next row.
  const auto plus = [&](std::vector<KeyEvent> more) {
    std::vector<KeyEvent> keys = to_workers;
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  };
  // In "force on row 3" End comes before three `j`; the row ends at 3, so End does not move the
  // cursor in this dialog. For the workers, minus goes from 2 to 1 and two more presses stay
  // there, while `+` and Right make 4. Those keys act only on row 4.
  const KeyCase cases[] = {
      {"Up stops at the first row", {}, {key(KeyCode::up), ch('k')}, KeyAction::Handled, row(0)},
      {"Down stops at workers", {}, plus({ch('j'), key(KeyCode::down)}), KeyAction::Handled, row(4)},
      {"Enter toggles the EU4 base", {}, {key(KeyCode::enter)}, KeyAction::Handled,
       options({false, false, false, false, 2}, 0)},
      {"Space toggles GUI scroll merge", {}, {ch('j'), ch(' ')}, KeyAction::Handled,
       options({true, true, false, false, 2}, 1)},
      {"Enter twice toggles back", {}, {ch('j'), ch('j'), key(KeyCode::enter), key(KeyCode::enter)},
       KeyAction::Handled, options(kStartOptions, 2)},
      {"force on row 3", {}, {key(KeyCode::end), ch('j'), ch('j'), ch('j'), key(KeyCode::enter)}, KeyAction::Handled,
       options({true, false, false, true, 2}, 3)},
      {"Enter on workers changes nothing", {}, plus({key(KeyCode::enter), ch(' ')}), KeyAction::Handled,
       options(kStartOptions, 4)},
      {"- stops at 1", {}, plus({ch('-'), key(KeyCode::left), ch('-')}), KeyAction::Handled,
       options({true, false, false, false, 1}, 4)},
      {"+ and Right add", {}, plus({ch('+'), key(KeyCode::right)}), KeyAction::Handled,
       options({true, false, false, false, 4}, 4)},
      {"+ elsewhere does nothing", {}, {ch('+'), key(KeyCode::left)}, KeyAction::Handled, options(kStartOptions, 0)},
      {"o closes", {}, {ch('o')}, KeyAction::Handled, [](const App& a) { EXPECT_FALSE(a.options_dialog); }},
      {"Esc closes", {}, {key(KeyCode::esc)}, KeyAction::Handled,
       [](const App& a) { EXPECT_FALSE(a.options_dialog); }},
      {"q quits", {}, {ch('q')}, KeyAction::Quit, [](const App&) {}},
      {"Ctrl-c interrupts", {}, {ctrl('c')}, KeyAction::Interrupt, [](const App&) {}},
      {"a starts nothing", {}, {ch('a')}, KeyAction::Handled, options(kStartOptions, 0)},
  };
  run_key_cases(
      [] {
        App app = ready_app({playset_mod(1, "alpha")});
        // A fixed count gives the cases a known number to step up and down from.
        app.workers = 2;
        app.handle_key(ch('o'));
        return app;
      },
      cases);
}

// Only `y` answers with `BuildBaseData`. Any other key closes the question and is used up by that,
// except that `q` also quits and Ctrl-c interrupts.
TEST(BrowserKeys, BuildConfirmation) {
  const auto closed = [](const App& a) { EXPECT_FALSE(a.confirm_build); };
  const KeyCase cases[] = {
      {"y builds", {}, {ch('y')}, KeyAction::BuildBaseData, closed},
      {"n closes", {}, {ch('n')}, KeyAction::Handled, closed},
      {"any key closes", {}, {key(KeyCode::down)}, KeyAction::Handled,
       [](const App& a) {
         EXPECT_FALSE(a.confirm_build);
         // There are two mods, so a Down that went on to the list would show here as row 1.
         EXPECT_EQ(a.selected_mod, 0u) << "the key does nothing else";
       }},
      {"q quits", {}, {ch('q')}, KeyAction::Quit, closed},
      {"Ctrl-c interrupts", {}, {ctrl('c')}, KeyAction::Interrupt, [](const App&) {}},
  };
  run_key_cases(
      [] {
        App app = ready_app({playset_mod(1, "alpha"), playset_mod(2, "beta")});
        app.base_data_ready = false;
        // Checked in the start function, so each case also confirms that `B` by itself only asks
        // and does not start the build.
        EXPECT_EQ(app.handle_key(ch('B')), KeyAction::Handled);
        EXPECT_TRUE(app.confirm_build);
        return app;
      },
      cases);
}

// Stricter than the build question: a key without a meaning here, such as `x`, leaves it open
// instead of closing it, and `q` quits without closing it. Only `y` goes on to the analysis.
TEST(BrowserKeys, LeaveOutConfirmation) {
  const auto open = [](bool is_open) { return [is_open](const App& a) { EXPECT_EQ(a.confirm_leave_out, is_open); }; };
  const KeyCase cases[] = {
      {"y analyzes", {}, {ch('y')}, KeyAction::Analyze, open(false)},
      {"n closes", {}, {ch('n')}, KeyAction::Handled, open(false)},
      {"Esc closes", {}, {key(KeyCode::esc)}, KeyAction::Handled, open(false)},
      {"q quits and leaves it open", {}, {ch('q')}, KeyAction::Quit, open(true)},
      {"x does nothing", {}, {ch('x')}, KeyAction::Handled,
       [](const App& a) {
         EXPECT_TRUE(a.confirm_leave_out);
         // The cursor is on "beta", so an `x` that reached the list would have included it again
         // and emptied the set.
         EXPECT_EQ(a.exclusions, std::set<std::string>{"beta"});
       }},
      {"Ctrl-c interrupts", {}, {ctrl('c')}, KeyAction::Interrupt, open(true)},
  };
  run_key_cases(
      [] {
        App app = ready_app({playset_mod(1, "alpha"), playset_mod(2, "beta")});
        // Moves to "beta" and excludes it. A mod that is left out is what turns `a` from an
        // immediate analysis into a question.
        app.handle_key(ch('j'));
        app.handle_key(ch('x'));
        EXPECT_EQ(app.handle_key(ch('a')), KeyAction::Handled);
        EXPECT_TRUE(app.confirm_leave_out);
        return app;
      },
      cases);
}

// Uses the three mods of which two are broken, so `a` is refused unless a case excludes the broken
// ones or removes their errors. The checks compare whole messages, so a change of wording in the
// app has to be made here as well.
TEST(BrowserKeys, MainKeysByPhase) {
  // Puts the app into a phase by assigning it, without the work that normally leads there. The
  // phase is captured by value because the returned function outlives this call.
  const auto in_phase = [](BrowserPhase p) { return [p](App& a) { a.phase = p; }; };
  // Both lines must be empty. A key clears what an earlier one left, so a message here could only
  // come from the key just sent.
  const auto no_message = [](const App& a) {
    EXPECT_FALSE(a.error_line);
    EXPECT_FALSE(a.info_line);
  };
  const auto error = [](std::string text) { return [text](const App& a) { EXPECT_EQ(a.error_line, text); }; };
  const auto info = [](std::string text) { return [text](const App& a) { EXPECT_EQ(a.info_line, text); }; };
  // `r` and `B` are refused with the same words in all three busy phases: inspecting, analyzing
  // and building.
  const std::string wait = "Wait for the current work to finish.";
  const KeyCase cases[] = {
      {"r re-inspects at rest", {}, {ch('r')}, KeyAction::Reinspect, no_message},
      {"r while inspecting says why it waits", in_phase(phase::Inspecting{}), {ch('r')}, KeyAction::Handled,
       error(wait)},
      {"r while analyzing", in_phase(phase::Analyzing{}), {ch('r')}, KeyAction::Handled, error(wait)},
      {"r while building", in_phase(phase::BuildingBaseData{}), {ch('r')}, KeyAction::Handled, error(wait)},
      {"r after a failed analysis", in_phase(phase::AnalysisFailed{"boom"}), {ch('r')}, KeyAction::Reinspect,
       no_message},
      {"B while inspecting", in_phase(phase::Inspecting{}), {ch('B')}, KeyAction::Handled,
       [&](const App& a) {
         EXPECT_EQ(a.error_line, wait);
         // A refused `B` must not leave the question open behind the message.
         EXPECT_FALSE(a.confirm_build);
       }},
      {"B while analyzing", in_phase(phase::Analyzing{}), {ch('B')}, KeyAction::Handled, error(wait)},
      {"B while building", in_phase(phase::BuildingBaseData{}), {ch('B')}, KeyAction::Handled, error(wait)},
      {"B without a game", [](App& a) { a.inspection->game.install_path.reset(); }, {ch('B')}, KeyAction::Handled,
       error("The EU4 installation was not found, so there is nothing to build base data from.")},
      {"a names the two problem mods", {}, {ch('a')}, KeyAction::Handled,
       error("2 mods cannot be analyzed. Press X to exclude them all, or x on a selected mod.")},
      {"X then a asks to leave them out", {}, {ch('X'), ch('a')}, KeyAction::Handled,
       [](const App& a) {
         // `X` excludes just the mods with an error. With those gone nothing blocks the analysis,
         // but the exclusions make `a` ask first.
         EXPECT_EQ(a.exclusions, (std::set<std::string>{"111", "333"}));
         EXPECT_TRUE(a.confirm_leave_out);
         EXPECT_FALSE(a.error_line);
       }},
      {"one problem mod left", {}, {ch('x'), ch('a')}, KeyAction::Handled,
       error("1 mod cannot be analyzed. Press X to exclude it, or x on a selected mod.")},
      {"a without exclusions analyzes",
       [](App& a) {
         // Without the errors nothing blocks `a`. The keys go to the third mod and press `x`
         // twice, out and in again, so the set is empty and the analysis starts without a
         // question.
         for (DetectedPlaysetMod& mod : a.inspection->playset->mods) mod.source_error.reset();
       },
       {ch('j'), ch('j'), ch('x'), ch('x'), ch('a')}, KeyAction::Analyze,
       [](const App& a) {
         EXPECT_TRUE(a.exclusions.empty()) << "x twice on one mod";
         EXPECT_FALSE(a.confirm_leave_out);
       }},
      {"? opens the help", {}, {ch('?')}, KeyAction::Handled, [](const App& a) { EXPECT_TRUE(a.help_open); }},
      {"o opens the options on row 0", {}, {ch('o')}, KeyAction::Handled,
       [](const App& a) { EXPECT_EQ(a.options_dialog, std::size_t{0}); }},
      {"m releases the mouse", {}, {ch('m')}, KeyAction::Handled,
       [](const App& a) {
         EXPECT_FALSE(a.mouse_captured);
         // The app does not switch the mouse mode itself: it leaves the request in
         // `pending_effect`, where a caller can pick it up and carry it out.
         EXPECT_EQ(a.pending_effect, BrowserEffect(effect::SetMouseCapture{false}));
         EXPECT_EQ(a.info_line, "Mouse released: select text with the terminal; press m to capture it again.");
       }},
      {"m twice captures it again", {}, {ch('m'), ch('m')}, KeyAction::Handled,
       [](const App& a) {
         EXPECT_TRUE(a.mouse_captured);
         // Nothing takes the effect between the two presses, so the second request has replaced
         // the first.
         EXPECT_EQ(a.pending_effect, BrowserEffect(effect::SetMouseCapture{true}));
         EXPECT_EQ(a.info_line, "Mouse captured: click panels and rows, scroll with the wheel.");
       }},
      {"C copies the command while busy", in_phase(phase::Analyzing{}), {ch('C')}, KeyAction::Handled,
       [](const App& a) {
         // Copying works while an analysis runs, when `r` and `B` are refused. The command line
         // shows the options of this app, which are at their start values.
         EXPECT_EQ(a.pending_effect, BrowserEffect(effect::CopyToClipboard{"kelm merge --out <OUT> --non-interactive"}));
         EXPECT_EQ(a.info_line, "Copied the analysis command.");
       }},
      {"c with nothing focused copies nothing", [](App& a) { a.playset_focus = PlaysetFocus::Detail; a.selected_mod = 9; },
       {ch('c')}, KeyAction::Handled,
       [&](const App& a) {
         EXPECT_EQ(a.pending_effect, BrowserEffect(effect::CopyToClipboard{""}));
         EXPECT_EQ(a.info_line, "Copied 0 characters.");
       }},
      {"c counts characters, not bytes", [](App& a) { a.inspection->playset->mods[1].name = "Mod é"; },
       {ch('j'), ch('c')}, KeyAction::Handled, info("Copied 14 characters.")},
      {"i before an analysis says why", {}, {ch('i')}, KeyAction::Handled,
       [](const App& a) {
         // The refused key leaves the view where it was and gives the reason in the error line.
         EXPECT_EQ(a.view, BrowserView::Playset);
         EXPECT_EQ(a.error_line, "There is no review yet: it opens once an analysis has finished. Press a to analyze.");
       }},
      {"p during an analysis says when", in_phase(phase::Analyzing{}), {ch('p')}, KeyAction::Handled,
       error("The review opens when the analysis finishes.")},
      {"i after a failed analysis", in_phase(phase::AnalysisFailed{"boom"}), {ch('i')}, KeyAction::Handled,
       error("The analysis failed, so there is no review; the reason is under Issues. Press r to try again.")},
      {"the filter keys before an analysis", {}, {ch('/')}, KeyAction::Handled,
       error("The filter and search work on the review. There is no review yet: it opens once an analysis has "
             "finished. Press a to analyze.")},
      {"X with nothing to exclude",
       [](App& a) {
         for (DetectedPlaysetMod& mod : a.inspection->playset->mods) mod.source_error.reset();
       },
       {ch('X')}, KeyAction::Handled, error("Every mod can be analyzed; nothing to exclude.")},
      {"a on an empty playset says where kelm looked",
       [](App& a) {
         a.inspection->playset->mods.clear();
         // The message names the file the playset was read from, so the path set here must come
         // back in the expected text.
         a.inspection->playset->source_path = "/eu4/dlc_load.json";
       },
       {ch('a')}, KeyAction::Handled,
       error("No mods to analyze: /eu4/dlc_load.json lists none. Choose mods in the EU4 launcher and press r, or list "
             "them in a kelm.toml and run kelm merge ./kelm.toml --out <OUT>.")},
      {"w and x without a mod", [](App& a) { a.inspection->playset->mods.clear(); }, {ch('x')}, KeyAction::Handled,
       error("No mod is selected: the playset lists none.")},
      {"a key clears both lines", [](App& a) { a.error_line = "e"; a.info_line = "i"; }, {ch('j')},
       KeyAction::Handled, no_message},
      {"q quits", {}, {ch('q')}, KeyAction::Quit, no_message},
      {"Ctrl-c interrupts", {}, {ctrl('c')}, KeyAction::Interrupt, no_message},
  };
  run_key_cases(three_mods_two_broken, cases);
}

// Fifteen mods are enough to show the page step of 10: Page Down twice goes 0, 10, 14 and stops at
// the last, and Page Up from 12 lands on 2. The focused panel decides whether a key moves the
// selection or scrolls the detail or the issues.
TEST(BrowserKeys, PlaysetViewByFocus) {
  const auto mod = [](std::size_t selected, std::uint16_t detail_scroll) {
    return [=](const App& a) {
      EXPECT_EQ(a.selected_mod, selected);
      EXPECT_EQ(a.mod_detail_scroll, detail_scroll);
    };
  };
  const auto focus = [](PlaysetFocus f) { return [f](const App& a) { EXPECT_EQ(a.playset_focus, f); }; };
  // The offsets are 16 bits wide. End sets 65535, and a further Page Down must stay there;
  // wrapping round would give 9. In the plain detail case 10 + 1 - 1 + 1 makes 11.
  const auto scrolls = [](std::uint16_t detail, std::uint16_t issues) {
    return [=](const App& a) {
      EXPECT_EQ(a.mod_detail_scroll, detail);
      EXPECT_EQ(a.issues_scroll, issues);
      EXPECT_EQ(a.selected_mod, 0u);
    };
  };
  // A non-zero offset makes a reset visible: Down selects another mod and sets it to 0, while Up
  // on the first row changes no selection and keeps the 7.
  const auto scrolled = [](App& a) { a.mod_detail_scroll = 7; };
  const KeyCase cases[] = {
      {"Tab cycles", {}, {key(KeyCode::tab)}, KeyAction::Handled, focus(PlaysetFocus::Detail)},
      {"Tab three times comes back", {}, std::vector<KeyEvent>(3, key(KeyCode::tab)), KeyAction::Handled,
       focus(PlaysetFocus::Mods)},
      {"BackTab goes the other way", {}, {key(KeyCode::back_tab)}, KeyAction::Handled, focus(PlaysetFocus::Issues)},
      {"BackTab twice", {}, {key(KeyCode::back_tab), key(KeyCode::back_tab)}, KeyAction::Handled,
       focus(PlaysetFocus::Detail)},
      {"Down moves and resets the detail", scrolled, {key(KeyCode::down)}, KeyAction::Handled, mod(1, 0)},
      {"Up at the top keeps the detail scroll", scrolled, {key(KeyCode::up)}, KeyAction::Handled, mod(0, 7)},
      {"j, G, k", {}, {ch('j'), ch('G'), ch('k')}, KeyAction::Handled, mod(13, 0)},
      {"End then Down stays on the last", {}, {key(KeyCode::end), key(KeyCode::down)}, KeyAction::Handled, mod(14, 0)},
      {"Page Down twice stops at the last", {}, {key(KeyCode::page_down), key(KeyCode::page_down)},
       KeyAction::Handled, mod(14, 0)},
      {"Page Up from 12", {}, {key(KeyCode::page_down), ch('j'), ch('j'), key(KeyCode::page_up)}, KeyAction::Handled,
       mod(2, 0)},
      {"g goes home", {}, {ch('G'), ch('g')}, KeyAction::Handled, mod(0, 0)},
      {"Detail scrolls", {}, {key(KeyCode::tab), key(KeyCode::page_down), ch('j'), ch('k'), ch('j')},
       KeyAction::Handled, scrolls(11, 0)},
      {"Detail saturates at the end", {}, {key(KeyCode::tab), key(KeyCode::end), key(KeyCode::page_down)},
       KeyAction::Handled, scrolls(65535, 0)},
      {"Detail saturates at 0", {}, {key(KeyCode::tab), key(KeyCode::page_up), ch('k')}, KeyAction::Handled,
       scrolls(0, 0)},
      {"Issues scroll", {}, {key(KeyCode::back_tab), key(KeyCode::page_down), ch('g'), ch('j')}, KeyAction::Handled,
       scrolls(0, 1)},
      {"Esc before an analysis stays", {}, {key(KeyCode::esc)}, KeyAction::Handled,
       [](const App& a) { EXPECT_EQ(a.view, BrowserView::Playset); }},
      {"x without a playset", [](App& a) { a.inspection->playset.reset(); }, {ch('x'), ch('X'), ch('j')},
       KeyAction::Handled, [](const App& a) {
         // With no playset at all the exclude and move keys must still be harmless, not only with
         // an empty list of mods.
         EXPECT_TRUE(a.exclusions.empty());
         EXPECT_EQ(a.selected_mod, 0u);
       }},
      {"digits in the Playset view after an analysis", [](App& a) {
         // A finished analysis opens the review, so the view is set back afterwards to test the
         // digits in the other one.
         a.begin_analysis();
         a.finish_analysis(AnalysisView{});
         a.view = BrowserView::Playset;
       },
       {ch('3')}, KeyAction::Handled, [](const App& a) {
         EXPECT_EQ(a.error_line, "The filter and search work on the review: press i to return to it.");
         // The digit must not change the filter while the review is out of sight.
         EXPECT_EQ(a.disposition_filter, kAllDispositions);
       }},
  };
  run_key_cases(
      [] {
        std::vector<DetectedPlaysetMod> mods;
        // The names run from m1 to m15 but the rows from 0 to 14, so row 14 in the cases is the
        // last mod.
        for (std::uint64_t i = 1; i <= 15; ++i) mods.push_back(playset_mod(i, "m" + std::to_string(i)));
        return ready_app(std::move(mods));
      },
      cases);
}

// `i` and `p` each go both ways between the two views. Tab comes before Esc so that the return is
// tried with the focus off the list of mods.
TEST(BrowserKeys, ViewSwitchAfterAnAnalysis) {
  App app = five_units_app();
  EXPECT_EQ(app.view, BrowserView::Review);
  app.handle_key(ch('i'));
  EXPECT_EQ(app.view, BrowserView::Playset);
  app.handle_key(key(KeyCode::tab));
  app.handle_key(key(KeyCode::esc));
  EXPECT_EQ(app.view, BrowserView::Review) << "Esc returns from any focus";
  app.handle_key(ch('p'));
  EXPECT_EQ(app.view, BrowserView::Playset);
  app.handle_key(ch('p'));
  EXPECT_EQ(app.view, BrowserView::Review);
}

// The row's unit id, or "-" when no visible row is selected.
std::string selected_id(const App& a) {
  // `selected_unit` is a row in the filtered list, not an index into the units, so the id takes
  // two lookups. The bound check comes first, which also keeps `analysis()` from being
  // dereferenced when no unit is visible.
  const auto visible = a.visible_units();
  return a.selected_unit < visible.size() ? a.analysis()->units[visible[a.selected_unit]].id : "-";
}

// The selection follows the unit, not the row. `j` selects history/b.txt on row 1; filter 3 leaves
// it visible as row 0 and it stays selected, while filter 1 hides it and the first visible row
// takes over. Likewise the last unit goes from row 4 to 1 under filter 1 and back to 4 under 0.
TEST(BrowserKeys, ReviewViewByFocus) {
  const auto at = [](std::string id, std::size_t row, std::uint16_t scroll = 0) {
    return [=](const App& a) {
      EXPECT_EQ(selected_id(a), id);
      EXPECT_EQ(a.selected_unit, row);
      EXPECT_EQ(a.unit_detail_scroll, scroll);
    };
  };
  const auto focus = [](ReviewFocus f) { return [f](const App& a) { EXPECT_EQ(a.review_focus, f); }; };
  // Opens the detail of the second unit at offset 5. From there Page Down and `k` give 5 + 10 - 1
  // = 14, the offset one case expects.
  const auto detail = [](App& a) {
    a.handle_key(ch('j'));
    a.handle_key(key(KeyCode::enter));
    a.unit_detail_scroll = 5;
  };
  const KeyCase cases[] = {
      {"filter keeps a unit that stays visible", {}, {ch('j'), ch('3')}, KeyAction::Handled,
       at("file:history/b.txt", 0)},
      {"filter that hides it selects the first row", {}, {ch('j'), ch('1')}, KeyAction::Handled,
       at("file:events/a.txt", 0)},
      {"back to all keeps it", {}, {ch('G'), ch('1'), ch('0')}, KeyAction::Handled,
       at("file:localisation/z_l_english.yml", 4)},
      {"a filter change resets the detail scroll but not the focus", detail, {ch('0')}, KeyAction::Handled,
       [](const App& a) {
         // The filter already showed all units, so choosing 0 again hides nothing, yet it still
         // sets the offset back.
         EXPECT_EQ(a.unit_detail_scroll, 0);
         EXPECT_EQ(a.review_focus, ReviewFocus::Detail);
       }},
      {"EVENT finds the events family", {}, {ch('/'), ch('E'), ch('V'), ch('E'), ch('N'), ch('T'), key(KeyCode::enter)},
       KeyAction::Handled,
       [](const App& a) {
         // The second unit lies under history/ in its id and is found through its family, so the
         // search looks at more than paths, and upper case makes no difference.
         EXPECT_EQ(a.visible_units(), (std::vector<std::size_t>{0, 1}));
         EXPECT_EQ(a.review_focus, ReviewFocus::List);
       }},
      {"the search keeps the selected unit", {}, {ch('j'), ch('/'), ch('v'), ch('e'), ch('n')}, KeyAction::Handled,
       at("file:history/b.txt", 1)},
      {"Esc in the list clears the search", {}, {ch('/'), ch('i'), key(KeyCode::enter), key(KeyCode::esc)},
       KeyAction::Handled, [](const App& a) { EXPECT_EQ(a.search_query, ""); }},
      {"Enter opens the detail", {}, {key(KeyCode::enter)}, KeyAction::Handled, focus(ReviewFocus::Detail)},
      {"Right, Tab and BackTab open it too", {}, {key(KeyCode::right), key(KeyCode::left), key(KeyCode::tab),
                                                 key(KeyCode::esc), key(KeyCode::back_tab)},
       KeyAction::Handled, focus(ReviewFocus::Detail)},
      {"no detail without a visible row", {}, {ch('/'), ch('z'), ch('z'), key(KeyCode::enter), key(KeyCode::enter)},
       KeyAction::Handled, focus(ReviewFocus::List)},
      {"Detail keys scroll", detail, {key(KeyCode::page_down), ch('k')}, KeyAction::Handled,
       at("file:history/b.txt", 1, 14)},
      {"Detail End and Home", detail, {ch('G')}, KeyAction::Handled, at("file:history/b.txt", 1, 65535)},
      {"Detail Left returns to the list", detail, {key(KeyCode::left)}, KeyAction::Handled,
       focus(ReviewFocus::List)},
      {"list moves reset the scroll", [](App& a) { a.unit_detail_scroll = 3; }, {key(KeyCode::page_down)},
       KeyAction::Handled, at("file:localisation/z_l_english.yml", 4)},
      {"Up at the top keeps the scroll", [](App& a) { a.unit_detail_scroll = 3; }, {ch('k')}, KeyAction::Handled,
       at("file:events/a.txt", 0, 3)},
      {"x does nothing here", {}, {ch('x')}, KeyAction::Handled,
       [](const App& a) { EXPECT_TRUE(a.exclusions.empty()); }},
  };
  run_key_cases(five_units_app, cases);
}

// A unit must pass both the filter and the search: "events" alone would match units 0 and 1, but
// filter 0 lets only 0 and 4 through, which leaves 0. The filter holds the disposition's number,
// one less than the digit key that selects it.
TEST(BrowserSelections, VisibleUnitsByFilterAndSearch) {
  struct Case {
    std::uint8_t filter;
    std::string search;
    std::vector<std::size_t> visible;
  } cases[] = {
      {kAllDispositions, "", {0, 1, 2, 3, 4}},
      {0, "", {0, 4}},
      {5, "", {2}},
      {4, "", {}},
      {kAllDispositions, "EVENT", {0, 1}},
      {kAllDispositions, "history", {1}},
      {0, "events", {0}},
      {kAllDispositions, "00_y", {3}},  // the file name the list shows for the module
      {kAllDispositions, "IDEAS/y", {3}},
      {kAllDispositions, "00_country_ideas", {3}},  // a contributor's own file, as the questions name it
      {kAllDispositions, "zzz", {}},
  };
  for (const Case& c : cases) {
    App app = five_units_app();
    // The fields are set directly, so only the computation of the visible rows is tested, not the
    // reselection that goes with the keys.
    app.disposition_filter = c.filter;
    app.search_query = c.search;
    EXPECT_EQ(app.visible_units(), c.visible) << int{c.filter} << " " << c.search;
  }
  App before = ready_app({playset_mod(1, "alpha")});
  EXPECT_TRUE(before.visible_units().empty()) << "no analysis";
}

// `exclusions` may name mods that the playset does not hold, such as "gone"; the effective set
// leaves them out. Of three mods two are excluded, so one is included, and that one counts
// although it has an error.
TEST(BrowserSelections, ExcludedMods) {
  App app = ready_app({playset_mod(1, "alpha"), playset_mod(2, "beta", "broken"), playset_mod(3, "gamma", "empty")});
  app.exclusions = {"gamma", "alpha", "gone"};
  EXPECT_EQ(excluded_mod_ids(app.inspection, app.exclusions), (std::vector<std::string>{"alpha", "gamma"}));
  EXPECT_EQ(app.effective_exclusions(), (std::set<std::string>{"alpha", "gamma"}));
  EXPECT_EQ(app.included_count(), 1u);
  ASSERT_EQ(app.problem_mods().size(), 1u) << "an excluded mod with an error is no problem";
  EXPECT_EQ(app.problem_mods()[0]->id, "beta");
  // Without an inspection there is no playset to match against, so no exclusion takes effect.
  EXPECT_TRUE(excluded_mod_ids(std::nullopt, app.exclusions).empty());

}

// The unit at index 2 has disposition 5, which key 6 selects. It must show under that key and
// under 0 for all, and under none of the keys 1 to 5.
TEST(BrowserKeys, DeferredUnitUnderEachFilter) {
  for (char32_t filter = U'0'; filter <= U'6'; ++filter) {
    App app = five_units_app();
    app.handle_key(ch(filter));
    const auto visible = app.visible_units();
    const bool shown = std::ranges::find(visible, std::size_t{2}) != visible.end();
    EXPECT_EQ(shown, filter == U'0' || filter == U'6') << static_cast<char>(filter);
  }
}

// Each case spoils one condition of an app that could analyze and expects the reason for just that
// cause. The texts tell the user which key to press next, so they are compared in full.
TEST(BrowserAnalysisGate, BlockedReasonPerCause) {
  struct Case {
    const char* name;
    std::function<void(App&)> setup;
    std::string reason;
  } cases[] = {
      // An analysis takes the input it was started on.
      {"analyzed",
       [](App& a) {
         a.phase = phase::Analyzed{};
         // The flag is off here as well as in "input not ready", yet the messages differ: the
         // phase decides whether the input counts as used up or as blocked by issues.
         a.analysis_input_ready = false;
       },
       "This input snapshot was already analyzed. Press r to re-inspect and analyze again."},
      {"failed",
       [](App& a) {
         a.phase = phase::AnalysisFailed{"x"};
         a.analysis_input_ready = false;
       },
       "This input snapshot was already analyzed. Press r to re-inspect and analyze again."},
      {"building", [](App& a) { a.phase = phase::BuildingBaseData{}; },
       "Base data is being built; analysis can start when it finishes."},
      {"inspecting", [](App& a) { a.phase = phase::Inspecting{}; },
       "Still inspecting the input; analysis can start when it finishes."},
      {"analyzing", [](App& a) { a.phase = phase::Analyzing{}; }, "An analysis is already running."},
      {"input not ready", [](App& a) { a.analysis_input_ready = false; },
       "Cannot analyze: the issues listed under Issues block this input. Fix them, then press r."},
      {"no base data", [](App& a) { a.base_data_ready = false; },
       "The EU4 base data is not ready. Press B to build it here, or press o and turn off the EU4 base as ancestor "
       "(--no-game-base)."},
      {"one problem mod", [](App& a) { a.inspection->playset->mods[0].source_error = "broken"; },
       "1 mod cannot be analyzed. Press X to exclude it, or x on a selected mod."},
      {"every mod excluded", [](App& a) { a.exclusions = {"alpha", "beta"}; },
       "Every mod is excluded; press x to include one again."},
      {"no mods", [](App& a) { a.inspection->playset->mods.clear(); },
       "No mods to analyze: no launcher playset was found. Choose mods in the EU4 launcher and press r, or list them "
       "in a kelm.toml and run kelm merge ./kelm.toml --out <OUT>."},
      {"no launcher playset where kelm looked",
       [](App& a) {
         // With no playset the path can only come from the prepared input, so one is created to
         // hold it. Compare "no mods", where neither names a place and the message says only that
         // none was found.
         a.inspection->playset.reset();
         a.inspection->prepared.emplace();
         a.inspection->prepared->playset_path = "/eu4/dlc_load.json";
       },
       "No mods to analyze: no launcher playset at /eu4/dlc_load.json. Choose mods in the EU4 launcher and press r, "
       "or list them in a kelm.toml and run kelm merge ./kelm.toml --out <OUT>."},
  };
  for (const Case& c : cases) {
    App app = ready_app({playset_mod(1, "alpha"), playset_mod(2, "beta")});
    // Makes sure the app could analyze before the change, so that a refusal afterwards is due to
    // `c.setup` alone.
    ASSERT_TRUE(app.can_analyze());
    c.setup(app);
    EXPECT_FALSE(app.can_analyze()) << c.name;
    EXPECT_EQ(app.analyze_blocked_reason(), c.reason) << c.name;
  }
  App no_base_needed = ready_app({playset_mod(1, "alpha")});
  no_base_needed.base_data_ready = false;
  // Missing base data blocks only while the game base is in use; with the option off the same app
  // may start.
  no_base_needed.use_game_base = false;
  EXPECT_TRUE(no_base_needed.can_analyze());
  App empty = ready_app({});
  EXPECT_FALSE(empty.can_analyze());
}

// Changes one thing after an analysis has started and asks whether the result still fits the
// settings. Exclusions are compared by their effect on the playset: adding "gone" changes nothing,
// whereas removing the mod "alpha" counts as a change though the set of exclusions is untouched.
TEST(BrowserAnalysisGate, SettingsChangedAgainstTheLastAnalysis) {
  struct Case {
    const char* name;
    std::function<void(App&)> change;
    bool changed;
  } cases[] = {
      {"nothing", [](App&) {}, false},
      {"workers", [](App& a) { a.workers = 9; }, true},
      {"game base", [](App& a) { a.use_game_base = false; }, true},
      {"GUI scroll merge", [](App& a) { a.gui_scroll_merge = true; }, true},
      {"replace_path", [](App& a) { a.ignore_replace_path = true; }, true},
      {"force", [](App& a) { a.force = true; }, true},
      {"a playset mod excluded", [](App& a) { a.exclusions.insert("beta"); }, true},
      {"a mod no longer in the playset excluded", [](App& a) { a.exclusions.insert("gone"); }, false},
      {"an exclusion's mod left the playset",
       [](App& a) { a.inspection->playset->mods.erase(a.inspection->playset->mods.begin()); }, true},
  };
  for (const Case& c : cases) {
    App app = ready_app({playset_mod(1, "alpha"), playset_mod(2, "beta")});
    // With no earlier analysis there is nothing to differ from, so the answer is false.
    EXPECT_FALSE(app.settings_changed()) << "no analysis yet";
    // "alpha" is in the playset and "old" is not, so the snapshot that `begin_analysis` takes must
    // hold the first alone.
    app.exclusions = {"alpha", "old"};
    app.begin_analysis();
    EXPECT_EQ(app.analyzed_settings->exclusions, std::set<std::string>{"alpha"}) << "only effective exclusions";
    c.change(app);
    EXPECT_EQ(app.settings_changed(), c.changed) << c.name;
  }
}

// `take_analysis_request` says whether to start now. Mods left out make it open the question and
// return false, so the start then waits for the answer; an exclusion that matches no mod does not
// count.
TEST(BrowserAnalysisGate, AnalysisAfterInspection) {
  struct Case {
    const char* name;
    bool requested;
    std::set<std::string> exclusions;
    bool input_ready;
    bool starts;
    bool asks;
  } cases[] = {
      {"not requested", false, {}, true, false, false},
      {"requested", true, {}, true, true, false},
      {"requested with a mod left out", true, {"beta"}, true, false, true},
      {"requested, only stale exclusions", true, {"gone"}, true, true, false},
      {"requested but blocked", true, {}, false, false, false},
  };
  for (const Case& c : cases) {
    App app = ready_app({playset_mod(1, "alpha"), playset_mod(2, "beta")});
    app.analyze_after_inspection = c.requested;
    app.exclusions = c.exclusions;
    app.analysis_input_ready = c.input_ready;
    EXPECT_EQ(app.take_analysis_request(), c.starts) << c.name;
    EXPECT_EQ(app.confirm_leave_out, c.asks) << c.name;
    // The request is used up in every case, even when the input is blocked, so it cannot start an
    // analysis after some later inspection.
    EXPECT_FALSE(app.analyze_after_inspection) << c.name;
  }
}

// Takes one app through a cancelled and then a successful analysis, then through both ends of a
// base data build. The selection is put on row 3 and the view on the playset first, so that the
// resets after the success can be seen.
TEST(BrowserAnalysisGate, AnalysisLifecycle) {
  App app = five_units_app();
  app.view = BrowserView::Playset;
  app.selected_unit = 3;
  app.handle_key(ch('r'));
  // Stands in for the inspection that `r` asks for: the key only returns a request, so the phase
  // and the flag are set by hand.
  app.phase = phase::Ready{};
  app.analysis_input_ready = true;
  app.begin_analysis();
  EXPECT_FALSE(app.analysis_input_ready) << "one inspection feeds one analysis";
  ASSERT_TRUE(std::holds_alternative<phase::Analyzing>(app.phase));
  EXPECT_FALSE(std::get<phase::Analyzing>(app.phase).progress);
  app.finish_analysis(std::unexpected("analysis cancelled"));
  EXPECT_EQ(std::get<phase::AnalysisFailed>(app.phase).message, "analysis cancelled");
  EXPECT_EQ(app.view, BrowserView::Playset) << "a failure keeps the view";
  // Moves the focus away from the list so that its return there after a success is a real change.
  app.review_focus = ReviewFocus::Detail;
  app.finish_analysis(AnalysisView{});
  EXPECT_EQ(app.view, BrowserView::Review);
  EXPECT_EQ(app.review_focus, ReviewFocus::List);
  EXPECT_EQ(app.selected_unit, 0u);

  // The lines of the build's output are joined with blanks into the single info line.
  app.finish_data_build(std::vector<std::string>{"built and installed base data: game=eu4", "in 3 s"});
  EXPECT_EQ(app.info_line, "Base data built. built and installed base data: game=eu4 in 3 s");
  app.finish_data_build(std::unexpected("no disk"));
  EXPECT_EQ(app.error_line, "Building base data failed: no disk");
}

}  // namespace
}  // namespace kelm_cli::tui::browser::app
