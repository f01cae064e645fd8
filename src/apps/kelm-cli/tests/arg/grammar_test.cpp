// Parses of every command: argument lists that give records, and ones that are usage errors.
#include "arg/parse_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace kelm_cli::cli::arg {
namespace {

using testing::cli_of;
using testing::exit_of;
using testing::join;
using testing::parse_words;

// An argument list without the program name, and the command it must parse to. The expected side
// is a whole record, so fields the words do not mention are checked too: they must keep their
// defaults.
struct GoodCase {
  std::vector<std::string> words;
  KelmCliCommands expected;
};

// Starts from a default CheckArgs and applies only the edit, so a table row names just the fields
// its words change.
CheckArgs check_with(auto&& edit) {
  CheckArgs a;
  edit(a);
  return a;
}

// The same pattern for a record type the caller names, since T cannot be deduced from the edit.
// The braces in T a{} value-initialise the record, so a member without a default of its own starts
// from zero and not from an indeterminate value.
template <typename T>
T with(auto&& edit) {
  T a{};
  edit(a);
  return a;
}

// Merge refuses to parse without --out, so every merge row needs this field; the rows that need
// more edit the returned record.
MergeArgs merge_out(const char* out) {
  MergeArgs a;
  a.out = out;
  return a;
}

// Some rows sit on limits: --older-than takes 4294967295 and --byte-cap takes
// 18446744073709551615, the largest unsigned 32-bit and 64-bit values, and the error table holds
// each of them plus one. In the last lsp row the first -v is counted as verbosity, but from
// --stdio on every word is kept as a trailing argument, including the second -v and --help.
std::vector<GoodCase> good_cases() {
  return {
      // check
      {{"check"}, CheckArgs{}},
      {{"check", "./mod", "--diff"}, check_with([](CheckArgs& a) { a.playset_path = "./mod"; a.diff = true; })},
      {{"check", "./p.json", "--patch-mod", "./fixes", "--fix"},
       check_with([](CheckArgs& a) { a.playset_path = "./p.json"; a.fix = true; a.patch_mod = "./fixes"; })},
      {{"check", "./p.json", "--in-place", "--fix"},
       check_with([](CheckArgs& a) { a.playset_path = "./p.json"; a.fix = true; a.in_place = true; })},
      {{"check", "--restore", "./backup"}, check_with([](CheckArgs& a) { a.restore = "./backup"; })},
      {{"check", "--unsafe-fixes"}, check_with([](CheckArgs& a) { a.unsafe_fixes = true; })},
      {{"check", "--format=json", "--channel", "strict", "--analysis-mode", "basic", "--output", "r.json", "--strict",
        "--parse-issue-report", "p.txt", "--no-game-base", "--no-color", "--config", "k.toml"},
       check_with([](CheckArgs& a) {
         // This row mixes --format=json with options whose value is a separate word; both forms
         // must be understood in one list.
         a.format = OutputFormatArg::Json;
         a.channel = ChannelArg::Strict;
         a.analysis_mode = AnalysisModeArg::Basic;
         a.output = "r.json";
         a.strict = true;
         a.parse_issue_report = "p.txt";
         a.no_game_base = true;
         a.no_color = true;
         a.config = "k.toml";
       })},
      // merge
      {{"merge", "--out", "./merged"}, merge_out("./merged")},
      {{"merge", "./p.json", "--out=./m", "--exclude", "123", "--exclude", "#4", "--ignore-dep", "a:b",
        "--ignore-dep", " c : d ", "--jobs", "4", "--no-interactive"},
       [] {
         // Repeated options append in the order given. The blanks around " c : d " are trimmed on
         // both sides of the colon, giving the pair c, d. The --no-interactive spelling sets the
         // same field as --non-interactive.
         MergeArgs a = merge_out("./m");
         a.playset_path = "./p.json";
         a.exclude = {"123", "#4"};
         a.ignore_dep = {{"a", "b"}, {"c", "d"}};
         a.jobs = 4;
         a.non_interactive = true;
         return a;
       }()},
      {{"merge", "--out", "m", "--exclude", ""}, [] {
         MergeArgs a = merge_out("m");
         a.exclude = {""};
         return a;
       }()},
      // graph and simplify
      {{"graph", "--out", "./graphs"}, with<GraphArgs>([](GraphArgs& a) { a.out = "./graphs"; })},
      {{"graph", "--out", "g", "--definition-kinds", "Event, decision", "--definition-kinds", "event",
        "--definition-kinds", " Scripted_Effect "},
       with<GraphArgs>([](GraphArgs& a) {
         // Commas and repeated options feed one list. "Event, decision" gives two kinds, then
         // "event" and " Scripted_Effect " add one each. Case and outer blanks do not matter, and
         // the second Event is kept although it is a duplicate.
         a.out = "g";
         a.definition_kinds = {SymbolKind::Event, SymbolKind::Decision, SymbolKind::Event, SymbolKind::ScriptedEffect};
       })},
      {{"graph", "--out", "g", "--definition-kinds", "event", "./p.json"}, with<GraphArgs>([](GraphArgs& a) {
         // The option takes one word per occurrence, so the ./p.json after it is read as the
         // positional and not as a second kind.
         a.out = "g";
         a.playset_path = "./p.json";
         a.definition_kinds = {SymbolKind::Event};
       })},
      {{"graph", "--out", "g", "--mode", "semantic", "--scope", "base", "--format", "json", "--root", "Event:x",
        "--family", "", "--modules", "--no-game-base"},
       with<GraphArgs>([](GraphArgs& a) {
         // The enumerated values map to their constants, while the root text keeps its capital E
         // as typed.
         a.out = "g";
         a.mode = GraphModeArg::Semantic;
         a.scope = GraphScopeArg::Base;
         a.format = GraphFormatArg::Json;
         a.root = "Event:x";
         a.family = "";
         a.modules = true;
         a.no_game_base = true;
       })},
      {{"simplify", "--target", "1234", "--out", "./clean"}, with<SimplifyArgs>([](SimplifyArgs& a) {
         a.target = "1234";
         a.out = "./clean";
       })},
      // data
      {{"data", "install", "eu4"}, DataArgs{DataInstallArgs{"eu4", "auto", std::nullopt}}},
      {{"data", "install", "eu4", "--game-version", "AUTO", "--release-tag", "v1"},
       DataArgs{DataInstallArgs{"eu4", "AUTO", "v1"}}},
      {{"data", "build", "eu4", "--from-game-path", "/g", "--release-asset"}, DataArgs{with<DataBuildArgs>([](auto& a) {
         // The words carry no --game-version; auto is what the parser fills in. When the option is
         // given, its text is kept as typed, as the install row with AUTO shows.
         a.game_name = "eu4";
         a.from_game_path = "/g";
         a.game_version = "auto";
         a.release_asset = true;
       })}},
      {{"data", "list", "--json"}, DataArgs{DataListArgs{true}}},
      // cache
      {{"cache", "stats"}, KelmCliCacheArgs{KelmCliCacheStatsArgs{std::nullopt}}},
      {{"cache", "list", "--layer", "dag-base"}, KelmCliCacheArgs{KelmCliCacheListArgs{CacheLayerArg::DagBase}}},
      {{"cache", "clean"}, KelmCliCacheArgs{KelmCliCacheCleanArgs{std::nullopt, 30, std::nullopt}}},
      {{"cache", "clean", "--older-than", "0", "--byte-cap", "18446744073709551615", "--layer", "cwt-rules"},
       KelmCliCacheArgs{KelmCliCacheCleanArgs{CacheLayerArg::CwtRules, 0, 18446744073709551615ull}}},
      {{"cache", "clean", "--older-than", "4294967295"},
       KelmCliCacheArgs{KelmCliCacheCleanArgs{std::nullopt, 4294967295u, std::nullopt}}},
      {{"cache", "clear"}, KelmCliCacheArgs{KelmCliCacheClearArgs{std::nullopt, false}}},
      {{"cache", "clear", "--yes", "--layer", "all"}, KelmCliCacheArgs{KelmCliCacheClearArgs{CacheLayerArg::All, true}}},
      {{"cache", "where"}, KelmCliCacheArgs{KelmCliCacheWhereArgs{}}},
      // config
      {{"config", "set", "steam-path", "/s"}, ConfigArgs{SetConfigArgs{SetSteamPath{PathArgs{"/s"}}}}},
      {{"config", "set", "paradox-data-path", "/p"}, ConfigArgs{SetConfigArgs{SetParadoxDataPath{PathArgs{"/p"}}}}},
      {{"config", "set", "game-path", "eu4", "/g"}, ConfigArgs{SetConfigArgs{SetGamePath{GamePathArgs{"eu4", "/g"}}}}},
      {{"config", "show", "--json"}, ConfigArgs{ShowConfigArgs{true}}},
      {{"config", "validate"}, ConfigArgs{ValidateConfigArgs{}}},
      // input
      {{"input", "inspect"}, InputArgs{InputInspectArgs{std::nullopt, OutputFormatArg::Text}}},
      {{"input", "inspect", "./kelm.toml", "--format", "json"},
       InputArgs{InputInspectArgs{"./kelm.toml", OutputFormatArg::Json}}},
      {{"input", "repair", "--mod", "1", "--mod", "#2", "--open"}, InputArgs{InputRepairArgs{true, {"1", "#2"}}}},
      // test
      {{"test"}, TestArgs{}},
      {{"test", "--api"}, with<TestArgs>([](TestArgs& a) { a.api = ""; })},
      {{"test", "--api", "./mod"}, with<TestArgs>([](TestArgs& a) { a.api = "./mod"; })},
      {{"test", "--api", "-m", "war", "--no-run", "--format", "json"}, with<TestArgs>([](TestArgs& a) {
         // The value of --api is optional: the next word, -m, is an option, so it is not swallowed
         // as a path, whereas in the row above ./mod is. The names -m and -k are short only; the
         // error table refuses --marks and --filter.
         a.api = "";
         a.marks = "war";
         a.no_run = true;
         a.format = OutputFormatArg::Json;
       })},
      {{"test", "mods/x", "-k", "reform and not slow", "--timeout", "+1", "--include-ignored", "--isolate",
        "--run-anyway", "--game-path", "/g", "--eu4-user-dir", "/u", "--out", "/o"},
       with<TestArgs>([](TestArgs& a) {
         // The -k expression is a single word, so its blanks reach filter unchanged. A leading
         // plus is accepted in --timeout, which turns "+1" into 1; the error table refuses 0 and
         // -3.
         a.path = "mods/x";
         a.filter = "reform and not slow";
         a.timeout = 1;
         a.include_ignored = true;
         a.isolate = true;
         a.run_anyway = true;
         a.game_path = "/g";
         a.eu4_user_dir = "/u";
         a.out = "/o";
       })},
      {{"test", "--collect-only", "--ignored"}, with<TestArgs>([](TestArgs& a) {
         a.collect_only = true;
         a.ignored = true;
       })},
      // plugin
      {{"plugin", "list"}, PluginArgs{PluginListArgs{"default", OutputFormatArg::Text}}},
      {{"plugin", "import", "./pkg", "--adapter", "legacy"}, PluginArgs{PluginImportArgs{"./pkg", "legacy"}}},
      {{"plugin", "import", "./pkg"}, PluginArgs{PluginImportArgs{"./pkg", std::nullopt}}},
      {{"plugin", "enable", "x"}, PluginArgs{PluginEnable{PluginToggleArgs{"x", "default", std::nullopt}}}},
      {{"plugin", "disable", "x", "--version", "1.2", "--playset", "p"},
       PluginArgs{PluginDisable{PluginToggleArgs{"x", "p", "1.2"}}}},
      {{"plugin", "plan", "--playset", "p", "--game-path", "/g", "--format", "json"},
       PluginArgs{PluginPlanArgs{"p", "/g", OutputFormatArg::Json}}},
      {{"plugin", "launch", "--playset", "p", "--game-path", "/g", "--format", "json"},
       PluginArgs{with<PluginLaunchArgs>([](PluginLaunchArgs& a) { a.plan = PluginPlanArgs{"p", "/g", OutputFormatArg::Json}; })}},
      {{"plugin", "launch", "--prepare-only", "--", "-windowed", "x", "-v"},
       PluginArgs{with<PluginLaunchArgs>([](PluginLaunchArgs& a) {
         // Words after the separator go to game_args in order, even those that look like options,
         // so this -v is not counted as verbosity. The separator itself is dropped. Without it a
         // plain word such as foo is refused.
         a.prepare_only = true;
         a.game_args = {"-windowed", "x", "-v"};
       })}},
      {{"plugin", "status", "--run-dir", "/r"}, PluginArgs{PluginStatusArgs{"/r", OutputFormatArg::Text}}},
      // lsp
      {{"lsp"}, LspArgs{}},
      {{"lsp", "--stdio"}, LspArgs{{"--stdio"}}},
      {{"lsp", "-v", "--stdio", "-v", "--help", "x"}, LspArgs{{"--stdio", "-v", "--help", "x"}}},
  };
}

// Compares the whole command variant, so both the chosen alternative and its fields must match.
// The trace adds the words of the row to a failure message.
TEST(Grammar, GoodArgumentListsGiveTheirRecords) {
  for (const GoodCase& c : good_cases()) {
    SCOPED_TRACE(join(c.words));
    const KelmCli cli = cli_of(parse_words(c.words));
    // An assertion that ends the test, because the next line dereferences the optional; the
    // comparison itself only records a failure and lets the other rows run.
    ASSERT_TRUE(cli.command.has_value());
    EXPECT_TRUE(*cli.command == c.expected);
  }
}

// The message is searched for as a substring of standard error, so a row pins the words that
// matter, such as "excludes", and leaves the rest of the sentence free.
struct BadCase {
  std::vector<std::string> words;
  std::string message;  // part of the error text
};

// Covers options that exclude or require each other, missing or surplus words, and values out of
// range. --diff with --fix appears in both orders because the exclusion must not depend on which
// one comes first.
TEST(Grammar, UsageErrorsEndWithStatusTwoOnStandardError) {
  // Enumerated values are matched exactly, so JSON, BASE and dag_base fail, although definition
  // kinds ignore case. 4294967296 and 18446744073709551616 are one above what 32 and 64 bits hold
  // and must be refused, not wrapped to 0. A layer value of the byte 0xFF is not valid UTF-8 and
  // is echoed as U+FFFD, the bytes EF BF BD.
  const std::vector<BadCase> cases = {
      {{"check", "./mod", "--diff", "--fix"}, "excludes"},
      {{"check", "./mod", "--fix", "--diff"}, "excludes"},
      {{"check", "./p.json", "--patch-mod", "./fixes"}, "requires"},
      {{"check", "./p.json", "--patch-mod", "./fixes", "--fix", "--in-place"}, "excludes"},
      {{"check", "./p.json", "--in-place"}, "requires"},
      {{"check", "--restore", "./b", "--fix"}, "excludes"},
      {{"check", "--restore", "./b", "--diff"}, "excludes"},
      {{"check", "--restore", "./b", "--patch-mod", "x"}, ""},
      {{"check", "--format", "JSON"}, "invalid value 'JSON' [possible values: text, json]"},
      {{"check", "--channel", "advisory"}, "[possible values: strict, all]"},
      {{"check", "a", "b"}, "b"},
      {{"check", "--fix", "--fix"}, ""},
      {{"check", "--fix=false"}, "fix"},
      {{"check", "--output", ""}, "a value is required"},
      {{"check", ""}, "a value is required"},
      {{"check", "--version"}, "--version"},
      {{"merge", "./playlist.json"}, "--out"},
      {{"merge", "--out", "m", "--jobs", "0"}, "invalid value '0': expected a whole number of at least 1"},
      {{"merge", "--out", "m", "--jobs", "four"}, "invalid value 'four'"},
      {{"merge", "--out", "m", "--ignore-dep", "a"}, "expected exactly one ':' in MOD:DEP"},
      {{"merge", "--out", "m", "--ignore-dep", "a: "}, "MOD and DEP must both be non-empty"},
      {{"merge", "--out", "m", "--exclude", "\xff"}, "invalid UTF-8"},
      {{"graph"}, "--out"},
      {{"graph", "--out", "g", "--scope", "BASE"}, "invalid value 'BASE'"},
      {{"graph", "--out", "g", "--definition-kinds", ""}, "definition kind must not be empty"},
      {{"graph", "--out", "g", "--definition-kinds", "event,,decision"}, "definition kind must not be empty"},
      {{"graph", "--out", "g", "--definition-kinds", "events"},
       "unsupported definition kind 'events'; expected one of: event, scripted_effect, scripted_trigger, decision, "
       "diplomatic_action, triggered_modifier"},
      {{"graph", "--out", "g", "--root", "\xc3"}, "invalid UTF-8"},
      {{"simplify", "--out", "./clean"}, "--target"},
      {{"simplify", "--target", "1234"}, "--out"},
      {{"data", "build", "eu4"}, "--from-game-path"},
      {{"data", "install"}, "GAME_NAME"},
      {{"data", "install", "eu4", "--release-tag", "a", "--release-tag", "b"}, ""},
      {{"data", "install", "eu4", "--game-version", "\xfe"}, "invalid UTF-8"},
      {{"cache", "clean", "--older-than", "4294967296"},
       "invalid value '4294967296': expected a whole number from 0 to 4294967295"},
      {{"cache", "clean", "--older-than", "-1"}, ""},
      {{"cache", "clean", "--byte-cap", "18446744073709551616"},
       "invalid value '18446744073709551616': expected a whole number"},
      {{"cache", "where", "--layer", "all"}, "--layer"},
      {{"cache", "stats", "--layer", "dag_base"}, "invalid value 'dag_base'"},
      {{"cache", "stats", "--layer", "DAG-BASE"}, "invalid value 'DAG-BASE'"},
      {{"cache", "stats", "--layer", "\xff"}, "invalid value '\xEF\xBF\xBD'"},
      {{"cache", "clear", "--yes", "--yes"}, ""},
      {{"config", "set", "game-path", "eu4"}, "PATH"},
      {{"config", "set", "game-path", "eu4", "/g", "extra"}, "extra"},
      {{"input", "repair", "--open", "--open"}, ""},
      {{"test", "--api", "-k", "x"}, "excludes"},
      {{"test", "--api", "--collect-only"}, "excludes"},
      {{"test", "--api", "x", "--out", "o"}, "excludes"},
      {{"test", "--collect-only", "--no-run"}, "excludes"},
      {{"test", "--collect-only", "--out", "o"}, "excludes"},
      {{"test", "--include-ignored", "--ignored"}, "excludes"},
      {{"test", "--timeout", "0"}, "invalid value '0'"},
      {{"test", "--timeout", "-3"}, ""},
      {{"test", "--format", "xml"}, "[possible values: text, json]"},
      {{"test", "--filter", "x"}, "--filter"},
      {{"test", "--marks", "x"}, "--marks"},
      {{"plugin", "status"}, "--run-dir"},
      {{"plugin", "import"}, "DIR"},
      {{"plugin", "enable"}, "PLUGIN_ID"},
      {{"plugin", "list", "--format", "yaml"}, "invalid value 'yaml'"},
      {{"plugin", "launch", "foo"}, "unexpected argument 'foo'"},
      {{"plugin", "launch", "foo", "--", "bar"}, "unexpected argument 'foo'"},
      {{"plugin", "launch", "--playset", "a", "--playset", "b"}, ""},
      {{"lsp", "\xff"}, "invalid UTF-8"},
      {{"-v", "-q", "check"}, "cannot be used with"},
      {{"-v", "check", "-q"}, "cannot be used with"},
      {{"frobnicate"}, "frobnicate"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(join(c.words));
    const ParseExit exit = exit_of(parse_words(c.words));
    EXPECT_EQ(exit.status, 2);
    EXPECT_TRUE(exit.out.empty());
    // A group without its subcommand also ends with status 2 and text on standard error, so those
    // two checks alone do not show that an error was reported; the prefix does.
    EXPECT_TRUE(exit.err.starts_with("error: ")) << exit.err;
    EXPECT_NE(exit.err.find(c.message), std::string::npos) << exit.err;
  }
}

// Gives each option the value none, which is in none of the lists, and reads the list back from
// the error. Since the text is matched up to the closing bracket, adding, removing or reordering a
// name in an enumeration fails here until the expected list is changed with it.
TEST(Grammar, EnumeratedOptionsListEveryNameInDeclarationOrder) {
  const std::string text_json = "[possible values: text, json]";
  const std::string layers = "[possible values: parse, mods, diffs, dag-base, cwt-rules, all]";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"check", "--format"}, text_json},
      {{"test", "--format"}, text_json},
      {{"input", "inspect", "--format"}, text_json},
      {{"plugin", "list", "--format"}, text_json},
      {{"plugin", "plan", "--playset", "p", "--game-path", "/g", "--format"}, text_json},
      {{"plugin", "status", "--run-dir", "/r", "--format"}, text_json},
      {{"check", "--analysis-mode"}, "[possible values: basic, semantic]"},
      {{"check", "--channel"}, "[possible values: strict, all]"},
      {{"graph", "--out", "g", "--mode"}, "[possible values: calls, semantic]"},
      {{"graph", "--out", "g", "--scope"}, "[possible values: input, base, mods, all]"},
      {{"graph", "--out", "g", "--format"}, "[possible values: json, dot, both]"},
      {{"cache", "list", "--layer"}, layers},
      {{"cache", "clean", "--layer"}, layers},
      {{"cache", "clear", "--layer"}, layers},
      {{"cache", "stats", "--layer"}, layers},
  };
  // The pair is copied, not bound by reference, because cases is const and the words are extended
  // below.
  for (auto [words, listed] : cases) {
    // The option under test is the last word of each list, so the word added here becomes its
    // value. Options the command requires, such as --out for graph, stand before it, so a missing
    // one is not what gets reported.
    words.push_back("none");
    SCOPED_TRACE(join(words));
    const ParseExit exit = exit_of(parse_words(words));
    EXPECT_EQ(exit.status, 2);
    EXPECT_NE(exit.err.find("invalid value 'none' " + listed), std::string::npos) << exit.err;
  }
}

