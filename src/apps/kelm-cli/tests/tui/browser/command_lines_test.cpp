// What the browser copies and runs: the focused text, the merge and data-build arguments it
// rebuilds from its options, and the merge command line a user pastes into a shell.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "browser_app_fixture.h"
#include "kelm/merge/analyze/merge_workers.h"
#include "kelm_cli/tui/browser/render/plain_text.h"
#include "kelm_cli/tui/browser/render/unit_detail.h"
#include "testing/temp_dir.h"

namespace kelm_cli::tui::browser::app {
namespace {

using namespace testing;
using kelm::merge::analyze::default_merge_workers;

// alpha plain; beta with a version, two dependencies and a source error; two readiness issues,
// the second with an action.
App two_mods_two_issues() {
  // The third argument is the source error, which comes back as the last line of beta's detail
  // text.
  DetectedPlaysetMod beta = playset_mod(2, "beta", "descriptor.mod is missing");
  beta.version = "1.2";
  // The lookup is exact: the playset holds the id alpha and the name Mod alpha, neither of them
  // equal to Alpha. Both dependencies therefore count as lacking in the Issues cases.
  beta.declared_dependencies = {"Alpha", "Core"};
  App app = ready_app({playset_mod(1, "alpha"), std::move(beta)});
  // Only the second issue carries an action, so only its entry in the copied text ends with an
  // arrow line.
  app.inspection->issues = {{"steam", "Steam", "not running", std::nullopt},
                            {"base", "Base data", "missing", "press B"}};
  return app;
}

TEST(BrowserFocusedText, ByLayoutAndFocus) {
  // What the Issues panel shows: the readiness issues, then the dependencies beta lacks.
  const std::string readiness = "⚠ Steam\nnot running\n\n⚠ Base data\nmissing\n→ press B";
  // Both dependency entries end in this sentence; it is kept once so the two cannot drift apart.
  const std::string lacking = "which is not in the playset: the mod may not work as its author meant.";
  const std::string issues =
      readiness + "\n\n⚠ Mod beta depends on Alpha\n" + lacking + "\n\n⚠ Mod beta depends on Core\n" + lacking;
  // The setup changes a fresh two-mod app in place; the text is compared whole, line breaks
  // included.
  struct Case {
    const char* name;
    std::function<void(App&)> setup;
    std::string text;
  } cases[] = {
      {"a mod row", [](App& a) { a.selected_mod = 1; }, "#2 beta Mod beta"},
      {"a plain mod's detail", [](App& a) { a.playset_focus = PlaysetFocus::Detail; }, "Mod alpha\n#1 alpha"},
      {"a full mod detail",
       [](App& a) {
         a.playset_focus = PlaysetFocus::Detail;
         a.selected_mod = 1;
       },
       "Mod beta\n#2 beta\nversion 1.2\ndepends on: Alpha, Core\ndescriptor.mod is missing"},
      {"the issues", [](App& a) { a.playset_focus = PlaysetFocus::Issues; }, issues},
      {"the issues without a selected mod",
       [](App& a) {
         // The dependency entries are worked out from the playset, so dropping it must leave the
         // two readiness issues and nothing else.
         a.playset_focus = PlaysetFocus::Issues;
         a.inspection->playset.reset();
       },
       readiness},
      {"an analysis failure first",
       [](App& a) {
         a.playset_focus = PlaysetFocus::Issues;
         a.inspection->playset.reset();
         a.phase = phase::AnalysisFailed{"boom"};
       },
       "✖ Analysis failed\nboom\n\n" + readiness},
      {"no issues, as the panel says",
       [](App& a) {
         // Clearing the issue list is not enough for an empty panel: beta's lacking dependencies
         // would still be listed while the playset is there.
         a.playset_focus = PlaysetFocus::Issues;
         a.inspection->issues.clear();
         a.inspection->playset.reset();
       },
       "✔ No issues"},
      {"the mods without a playset", [](App& a) { a.inspection->playset.reset(); }, ""},
      {"no issues without an inspection",
       [](App& a) {
         // After this reset the setup must not reach through the inspection again, so it only
         // moves the focus.
         a.inspection.reset();
         a.playset_focus = PlaysetFocus::Issues;
       },
       "✔ No issues"},
  };
  // Each case gets its own app, since several setups destroy parts of it that later cases read.
  for (const Case& c : cases) {
    App app = two_mods_two_issues();
    c.setup(app);
    EXPECT_EQ(app.focused_text(), c.text) << c.name;
  }
}

// One app goes through four states in a row, so the steps depend on their order: the list, the
// detail, a search without a match, then the other view.
TEST(BrowserFocusedText, ReviewUnit) {
  App app = five_units_app();
  // Moves from the first unit to index 1, the unit whose detail is compared below.
  app.handle_key(ch('j'));
  EXPECT_EQ(app.focused_text(), "history/b.txt");
  // Enter shifts the focus from the list to the detail, which changes the copied text from a path
  // to the whole unit.
  app.handle_key(term::KeyEvent{term::KeyCode::enter, 0, {}});
  const std::string detail = app.focused_text();
  // Copying must give the text that the detail renderer draws. The literal beginning checked next
  // keeps this from passing when both sides go wrong together.
  EXPECT_EQ(detail, render::plain_text(render::unit_detail(app.analysis()->units[1])));
  EXPECT_TRUE(detail.starts_with("history/b.txt\n● needs_user_choice  events · file · ")) << detail;
  app.search_query = "zzz";
  EXPECT_EQ(app.focused_text(), "") << "no visible unit";
  // The search that matches nothing is still set here; it must not empty the text of the Playset
  // view.
  app.view = BrowserView::Playset;
  EXPECT_EQ(app.focused_text(), "#1 alpha Mod alpha") << "the Playset view of an analysed playset";
}

// The playset order is c, a, b. Excluding b, c and an id that is not in the playset must give c,
// b: sorted by playset position, with the stale id dropped.
TEST(BrowserCommandLines, MergeArguments) {
  App app = ready_app({playset_mod(1, "c"), playset_mod(2, "a"), playset_mod(3, "b")});
  app.exclusions = {"b", "c", "gone"};
  app.playset_path = "/p/dlc_load.json";
  // The option and the flag have opposite senses: false here becomes no_game_base = true in the
  // arguments.
  app.use_game_base = false;
  app.force = true;
  app.ignore_replace_path = true;
  cli::arg::MergeArgs expected;
  expected.out = "/tmp/out";
  expected.playset_path = "/p/dlc_load.json";
  expected.exclude = {"c", "b"};
  expected.force = true;
  expected.no_game_base = true;
  expected.ignore_replace_path = true;
  // No option of the app asks for this; the rebuilt command carries it in every state these tests
  // build.
  expected.non_interactive = true;
  EXPECT_EQ(app.merge_args("/tmp/out"), expected) << "exclusions in playset order, no --jobs at the default";
  // One above the default differs from it on any machine, whatever its number of cores, so the
  // jobs argument has to appear.
  app.workers = default_merge_workers() + 1;
  expected.jobs = default_merge_workers() + 1;
  EXPECT_EQ(app.merge_args("/tmp/out"), expected);
}

TEST(BrowserCommandLines, DataBuildArguments) {
  App app = ready_app({});
  const auto args = app.data_build_args();
  // The optional is dereferenced below, so an empty result has to end the test here.
  ASSERT_TRUE(args);
  EXPECT_EQ(args->command_line(), (std::vector<std::string>{"data", "build", "eu4", "--from-game-path", "/games/eu4",
                                                            "--game-version", "auto", "--install"}));
  // The path goes first and the inspection after it; in the other order this line would reach into
  // an empty optional.
  app.inspection->game.install_path.reset();
  EXPECT_FALSE(app.data_build_args());
  app.inspection.reset();
  EXPECT_FALSE(app.data_build_args());
}

// Shared by two tests: one compares the command as text, the other runs the marked cases in a
// shell.
struct CommandCase {
  const char* name;
  std::function<void(App&)> setup;
  std::vector<std::string> excluded;  // mod ids, excluded in this order of the playset
  std::string command;
  bool quoted_for_the_shell;  // checked by running it
};

App app_excluding(const CommandCase& c) {
  // This mod is never excluded, so its id must not turn up in any expected command.
  std::vector<DetectedPlaysetMod> mods{playset_mod(1, "kept")};
  // Numbers follow on from the kept mod: the first excluded id gets 2, the next 3.
  for (const std::string& id : c.excluded) mods.push_back(playset_mod(mods.size() + 1, id));
  App app = ready_app(std::move(mods));
  // The exclusions are a set and forget this order; the order in the command comes from the
  // playset built above.
  for (const std::string& id : c.excluded) app.exclusions.insert(id);
  // Most cases leave the setup empty, and calling an empty std::function throws.
  if (c.setup) c.setup(app);
  return app;
}

// Two quoting styles are expected. Blanks, tabs and the ideographic space bring double quotes;
// characters the shell would act on bring single quotes. A single quote inside those is closed,
// escaped and reopened, so it's $HOME becomes 'it'\''s $HOME'.
std::vector<CommandCase> command_cases() {
  const std::string jobs = std::to_string(default_merge_workers() + 1);
  // Jobs and exclusions are appended after this text, while a playset path and the other flags go
  // inside it. Those cases spell out the whole command.
  const std::string base = "kelm merge --out <OUT> --non-interactive";
  return {
      {"defaults", {}, {}, base, false},
      {"after + in the options dialog",
       [](App& a) {
         a.handle_key(ch('o'));
         // Four steps down from the first row reach Workers, the fifth row; + then raises the
         // count to one above the default, which is the value in jobs.
         for (int i = 0; i < 4; ++i) a.handle_key(ch('j'));
         a.handle_key(ch('+'));
       },
       {}, base + " --jobs " + jobs, false},
      {"every flag",
       [](App& a) {
         a.force = true;
         a.use_game_base = false;
         a.gui_scroll_merge = true;
         a.ignore_replace_path = true;
       },
       {},
       "kelm merge --out <OUT> --force --no-game-base --gui-scroll-merge --ignore-replace-path --non-interactive",
       false},
      {"a playset path with a blank", [](App& a) { a.playset_path = "/home/me/my playset.json"; }, {},
       "kelm merge \"/home/me/my playset.json\" --out <OUT> --non-interactive", false},
      {"an id with a blank", {}, {"my mod"}, base + " --exclude \"my mod\"", false},
      {"an id with a tab and one with an ideographic space", {}, {"a\tb", "c\u3000d"},
       base + " --exclude \"a\tb\" --exclude \"c\u3000d\"", false},
      {"an empty id", {}, {""}, base + " --exclude ", false},
      {"ids stay as they are", {}, {"123456", "ugc_1.mod", "a=b"}, base + " --exclude 123456 --exclude ugc_1.mod "
                                                                          "--exclude a=b",
       false},
      {"a command substitution", {}, {"$(touch x)"}, base + " --exclude '$(touch x)'", true},
      {"a backtick", {}, {"`touch x`"}, base + " --exclude '`touch x`'", true},
      {"a semicolon", {}, {"1;touch x"}, base + " --exclude '1;touch x'", true},
      {"a redirection", {}, {"1>x"}, base + " --exclude '1>x'", true},
      {"a quote and a dollar", {}, {"it's $HOME"}, base + " --exclude 'it'\\''s $HOME'", true},
      {"a lone double quote", {}, {"\""}, base + " --exclude '\"'", true},
      {"a double quote opening what a later id closes", {}, {"a\"", "$(touch x)\"'"},
       base + " --exclude 'a\"' --exclude '$(touch x)\"'\\'''", true},
      {"a backslash and a newline", {}, {"a\\\nb"}, base + " --exclude 'a\\\nb'", true},
  };
}

TEST(BrowserCommandLines, CopiedCommand) {
  for (const CommandCase& c : command_cases()) {
    const App app = app_excluding(c);
    EXPECT_EQ(app.cli_command(), c.command) << c.name;
  }
}

// Runs the text with `sh -c` in `dir`; answers its standard output, or "exit N" when it failed.
std::string run_in_shell(const std::string& text, const std::filesystem::path& dir) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t child = ::fork();
  // The child puts the pipe in place of its standard output, then closes both original ends before
  // it becomes the shell.
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    // Exit code 126 means the directory could not be entered, 127 that the shell did not start.
    // _exit skips the exit handlers and the buffered output the child inherited from the test
    // process.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execl("/bin/sh", "sh", "-c", text.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string output;
  char buffer[4096];
  // Reads until end of file, which arrives only because the parent closed its own write end above.
  // Reading comes before waitpid: a child that fills the pipe would otherwise block while the
  // parent waits for it.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A failed shell loses its output and answers with the code, such as exit 127, so the caller's
  // comparison shows what happened.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "exit " + std::to_string(WEXITSTATUS(status));
  return output;
}

// The copied command read back by a shell, with printf in place of kelm and a directory in place
// of the placeholder: each word arrives whole, and nothing else runs.
TEST(BrowserCommandLines, CopiedCommandReadsBackInAShell) {
  for (const CommandCase& c : command_cases()) {
    if (!c.quoted_for_the_shell) continue;
    SCOPED_TRACE(c.name);
    const App app = app_excluding(c);
    std::string command = app.cli_command();
    // The substr below cuts off exactly this prefix. The placeholder has to go as well, since a
    // shell would read < and > as redirections.
    ASSERT_TRUE(command.starts_with("kelm merge --out <OUT> "));
    // printf repeats its format for each argument, so every word the shell sees comes out on a
    // line of its own.
    command = "printf '%s\\n' merge --out OUTDIR " + command.substr(std::string("kelm merge --out <OUT> ").size());
    // Built from the argument list and not from the command text, so the comparison proves that
    // the quoting undoes itself.
    std::string expected;
    for (std::string word : app.merge_args("<OUT>").command_line())
      expected += (word == "<OUT>" ? "OUTDIR" : word) + "\n";
    // A new directory for each case: an id such as $(touch x) that got executed would leave its
    // file here and nowhere else.
    kelm::testing::TempDir dir;
    EXPECT_EQ(run_in_shell(command, dir.path()), expected);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the shell created a file";
  }
}

}  // namespace
}  // namespace kelm_cli::tui::browser::app
