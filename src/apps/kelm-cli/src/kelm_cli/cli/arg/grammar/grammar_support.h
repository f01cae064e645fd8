#pragma once
// Helpers shared by the per-command grammar files: declaring options with this program's rules
// (each single option at most once, paths non-empty, texts valid UTF-8, enumerations exact)
// and reading parsed values back. Only forward declarations of the parser appear here, so the
// parser's headers stay in the grammar translation units.

#include "kelm_cli/cli/arg/kelm_cli.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace kelm_cli::cli::arg::grammar {

// A command declared on the top-level parser, with the builder of its record from the parse.
struct DeclaredCommand {
  CLI::App* app = nullptr;
  std::function<std::expected<KelmCliCommands, std::string>()> build;
};

DeclaredCommand declare_test(CLI::App& top);
DeclaredCommand declare_check(CLI::App& top);
DeclaredCommand declare_merge(CLI::App& top);
DeclaredCommand declare_graph(CLI::App& top);
DeclaredCommand declare_simplify(CLI::App& top);
DeclaredCommand declare_data(CLI::App& top);
DeclaredCommand declare_cache(CLI::App& top);
DeclaredCommand declare_config(CLI::App& top);
DeclaredCommand declare_input(CLI::App& top);
DeclaredCommand declare_plugin(CLI::App& top);
DeclaredCommand declare_lsp(CLI::App& top);

// The help of the input positional, which the analysing commands share.
inline constexpr const char* kInputSourceHelp =
    "Playset file, kelm.toml project file or launcher playlist to read; without it, the current EU4 launcher playset";

// The help of `--no-game-base`, which `check`, `graph` and `simplify` share.
inline constexpr const char* kNoGameBaseHelp =
    "Skip loading vanilla game files; the lowest-precedence enabled mod is treated as a synthetic base for "
    "diff-and-merge";

// ---- declaring ----
CLI::App& add_command(CLI::App& parent, const std::string& name, const std::string& about);
void set_after_help(CLI::App& app, const std::string& text);

CLI::Option* flag(CLI::App& app, const std::string& name, const std::string& help = {});
CLI::Option* path_option(CLI::App& app, const std::string& name, const std::string& value_name,
                         const std::string& help = {});
CLI::Option* path_positional(CLI::App& app, const std::string& value_name, const std::string& help = {});
CLI::Option* text_option(CLI::App& app, const std::string& name, const std::string& value_name,
                         const std::string& help = {});
CLI::Option* text_positional(CLI::App& app, const std::string& value_name, const std::string& help = {});
// Repeatable: each occurrence takes one value and all are kept in order.
CLI::Option* repeated_text_option(CLI::App& app, const std::string& name, const std::string& value_name,
                                  const std::string& help = {});
// A value out of `names`, matched exactly; `default_name` is only shown in help.
CLI::Option* enum_option(CLI::App& app, const std::string& name, const std::string& value_name,
                         std::span<const std::string_view> names, std::optional<std::string_view> default_name,
                         const std::string& help = {});
// A decimal whole number in [min, max] with an optional leading '+'.
CLI::Option* unsigned_option(CLI::App& app, const std::string& name, const std::string& value_name,
                             std::uint64_t min, std::uint64_t max, std::optional<std::string> default_text,
                             const std::string& help = {});
// Adds a check that each value passes `check` (an empty result means valid; otherwise the
// reason, shown in the usage error).
void add_value_check(CLI::Option* option, std::function<std::string(const std::string&)> check);
void set_required(CLI::Option* option);
void set_default_text(CLI::Option* option, const std::string& text);
void excludes(CLI::Option* a, CLI::Option* b);
void needs(CLI::Option* option, CLI::Option* required);

// ---- reading ----
bool given(const CLI::Option* option);
std::optional<std::string> value(const CLI::Option* option);
std::vector<std::string> values(const CLI::Option* option);
std::optional<std::filesystem::path> path_value(const CLI::Option* option);
bool selected(const CLI::App& app);

// The safety net behind the parser's own checks.
std::string missing_argument(std::string_view id);
inline constexpr std::string_view kMissingSubcommand = "a subcommand is required but one was not provided";

template <typename T>
std::expected<T, std::string> required(std::optional<T> v, std::string_view id) {
  if (!v) return std::unexpected(missing_argument(id));
  return std::move(*v);
}

// Parse a whole number already accepted by `unsigned_option`.
std::uint64_t to_unsigned(const std::string& text);

template <typename E>
std::optional<E> enum_value(const CLI::Option* option) {
  if (auto v = value(option)) return parse_value<E>(*v);
  return std::nullopt;
}

}  // namespace kelm_cli::cli::arg::grammar