// The first list has one positional too many, the second a value that is not a number. The second
// also shows that the usage line names the whole path, kelm cache clean, and not just the group or
// the program.
TEST(Grammar, UsageErrorShowsTheUsageLineOfTheCommandBeingParsed) {
  EXPECT_NE(exit_of(parse_words({"check", "a", "b"})).err.find("Usage: kelm check [OPTIONS] [INPUT_SOURCE]"),
            std::string::npos);
  EXPECT_NE(exit_of(parse_words({"cache", "clean", "--older-than", "x"})).err.find("Usage: kelm cache clean [OPTIONS]"),
            std::string::npos);
}

// The help was not asked for here, so it goes to standard error with status 2 and a calling script
// sees a failure. The config set row shows that a nested group behaves like a top-level one, and
// the last row that a flag before the group changes nothing.
TEST(Grammar, GroupWithoutItsSubcommandPrintsItsHelpOnStandardError) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"cache"}, "  kelm cache clean --layer all --byte-cap 1073741824"},
      {{"data"}, "  kelm data build eu4 --from-game-path /path/to/eu4 --game-version auto --install"},
      {{"config"}, "Inspect and maintain local configuration"},
      {{"config", "set"}, "game-path"},
      {{"input"}, "  kelm input inspect ./kelm.toml"},
      {{"plugin"}, "Manage native DLL plugins (install, select per playset, plan a launch)"},
      {{"-v", "plugin"}, "status"},
  };
  for (const auto& [words, text] : cases) {
    SCOPED_TRACE(join(words));
    const ParseExit exit = exit_of(parse_words(words));
    EXPECT_EQ(exit.status, 2);
    EXPECT_TRUE(exit.out.empty());
    EXPECT_NE(exit.err.find(text), std::string::npos) << exit.err;
  }
}

