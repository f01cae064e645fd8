// Arguments of `graph` and `simplify`.
#include "kelm_cli/cli/arg/grammar/grammar_support.h"

#include "kelm/util/utf8_validate.h"

#include <CLI/CLI.hpp>

namespace kelm_cli::cli::arg::grammar {
namespace {

// Footer of `kelm graph --help`; the mode, scope and format words used here must stay among the
// names the options below accept.
constexpr const char* kGraphAfterHelp =
    "Examples:\n"
    "  kelm graph ./playlist.json --out ./graphs\n"
    "  kelm graph ./kelm.toml --out ./graphs\n"
    "  kelm graph ./playlist.json --out ./graphs --scope mods --format both\n"
    "  kelm graph ./playlist.json --out ./graphs --root scripted_effect:shared_effect\n"
    "  kelm graph ./playlist.json --out ./graphs --mode semantic --family common/client_states\n";

constexpr const char* kSimplifyAfterHelp =
    "Examples:\n"
    "  kelm simplify ./playlist.json --target 1234 --out ./mod-clean\n"
    "  kelm simplify ./kelm.toml --target local_patch --out ./mod-clean";

// Every comma splits a value; empty pieces are kept so that the kind parser refuses them.
std::vector<std::string> comma_pieces(const std::string& text) {
  // Yields at least one piece, even for empty text: `a,,b` gives `a`, an empty piece and `b`, and
  // `a,` gives `a` and an empty piece.
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // After a trailing comma `start` equals the text's length, which substr allows; it returns the
    // empty last piece.
    pieces.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return pieces;
}

}  // namespace

// Declares `graph` and returns the builder of its GraphArgs. The lambda copies the option
// pointers, which stay valid as long as the parser under `top` lives, and it reads them only when
// called after the parse.
DeclaredCommand declare_graph(CLI::App& top) {
  CLI::App& app = add_command(top, "graph", "Export runtime graphs and family semantic graph reports");
  auto* playset_path = path_positional(app, "INPUT_SOURCE", kInputSourceHelp);
  auto* out = path_option(app, "--out", "OUT", "Directory the graph files are written to");
  set_required(out);
  auto* no_game_base = flag(app, "--no-game-base", kNoGameBaseHelp);
  auto* modules = flag(app, "--modules",
                       "Write the module partition report to OUT/.kelm/module-report.json instead of graph artifacts, "
                       "with the edges of the merge trace a merge with --provenance left in OUT");
  // The word `calls` is help text only. The value used when the option is absent is the
  // GraphModeArg::Calls fallback in the builder, and the same pairing holds for `--scope` and
  // `--format`, so change both places together.
  auto* mode = enum_option(app, "--mode", "MODE", value_names<GraphModeArg>(), "calls",
                           "calls: the call, mod-dependency and definition-dependency graphs; semantic: one content "
                           "family's page (needs --family)");
  auto* scope = enum_option(app, "--scope", "SCOPE", value_names<GraphScopeArg>(), "all",
                            "Which graphs to write: the whole input's, the base game's share, each mod's share, or all of them");
  auto* format = enum_option(app, "--format", "FORMAT", value_names<GraphFormatArg>(), "both",
                             "Files to write per graph: JSON, Graphviz DOT, or both");
  auto* root = text_option(app, "--root", "ROOT",
                           "Also write the call trees around one definition, as KIND:NAME (e.g. scripted_effect:my_effect)");
  auto* family = text_option(app, "--family", "FAMILY",
                             "Content family of the semantic graph, as a game folder (e.g. common/ideas)");
  // Declared like repeated_text_option, except that the check looks at the comma-separated pieces
  // instead of the whole word.
  auto* definition_kinds = app.add_option("--definition-kinds")->description(
      "Keep only references to these definition kinds in the definition-dependency graph (comma-separated, "
      "repeatable)");
  definition_kinds->type_name("DEFINITION_KINDS");
  definition_kinds->expected(1);
  definition_kinds->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  add_value_check(definition_kinds, [](const std::string& text) -> std::string {
    for (const std::string& piece : comma_pieces(text)) {
      // Tested before the kind is parsed, so the message below can quote the piece unchanged.
      // Splitting first is sound because a comma byte cannot occur inside a multi-byte UTF-8
      // character.
      if (!kelm::util::is_valid_utf8(piece)) {
        return "invalid UTF-8 was detected in '" + kelm::util::to_lossy_utf8(piece) + "'";
      }
      // Parsed here only to report a bad kind as a usage error; the check can return nothing but a
      // message, so the builder parses the pieces again.
      auto kind = parse_definition_kind(piece);
      if (!kind) return "invalid value '" + piece + "': " + kind.error();
    }
    return {};
  });
  set_after_help(app, kGraphAfterHelp);

  return {&app, [=]() -> std::expected<KelmCliCommands, std::string> {
            GraphArgs args;
            args.playset_path = path_value(playset_path);
            // set_required makes the parser refuse a missing `--out`; the test here keeps an
            // absent value from being dereferenced.
            auto out_path = required(path_value(out), "out");
            if (!out_path) return std::unexpected(out_path.error());
            args.out = *out_path;
            args.no_game_base = given(no_game_base);
            args.modules = given(modules);
            args.mode = enum_value<GraphModeArg>(mode).value_or(GraphModeArg::Calls);
            args.scope = enum_value<GraphScopeArg>(scope).value_or(GraphScopeArg::All);
            args.format = enum_value<GraphFormatArg>(format).value_or(GraphFormatArg::Both);
            args.root = value(root);
            args.family = value(family);
            // Flattens occurrences and commas into one list in command-line order:
            // `--definition-kinds a,b --definition-kinds c` is read as a, b, c. Duplicates are
            // kept.
            for (const std::string& text : values(definition_kinds)) {
              for (const std::string& piece : comma_pieces(text)) {
                auto kind = parse_definition_kind(piece);
                if (!kind) return std::unexpected(kind.error());
                args.definition_kinds.push_back(*kind);
              }
            }
            return args;
          }};
}

// Declares `simplify`. Unlike INPUT_SOURCE, both `--target` and `--out` are mandatory, so a
// successful build has them filled while playset_path may be empty.
DeclaredCommand declare_simplify(CLI::App& top) {
  CLI::App& app = add_command(top, "simplify", "Remove base-equivalent definitions from a target mod");
  auto* playset_path = path_positional(app, "INPUT_SOURCE", kInputSourceHelp);
  auto* target = text_option(app, "--target", "TARGET",
                             "The mod to simplify, by its id in the playset (a Workshop id or a local mod's id)");
  set_required(target);
  auto* out = path_option(app, "--out", "OUT", "Separate directory for the simplified copy; the source mod is never "
                                               "modified");
  set_required(out);
  auto* no_game_base = flag(app, "--no-game-base", kNoGameBaseHelp);
  set_after_help(app, kSimplifyAfterHelp);

  return {&app, [=]() -> std::expected<KelmCliCommands, std::string> {
            SimplifyArgs args;
            args.playset_path = path_value(playset_path);
            // Target is tested before out, so if both were absent the error would name `target`.
            auto target_text = required(value(target), "target");
            if (!target_text) return std::unexpected(target_text.error());
            args.target = *target_text;
            auto out_path = required(path_value(out), "out");
            if (!out_path) return std::unexpected(out_path.error());
            args.out = *out_path;
            args.no_game_base = given(no_game_base);
            return args;
          }};
}

}  // namespace kelm_cli::cli::arg::grammar
