// The top-level grammar: program name, version, global flags, the command list and the `help`
// commands, and the mapping of the parser's outcomes to records, texts and statuses.
#include "kelm_cli/cli/arg/parse.h"

#include "kelm_cli/cli/arg/grammar/grammar_support.h"
#include "kelm_cli/cli/arg/nearest_name.h"
#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/util/utf8_validate.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kelm_cli::cli::arg {
namespace {

using grammar::DeclaredCommand;

// The exact text shown as the program's description, since it goes into the top-level `CLI::App`.
constexpr std::string_view kAbout = "Kelm: Paradox mod analysis and merge toolkit";
constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";

// Words that a trailing list takes unparsed: everything after `lsp` from its first word the
// parser does not know, and everything after the `--` of `plugin launch`.
struct TrailingSplit {
  // Still holds the command words and their own flags, so the parser sees the command without its
  // tail. It is never empty after `split_trailing`.
  std::vector<std::string> parsed;  // program path first
  // Set once `lsp` is the command, even with nothing after it; unset for other commands.
  std::optional<std::vector<std::string>> lsp_passthrough;
  // Set once `plugin launch` is the command: an empty list when there is no `--`, the words after
  // it otherwise.
  std::optional<std::vector<std::string>> game_args;
};

// Tells which words after `lsp` stay with this parser. It must accept the same flags as the
// grammar: a flag missing here would end the parsed part early and go to the passthrough.
bool is_known_lsp_word(const std::string& word) {
  static const std::string_view kLong[] = {"--help", "--verbose", "--quiet"};
  if (std::find(std::begin(kLong), std::end(kLong), word) != std::end(kLong)) return true;
  // Short flags, alone or clustered: -h, -v, -q, -vv, -vq ...
  if (word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
  // One foreign letter rejects the whole cluster: `-vq` is known, `-vx` is not.
  return std::all_of(word.begin() + 1, word.end(), [](char c) { return c == 'h' || c == 'v' || c == 'q'; });
}

// Index of the next word from `from` that does not begin with '-' (the levels before a command
// word take flags only, never values).
std::size_t next_word(const std::vector<std::string>& words, std::size_t from) {
  // For {kelm, -v, cache} and `from` 1 this skips `-v` and returns 2.
  while (from < words.size() && words[from].starts_with('-')) {
    // A `--` before the command word means no command is recognised here; the size of the list
    // stands for "not found", as it does when the words run out.
    if (words[from] == "--") return words.size();
    ++from;
  }
  return from;
}

// Cuts the tail off before CLI11 runs, so words meant for the language server or the game cannot
// be read as this program's flags.
TrailingSplit split_trailing(std::span<const std::string> args) {
  TrailingSplit split;
  split.parsed.assign(args.begin(), args.end());
  // An empty argument list still gets a program word, which the later `front()` and `rend() - 1`
  // depend on.
  if (split.parsed.empty()) split.parsed.emplace_back("kelm");
  const std::vector<std::string>& words = split.parsed;
  const std::size_t command = next_word(words, 1);
  if (command >= words.size()) return split;

  if (words[command] == "lsp") {
    std::size_t i = command + 1;
    while (i < words.size() && is_known_lsp_word(words[i])) ++i;
    // For `kelm lsp -v --stdio -q` the scan stops at `--stdio`: the passthrough is {--stdio, -q}
    // and the parser keeps {kelm, lsp, -v}. Known flags after the first unknown word are passed
    // through as well.
    std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
    // Drops one separator at the front; a later `--` stays in the list as an ordinary word.
    if (!rest.empty() && rest.front() == "--") rest.erase(rest.begin());
    split.lsp_passthrough = std::move(rest);
    // `words` refers to `split.parsed`, so the tail has to be copied into `rest` before this
    // shortens it.
    split.parsed.resize(i);
    return split;
  }
  if (words[command] == "plugin") {
    const std::size_t sub = next_word(words, command + 1);
    if (sub >= words.size() || words[sub] != "launch") return split;
    // The first `--` after `launch` is the separator. With `launch -- -a -- b` the game gets {-a,
    // --, b}.
    const auto dashes = std::find(words.begin() + static_cast<std::ptrdiff_t>(sub) + 1, words.end(), "--");
    if (dashes == words.end()) {
      split.game_args = std::vector<std::string>{};
      return split;
    }
    // Copied before the erase below, which invalidates `dashes`.
    split.game_args = std::vector<std::string>(dashes + 1, words.end());
    split.parsed.erase(dashes, split.parsed.end());
  }
  return split;
}

// A path ending in a separator has an empty file name, and then the fixed program name is used.
std::string program_name(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return name.empty() ? std::string(kProgramName) : name;
}

// The message may quote raw argument bytes, so it is made valid UTF-8 before it is printed.
// Without a usage line that part is left out.
ParseExit usage_error(const std::string& message, const std::string& usage_line = {}) {
  return ParseExit{kUsageErrorStatus, "",
                   fmt::format("error: {}\n\n{}For more information, try '--help'.\n",
                               kelm::util::to_lossy_utf8(message), usage_line.empty() ? "" : usage_line + "\n")};
}

// "kelm cache clean": the names from the program down to `app`.
std::string command_path(const CLI::App& app) {
  std::string path = app.get_name();
  for (const CLI::App* up = app.get_parent(); up != nullptr; up = up->get_parent()) path = up->get_name() + " " + path;
  return path;
}

// Visits a command before its subcommands, and also reaches commands that were not chosen. The
// children are read after `visit` returns, so subcommands added by the visitor are walked too.
void for_each_app(CLI::App& app, const std::function<void(CLI::App&)>& visit) {
  visit(app);
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) for_each_app(*sub, visit);
}

// `help` does not count, so the answer for a level is the same before and after its `help` command
// is added.
bool has_commands(CLI::App& app) {
  return !app.get_subcommands([](CLI::App* sub) { return sub->get_name() != "help"; }).empty();
}

// The deepest command chosen on the command line.
CLI::App* chosen_leaf(CLI::App& top) {
  // The argument-less `get_subcommands` lists just the commands met while parsing. Each group
  // allows at most one, so `front()` is the whole choice at that level; with none chosen the
  // result is `top` itself.
  CLI::App* node = &top;
  while (true) {
    const auto chosen = node->get_subcommands();
    if (chosen.empty()) return node;
    node = chosen.front();
  }
}

// One instance is shared by the flags of every level, so it has to outlive the parse: the
// callbacks hold a reference to it.
struct Counters {
  int verbose = 0;
  int quiet = 0;
};

void add_global_flags(CLI::App& app, Counters& counters) {
  // Adds to the total instead of assigning, so that `kelm -v cache -v` counts the flag from both
  // levels.
  auto* verbose = app.add_flag_function(
      "-v,--verbose", [&counters](std::int64_t n) { counters.verbose += static_cast<int>(n); },
      "Increase logging verbosity");
  verbose->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  auto* quiet = app.add_flag_function(
      "-q,--quiet", [&counters](std::int64_t n) { counters.quiet += static_cast<int>(n); },
      "Decrease logging verbosity");
  quiet->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// Help of a command with its full command path in the usage line ("kelm cache ...").
std::string help_of(CLI::App& app) {
  // Collects the parents alone, because CLI11's `help` appends the app's own name to the prefix it
  // is given.
  std::string path;
  for (CLI::App* up = app.get_parent(); up != nullptr; up = up->get_parent()) {
    path = path.empty() ? up->get_name() : up->get_name() + " " + path;
  }
  return app.help(path);
}

// Clamps before narrowing: 300 becomes 255 instead of wrapping round to 44.
std::uint8_t saturate(int n) { return static_cast<std::uint8_t>(std::clamp(n, 0, 255)); }

std::vector<std::string> command_names(CLI::App& app) {
  std::vector<std::string> names;
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) names.push_back(sub->get_name());
  return names;
}

// Exact match among the direct subcommands; null when none has the name.
CLI::App* subcommand_named(CLI::App& app, std::string_view name) {
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
    if (sub->get_name() == name) return sub;
  return nullptr;
}

// "unrecognized subcommand 'X'", with the nearest command of `app` when one is close.
ParseExit unknown_command(CLI::App& app, const std::string& word) {
  std::string message = fmt::format("unrecognized subcommand '{}'", word);
  if (const auto near = nearest_name(word, command_names(app))) message += fmt::format("\n\n  did you mean `{}`?", *near);
  std::string usage;
  // `make_usage` belongs to CLI11's standard formatter, not its base class. With another formatter
  // the error goes out without a usage line.
  if (const auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(app.get_formatter()))
    usage = formatter->make_usage(&app, command_path(app));
  return usage_error(message, usage);
}

// Leaves out `-h` and `--help`, so `help_command` steps aside for them and the parser answers.
bool is_verbosity_flag(const std::string& word) {
  if (word == "--verbose" || word == "--quiet") return true;
  if (word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
  return std::all_of(word.begin() + 1, word.end(), [](char c) { return c == 'v' || c == 'q'; });
}

// `help` takes a command path ("kelm help data build", "kelm data help build"): the help of the
// command it names, or a usage error for a word that names none. Nothing when the words hold no
// `help` command at a level with commands.
std::optional<ParseExit> help_command(CLI::App& top, const std::vector<std::string>& words) {
  // First loop: walk down the command path until a `help` word. In `kelm data help build` it moves
  // to `data` and stops at index 2; in `kelm help data build` it stops at index 1, still at the
  // top.
  CLI::App* level = &top;
  std::size_t i = 1;
  for (; i < words.size(); ++i) {
    if (is_verbosity_flag(words[i])) continue;
    if (words[i] == "help" && has_commands(*level)) break;
    level = subcommand_named(*level, words[i]);
    // An option, an unknown word or a command without subcommands ends the search. A `help` after
    // such a command is therefore left to the parser as an ordinary argument.
    if (level == nullptr || !has_commands(*level)) return std::nullopt;
  }
  if (i == words.size()) return std::nullopt;
  // Second loop: the words after `help` must name commands downwards from the level where `help`
  // stood. With no words left, that level's own help is printed.
  for (++i; i < words.size(); ++i) {
    if (is_verbosity_flag(words[i])) continue;
    if (words[i].starts_with('-')) return std::nullopt;  // the parser's own reading
    CLI::App* next = subcommand_named(*level, words[i]);
    if (next == nullptr || next->get_name() == "help") return unknown_command(*level, words[i]);
    level = next;
  }
  return ParseExit{0, help_of(*level), ""};
}

// The first word the parser could not place, when it could be a mistyped command of `app`.
std::optional<std::string> stray_command_word(CLI::App& app) {
  // In a command without subcommands a surplus word is an extra argument, not a mistyped command,
  // so the general usage error applies.
  if (!has_commands(app)) return std::nullopt;
  for (const std::string& word : app.remaining())
    if (!word.starts_with('-')) return word;
  return std::nullopt;
}

}  // namespace

std::string build_long_version(std::optional<std::string_view> embedded_rule_pack_id,
                               std::optional<std::string_view> schema_override_dir) {
  std::string text(kVersion);
  if (embedded_rule_pack_id) text += fmt::format("\ncwt-schema {} (embedded)", *embedded_rule_pack_id);
  // An empty directory counts as not set. The two schema lines are independent: with both values
  // present the embedded id is still listed above the override.
  if (schema_override_dir && !schema_override_dir->empty()) {
    text += fmt::format("\ncwt-schema overridden by KELM_CWTOOLS_SCHEMA_DIR={}", *schema_override_dir);
  }
  return text;
}

const std::string& long_version() {
  // The environment is read on the first call; a later change of the variable does not show.
  static const std::string text = [] {
    const char* dir = std::getenv("KELM_CWTOOLS_SCHEMA_DIR");
    return build_long_version(kelm::game::eu4::cwt::builtin_rule_pack_source_id(),
                              dir != nullptr ? std::optional<std::string_view>(dir) : std::nullopt);
  }();
  return text;
}

ParseOutcome parse_kelm_cli(std::span<const std::string> args) {
  TrailingSplit split = split_trailing(args);

  CLI::App top{std::string(kAbout), program_name(split.parsed.front())};
  top.set_help_flag("-h,--help", "Print help");
  // `trigger_on_parse` runs the callback as soon as the flag is read, so `kelm -V nonsense` prints
  // the version before the wrong word is looked at. The exception carries the text to the handler
  // below.
  top.add_flag_callback("-V", [] { throw CLI::CallForVersion(fmt::format("{} {}", kProgramName, kVersion), 0); },
                        "Print version")
      ->trigger_on_parse();
  // A flag of its own, not an alias of `-V`: this one prints the long text with the schema lines.
  top.add_flag_callback("--version",
                        [] { throw CLI::CallForVersion(fmt::format("{} {}", kProgramName, long_version()), 0); },
                        "Print version")
      ->trigger_on_parse();

  // Commands are declared before the groups are collected below. The entries point at apps owned
  // by `top`, so they are usable only while it lives.
  const std::vector<DeclaredCommand> commands = {
      grammar::declare_test(top),   grammar::declare_check(top),  grammar::declare_merge(top),
      grammar::declare_graph(top),  grammar::declare_simplify(top), grammar::declare_data(top),
      grammar::declare_cache(top),  grammar::declare_config(top), grammar::declare_input(top),
      grammar::declare_plugin(top), grammar::declare_lsp(top),
  };

  // Every level with commands takes at most one of them and gets a `help` command.
  std::vector<CLI::App*> groups;
  for_each_app(top, [&groups](CLI::App& app) {
    if (has_commands(app)) groups.push_back(&app);
  });
  for (CLI::App* group : groups) {
    // The minimum is 0 so that a bare `kelm cache` parses without error and can be answered with
    // the group's help further down.
    group->require_subcommand(0, 1);
    CLI::App* help = group->add_subcommand("help", std::string(kHelpAbout));
    // Takes one word or more, so a path such as `data build` fits in one option.
    help->add_option("COMMAND")->description("The subcommand whose help to print")
        ->expected(1, CLI::detail::expected_max_vector_size)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  }
  Counters counters;
  // Runs after the `help` commands are added, so that they accept `-v` and `-q` too.
  for_each_app(top, [&counters](CLI::App& app) { add_global_flags(app, counters); });

  // Answered from the words before the real parse, but after all commands and flags are declared,
  // since the printed help lists them.
  if (auto help = help_command(top, split.parsed)) return std::move(*help);

  // CLI11's vector overload takes the words last to first and without the program: {kelm, cache,
  // clean} becomes {clean, cache}.
  std::vector<std::string> reversed(split.parsed.rbegin(), split.parsed.rend() - 1);
  try {
    top.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // The help and version exceptions derive from `ParseError`, so their handlers must stand
    // before the general one. `top.help()` descends into the command already chosen, so `kelm
    // cache --help` prints the help of `cache`.
    return ParseExit{0, top.help(), ""};
  } catch (const CLI::CallForAllHelp&) {
    return ParseExit{0, top.help("", CLI::AppFormatMode::All), ""};
  } catch (const CLI::CallForVersion& e) {
    return ParseExit{0, std::string(e.what()) + "\n", ""};
  } catch (const CLI::ParseError& e) {
    // The command being parsed when the error came up gives the usage line.
    CLI::App* failing = chosen_leaf(top);
    // Words left over inside a group are reported as an unknown command, with a hint if a name is
    // near; other leftovers get the parser's own message.
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
      if (const auto word = stray_command_word(*failing)) return unknown_command(*failing, *word);
    }
    std::string usage;
    if (const auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(top.get_formatter())) {
      usage = formatter->make_usage(failing, command_path(*failing));
    }
    return usage_error(e.what(), usage);
  }