// Help that was asked for is a result, so it has status 0 and leaves standard error empty. The
// rows reach it by -h, by --help and by the word help, which may also stand inside a group: cache
// help clean shows the page of cache clean. The blanks that lead some fragments are part of the
// match, so those rows pin the indentation of the examples too.
TEST(Grammar, HelpAndVersionGoToStandardOutputWithStatusZero) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-V"}, "kelm-cli 0.0.2\n"},
      {{"--help"}, "Kelm: Paradox mod analysis and merge toolkit"},
      {{"-h"}, "Run the kelm language server on stdio"},
      {{"check", "--help"}, "  kelm check --restore <BACKUP_DIR>               # undo an in-place fix"},
      {{"check", "-h"}, "--no-game-base"},
      {{"help", "check"}, "Check a playset and report findings, or fix its syntax errors"},
      {{"cache", "help", "clean"}, "--older-than OLDER_THAN"},
      {{"graph", "--help"}, "[default: both] [possible values: json, dot, both]"},
      {{"graph", "--help"}, "module partition report to OUT/.kelm/module-report.json"},
      {{"merge", "--help"}, "  kelm merge ./playlist.json --out ./merged-mod --no-game-base"},
      {{"simplify", "--help"}, "Separate directory for the simplified copy; the source mod is never modified"},
      {{"test", "--help"}, "Without expect, a smoke test verifies invocation completion only, not event behavior."},
      {{"input", "inspect", "--help"}, "Without INPUT_SOURCE, inspects the installed EU4 game"},
      {{"input", "repair", "--help"}, "Bare `kelm` runs the same repair: R opens every broken mod, w the selected one."},
      {{"lsp", "--help"}, "No arguments are required; trailing args (e.g. `--stdio`) are accepted and ignored."},
      {{"plugin", "launch", "--help"}, "Additional game arguments, following --"},
  };
  for (const auto& [words, text] : cases) {
    SCOPED_TRACE(join(words));
    const ParseExit exit = exit_of(parse_words(words));
    EXPECT_EQ(exit.status, 0);
    EXPECT_TRUE(exit.err.empty());
    EXPECT_NE(exit.out.find(text), std::string::npos) << exit.out;
  }
}

