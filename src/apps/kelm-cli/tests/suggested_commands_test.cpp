// Every command line that the program's errors, hints and help examples tell a user to run must
// be one the grammar accepts: a suggestion that drifts from the commands fails the one advice
// given.
#include "arg/parse_helpers.h"
#include "kelm_cli/cli/handler/check/repair_mode.h"
#include "kelm_cli/cli/handler/input/repair_candidates.h"
#include "kelm_cli/cli/handler/input_source.h"
#include "kelm/game/eu4/base/snapshot/data_layout.h"
#include "kelm/input/resolve/resolve_input.h"
#include "run_kelm.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kelm_cli::cli {
namespace {

// The command lines in `text`: each `kelm ...` between backticks, and each line (or the rest of
// a line after ": ", but for a usage line) that starts with "kelm ", up to a "#" comment.
std::vector<std::string> suggested_command_lines(const std::string& text) {
  std::vector<std::string> lines;
  // Backticks are consumed in pairs: `open` is moved to the closing one below, so the text between
  // two spans is never taken for a span itself. A last backtick without a partner ends the search.
  for (std::size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open + 1)) {
    const std::size_t close = text.find('`', open + 1);
    if (close == std::string::npos) break;
    const std::string span = text.substr(open + 1, close - open - 1);
    // The name must stand alone or be followed by a blank, which drops spans such as `cargo x`.
    if (span == "kelm" || span.starts_with("kelm ")) lines.push_back(span);
    open = close;
  }
  // A second pass over the same text looks at whole lines, so the result holds the backtick spans
  // first and the lines after them, not in the order of the text.
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::size_t at = line.find_first_not_of(' ');
    // The blank is part of the comparison, so "kelmish words" does not match, nor does a line that
    // holds the bare name alone.
    if (at == std::string::npos || line.compare(at, 5, "kelm ") != 0) {
      at = line.find(": kelm ");
      if (at == std::string::npos || line.starts_with("Usage:")) continue;
      // Steps over ": " to the start of the command: in "undo with: kelm check" the match is at 9
      // and the command at 11.
      at += 2;
    }
    // Without a comment `find` gives npos, and the oversized length is cut to the end of the line
    // by `substr`.
    std::string command = line.substr(at, line.find(" #", at) - at);
    // Only one blank went with the "#", so "./m   # a comment" still has two at its end here. The
    // command starts with "kelm", so a non-blank character is always found.
    command.erase(command.find_last_not_of(' ') + 1);
    lines.push_back(command);
  }
  return lines;
}

// Shell words: blanks separate them; double quotes and backslashes escape.
std::vector<std::string> shell_words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from `word` being empty, so that a pair of quotes with nothing in it still counts
  // as a word.
  bool in_word = false;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Tested before the quote, so an escaped quote is plain text, and it holds inside quotes too.
    // A backslash at the very end has nothing to escape and is kept as a character.
    if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      in_word = true;
    } else if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      // In a run of blanks only the first one ends a word; the others find `in_word` false and add
      // nothing.
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

TEST(SuggestedCommands, TheExtractorFindsBacktickedLinesAndExamples) {
  const std::string text =
      "run `kelm data install eu4` or `kelm`; see `cargo x`\n"
      "undo with: kelm check --restore \"/a b/c\"\n"
      "  kelm merge ./p.json --out ./m   # a comment\n"
      "Usage: kelm input repair [OPTIONS]\n"
      "kelmish words\n";
  EXPECT_EQ(suggested_command_lines(text),
            (std::vector<std::string>{"kelm data install eu4", "kelm", "kelm check --restore \"/a b/c\"",
                                      "kelm merge ./p.json --out ./m"}));
  EXPECT_EQ(shell_words("kelm check --restore \"/a b/c\" ~/x\\ y"),
            (std::vector<std::string>{"kelm", "check", "--restore", "/a b/c", "~/x y"}));
}

// The "undo with" line of an in-place fix of a small mod.
std::string in_place_fix_output() {
  kelm::testing::TempDir tmp;
  kelm::testing::ScopedEnv env;
  env.set("KELM_DATA_DIR", (tmp / "data").string());
  env.set("HOME", (tmp / "home").string());
  // The closing brace on the second line has no opening one, which gives the fix something to
  // repair.
  tmp.write("mod/events/a.txt", "a = 1\n}\n");
  arg::CheckArgs args;
  args.playset_path = tmp / "mod";
  args.fix = true;
  std::ostringstream out;
  const auto result = handler::check::run_repair_mode(args, {}, out);
  // The streamed part is evaluated only when the expectation fails, so `error()` is not called on
  // a result that holds a value.
  EXPECT_TRUE(result.has_value()) << result.error().display();
  return out.str();
}

// The words come by value because "--help" is appended to them; the text is the output of the exit
// that the parser answers with.
std::string help_of(std::vector<std::string> command) {
  command.push_back("--help");
  return arg::testing::exit_of(arg::testing::parse_words(command)).out;
}

TEST(SuggestedCommands, EverySuggestedCommandLineParses) {
  struct Text {
    std::string source;
    std::string text;
    bool suggests = true;  // false: a help text that may hold no examples
  };
  std::vector<Text> texts = {
      {"no input", handler::missing_input_hint()},
      {"missing base data", kelm::input::resolve::missing_base_data_message("1.36", "/games/eu4")},
      {"stale base data", kelm::game::eu4::base::snapshot::stale_base_data_error("eu4", "1.36", "old")},
      {"unknown repair target", handler::input::select_repair_targets(std::vector<std::string>{"#9"}, {}).error()},
      {"in-place fix", in_place_fix_output()},
      {"bare kelm without a terminal", testing::run_kelm({}).err},
  };
  const std::vector<std::vector<std::string>> commands = {
      {},        {"check"},         {"merge"},          {"graph"},         {"simplify"},     {"data"},
      {"data", "build"}, {"data", "install"}, {"data", "list"}, {"cache"}, {"cache", "clean"}, {"cache", "clear"},
      {"cache", "list"}, {"cache", "stats"},  {"cache", "where"}, {"config"}, {"config", "set"}, {"input"},
      {"input", "inspect"}, {"input", "repair"}, {"plugin"}, {"test"}, {"lsp"},
  };
  // The empty entry in the list asks for the help of the program itself.
  for (const auto& command : commands) texts.push_back({arg::testing::join(command) + " --help", help_of(command), false});

  for (const Text& t : texts) {
    const std::vector<std::string> lines = suggested_command_lines(t.text);
    // Without this a message that lost its command would pass, as the loop below would have
    // nothing to parse.
    if (t.suggests) {
      EXPECT_FALSE(lines.empty()) << t.source << " suggests no command any more:\n" << t.text;
    }
    for (const std::string& line : lines) {
      SCOPED_TRACE(t.source + ": " + line);
      std::vector<std::string> words = shell_words(line);
      // `parse_words` takes the arguments alone. Every extracted line starts with the program's
      // name, so there is a first word to remove.
      words.erase(words.begin());  // "kelm"
      const arg::ParseOutcome outcome = arg::testing::parse_words(words);
      // Parsing may also end in an exit, and only a non-zero status counts as a refusal: a
      // suggested line that asks for help would pass.
      if (const auto* exit = std::get_if<arg::ParseExit>(&outcome)) {
        EXPECT_EQ(exit->status, 0) << exit->err;
      }
    }
  }
}

}  // namespace
}  // namespace kelm_cli::cli