  // Tested on the totals of all levels, so `kelm -v cache -q` is refused as well.
  if (counters.verbose > 0 && counters.quiet > 0) {
    return usage_error("the argument '--quiet' cannot be used with '--verbose'");
  }

  CLI::App* leaf = chosen_leaf(top);
  // Handles the `help` requests that `help_command` left to the parser, for example when a word
  // after `help` begins with '-'.
  if (leaf->get_name() == "help" && leaf->get_parent() != nullptr) {
    CLI::App* target = leaf->get_parent();
    for (const std::string& word : grammar::values(leaf->get_option("COMMAND"))) {
      CLI::App* next = nullptr;
      for (CLI::App* sub : target->get_subcommands([](CLI::App*) { return true; })) {
        if (sub->get_name() == word) next = sub;
      }
      if (next == nullptr) return usage_error(fmt::format("unrecognized subcommand '{}'", word));
      target = next;
    }
    return ParseExit{0, help_of(*target), ""};
  }
  // A bare `kelm` has `top` as its leaf and passes this test; its record goes out with `command`
  // as `KelmCli` initialises it.
  if (leaf != &top && has_commands(*leaf)) {
    // A command group needs one of its commands: show what they are.
    return ParseExit{kUsageErrorStatus, "", help_of(*leaf)};
  }