// The words of a help entry before its description: option names, value names and tags.
bool is_entry_name_word(std::string_view word) {
  // Option names have to be recognised by their dash, because they contain lower-case letters that
  // the last test refuses: --older-than passes here, OLDER_THAN passes below.
  if (word.starts_with('-')) return true;
  if (word.starts_with("[default:") || word.starts_with("[possible")) return false;
  // One lower-case letter makes a word count as description. A description that opens with a
  // capital word is still found: in "EU4 directory" the first word is taken for a name, but the
  // scan then stops at "directory". A description made only of capitals would be missed.
  return std::ranges::all_of(word, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                                                      c == ':' || c == '[' || c == ']' || c == '.'; });
}

// The entries of the "Positionals:", "Options:" and "Subcommands:" sections that have no text
// of their own (a default or a value list alone is no help), and the subcommands listed.
struct HelpEntries {
  // Holds the whole help line, so that a failure message shows which entry lacks its text.
  std::vector<std::string> undescribed;
  std::vector<std::string> subcommands;
};

// Cuts the help into lines, then walks them with the current section heading as its state. In the
// three sections an entry's leading name words are skipped, and the first word left decides
// whether it is described. For "  --older-than OLDER_THAN [default: 30]" that word is the default
// tag, so the entry is reported unless its text follows on the next line.
HelpEntries help_entries(const std::string& help) {
  HelpEntries out;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < help.size();) {
    // find gives npos, the largest value, when no newline is left; min turns that into the end of
    // the text, so a last line without a newline is kept as well.
    const std::size_t end = std::min(help.find('\n', at), help.size());
    lines.push_back(help.substr(at, end - at));
    at = end + 1;
  }
  std::string section;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Any line that starts in the first column becomes the section, even one that is no heading of
    // interest. That closes the section before it, and the indented lines that follow are skipped.
    // Empty lines leave the section as it is.
    if (!line.empty() && line[0] != ' ') section = line;
    if (section != "Positionals:" && section != "Options:" && section != "Subcommands:") continue;
    // An entry is indented by exactly two blanks. Deeper lines continue the entry above and must
    // not be counted as entries of their own.
    if (!line.starts_with("  ") || line.starts_with("   ")) continue;
    std::vector<std::string> words;
    for (std::size_t at = 0; at < line.size();) {
      // Skips the whole run of blanks between columns, so wide padding yields no empty words;
      // trailing blanks end the loop.
      const std::size_t start = line.find_first_not_of(' ', at);
      if (start == std::string::npos) break;
      const std::size_t end = std::min(line.find(' ', start), line.size());
      words.push_back(line.substr(start, end - start));
      at = end;
    }
    std::size_t first_text = 1;  // a subcommand's name is one word of any case
    if (section != "Subcommands:") {
      // For "-k EXPR Only matching tests" the scan stops at index 2, on "Only". If it runs to
      // words.size(), the entry has names and nothing else.
      first_text = 0;
      while (first_text < words.size() && is_entry_name_word(words[first_text])) ++first_text;
    } else {
      out.subcommands.push_back(words[0]);
    }
    // The text may stand on the line below, indented to the description column. The bound is
    // tested first so that nothing is read past the last line.
    const bool continued = i + 1 < lines.size() && lines[i + 1].starts_with("                              ");
    const bool described = (first_text < words.size() && !words[first_text].starts_with("[default:") &&
                            !words[first_text].starts_with("[possible")) ||
                           continued;
    if (!described) out.undescribed.push_back(line);
  }
  return out;
}

// Every command, subcommand, option and positional says in a line what it is for.
TEST(Grammar, EveryArgumentHasAHelpText) {
  // Used as a stack for a depth-first walk over the command tree. The empty path is the root
  // command; each help page adds its subcommands with their full path, so cache leads to cache
  // clean and so on until pages list no more.
  std::vector<std::vector<std::string>> pending = {{}};
  std::size_t commands = 0;
  while (!pending.empty()) {
    // A copy and not a reference, because the pop_back that follows destroys the element.
    const std::vector<std::string> path = pending.back();
    pending.pop_back();
    std::vector<std::string> words = path;
    words.push_back("--help");
    const ParseExit exit = exit_of(parse_words(words));
    ++commands;
    const HelpEntries entries = help_entries(exit.out);
    EXPECT_TRUE(entries.undescribed.empty()) << join(path) << ":\n" << join(entries.undescribed);
    for (const std::string& sub : entries.subcommands) {
      // The word help only shows the pages of other commands, and the walk visits those directly.
      if (sub == "help") continue;
      std::vector<std::string> below = path;
      below.push_back(sub);
      pending.push_back(std::move(below));
    }
  }
  // Keeps the test from passing on nothing. If the headings or the indentation of the help
  // changed, help_entries would find no entries, the checks above would hold trivially and the
  // walk would stop after the root, with a count of 1.
  EXPECT_GE(commands, 30u);
}