  KelmCli cli;
  cli.verbosity = Verbosity{saturate(counters.verbose), saturate(counters.quiet)};
  for (const DeclaredCommand& command : commands) {
    // At most one top-level command can be selected, so the loop ends after building that record.
    if (!grammar::selected(*command.app)) continue;
    auto record = command.build();
    // Values the grammar accepts can still be refused while the record is built; that is a usage
    // error as well, without a usage line.
    if (!record) return usage_error(record.error());
    if (auto* lsp = std::get_if<LspArgs>(&*record)) {
      // The parser never saw these words, so they are put into the finished record here. They must
      // be valid UTF-8, while the game arguments below are kept as raw bytes.
      lsp->_passthrough = split.lsp_passthrough.value_or(std::vector<std::string>{});
      for (const std::string& word : lsp->_passthrough) {
        if (!kelm::util::is_valid_utf8(word)) {
          return usage_error(fmt::format("invalid UTF-8 was detected in '{}'", kelm::util::to_lossy_utf8(word)));
        }
      }
    }
    if (auto* plugin = std::get_if<PluginArgs>(&*record)) {
      if (auto* launch = std::get_if<PluginLaunchArgs>(&plugin->command)) {
        launch->game_args = split.game_args.value_or(std::vector<std::string>{});
      }
    }
    // Moved last, because `lsp` and `plugin` above point into `record`.
    cli.command = std::move(*record);
    break;
  }
  return cli;
}

}  // namespace kelm_cli::cli::arg