// The search is for the bare letters anywhere on the page, not for an option name, so a help text
// with a word such as "mapping" would fail it as well.
TEST(Grammar, OptionsNotInThisBuildAreNotOffered) {
  const std::string disable = exit_of(parse_words({"plugin", "disable", "--help"})).out;
  EXPECT_EQ(disable.find("pin"), std::string::npos) << disable;
}

// The old spelling still parses, as a merge row among the good cases shows; only the help leaves
// it out. The two searches do not disturb each other, since --non-interactive does not contain
// --no-interactive.
TEST(Grammar, MergeHelpHidesTheOldNonInteractiveSpelling) {
  const ParseExit exit = exit_of(parse_words({"merge", "--help"}));
  EXPECT_NE(exit.out.find("--non-interactive"), std::string::npos);
  EXPECT_EQ(exit.out.find("--no-interactive"), std::string::npos);
}

// The text grows line by line: the version alone, then the id of the embedded schema, then the
// directory that overrides it. No newline follows the last line.
TEST(Grammar, LongVersionLinesDependOnRulePackAndOverride) {
  EXPECT_EQ(build_long_version(std::nullopt, std::nullopt), "0.0.2");
  EXPECT_EQ(build_long_version(std::nullopt, ""), "0.0.2");
  // The parentheses matter: they give 64 letters, whereas braces would select the initializer-list
  // constructor and give a string of two characters.
  const std::string id(64, 'a');
  EXPECT_EQ(build_long_version(id, std::nullopt), "0.0.2\ncwt-schema " + id + " (embedded)");
  EXPECT_EQ(build_long_version(id, "/rules"),
            "0.0.2\ncwt-schema " + id + " (embedded)\ncwt-schema overridden by KELM_CWTOOLS_SCHEMA_DIR=/rules");
}

// Options without a command are a valid parse and not a usage error, so code that reads the
// command must test the optional first. The single word -vv counts as two.
TEST(Grammar, BareCommandHasNoCommandAndKeepsVerbosity) {
  const KelmCli cli = cli_of(parse_words({"-vv"}));
  EXPECT_FALSE(cli.command.has_value());
  EXPECT_EQ(cli.verbosity, (Verbosity{2, 0}));
}

// A Verbosity holds the count of -v first and of -q second. Bundled letters count one by one, so
// -vvvvv gives 5, and words on both sides of the command add up: -v check --verbose gives 2.
// Counting stops at the separator and, for lsp, at the first trailing word, which is why the final
// -v of the last two rows is left out. No row mixes the two options, since that is a usage error.
TEST(Grammar, VerbosityCountsOccurrencesBeforeAndAfterTheCommandWord) {
  const std::vector<std::pair<std::vector<std::string>, Verbosity>> cases = {
      {{"check"}, {0, 0}},
      {{"-v", "check"}, {1, 0}},
      {{"check", "-v"}, {1, 0}},
      {{"-v", "check", "--verbose"}, {2, 0}},
      {{"-vvvvv", "check"}, {5, 0}},
      {{"-q", "-q", "-q", "cache", "where"}, {0, 3}},
      {{"data", "list", "-q"}, {0, 1}},
      {{"plugin", "-v", "launch", "-v", "--", "-v"}, {2, 0}},
      {{"lsp", "-v", "--stdio", "-v"}, {1, 0}},
  };
  for (const auto& [words, verbosity] : cases) {
    SCOPED_TRACE(join(words));
    EXPECT_EQ(cli_of(parse_words(words)).verbosity, verbosity);
  }
}

// A path keeps the bytes as typed. Text options are stricter: the error table refuses the same
// byte in --exclude as invalid UTF-8.
TEST(Grammar, PathsKeepBytesThatAreNotUtf8) {
  const KelmCli cli = cli_of(parse_words({"check", "mods/\xff"}));
  ASSERT_TRUE(cli.command.has_value());
  // native() returns the stored string without conversion, so the comparison is byte for byte.
  EXPECT_EQ(std::get<CheckArgs>(*cli.command).playset_path->native(), "mods/\xff");
}

// Only the first -- separates; the second one is an ordinary game argument and must be passed on.
TEST(Grammar, GameArgumentsAfterTheSeparatorNeedNotBeUtf8) {
  const KelmCli cli = cli_of(parse_words({"plugin", "launch", "--", "\xff", "--"}));
  ASSERT_TRUE(cli.command.has_value());
  // The launch record lies two variants deep, in the command of PluginArgs. The reference points
  // into cli, which has to outlive it.
  const auto& launch = std::get<PluginLaunchArgs>(std::get<PluginArgs>(*cli.command).command);
  EXPECT_EQ(launch.game_args, (std::vector<std::string>{"\xff", "--"}));
}

}  // namespace
}  // namespace kelm_cli::cli::arg
