/*
 * Wraps CLI11 so that the command grammars declare options under one set of rules and read the
 * parsed words back as plain values. The declaring helpers create an option, fix how often it may
 * occur and attach a check whose returned text becomes the usage error; the reading helpers use
 * the same option handles once parsing is done. Defaults are written into help text only, so an
 * absent option reads back as empty and the caller supplies the value. Numbers are judged by the
 * check during the parse and converted separately afterwards.
 */
#include "kelm_cli/cli/arg/grammar/grammar_support.h"

#include "kelm/util/utf8_validate.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

namespace kelm_cli::cli::arg::grammar {
namespace {

std::string join_names(std::span<const std::string_view> names) {
  std::string out;
  for (std::string_view n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// Help text followed by the annotations the parser shows for defaults and value sets.
std::string describe(const std::string& help, std::optional<std::string_view> default_text,
                     std::optional<std::string> possible_values) {
  std::string out = help;
  // The space goes in only when something precedes it. Help `Level`, default `a` and values `a, b`
  // give `Level [default: a] [possible values: a, b]`.
  auto append = [&out](const std::string& part) {
    if (!out.empty()) out += ' ';
    out += part;
  };
  if (default_text) append(fmt::format("[default: {}]", *default_text));
  if (possible_values) append(fmt::format("[possible values: {}]", *possible_values));
  return out;
}

std::string check_utf8(const std::string& value) {
  if (kelm::util::is_valid_utf8(value)) return {};
  // The raw bytes would make the message itself invalid UTF-8, so it carries a lossy rendering.
  return fmt::format("invalid UTF-8 was detected in '{}'", kelm::util::to_lossy_utf8(value));
}

std::string check_non_empty(const std::string& value) {
  if (!value.empty()) return {};
  return "a value is required but none was supplied";
}

// An occurrence takes exactly one word, and Throw makes a repeat a usage error instead of letting
// one value win: `--out a --out b` is refused.
CLI::Option* single_value(CLI::Option* option, const std::string& value_name) {
  option->type_name(value_name);
  option->expected(1);
  option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  return option;
}

}  // namespace

CLI::App& add_command(CLI::App& parent, const std::string& name, const std::string& about) {
  return *parent.add_subcommand(name, about);
}

void set_after_help(CLI::App& app, const std::string& text) { app.footer(text); }

CLI::Option* flag(CLI::App& app, const std::string& name, const std::string& help) {
  CLI::Option* option = app.add_flag(name, help);
  option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  option->disable_flag_override();  // --fix=false must not read as a given --fix
  return option;
}

CLI::Option* path_option(CLI::App& app, const std::string& name, const std::string& value_name,
                         const std::string& help) {
  CLI::Option* option = single_value(app.add_option(name)->description(help), value_name);
  // Paths are checked for emptiness but not for UTF-8, since file names on some platforms may hold
  // other bytes.
  add_value_check(option, check_non_empty);
  return option;
}

CLI::Option* path_positional(CLI::App& app, const std::string& value_name, const std::string& help) {
  // A name without leading dashes makes CLI11 register a positional; positionals are filled in the
  // order they are declared.
  CLI::Option* option = single_value(app.add_option(value_name)->description(help), "");
  add_value_check(option, check_non_empty);
  return option;
}

CLI::Option* text_option(CLI::App& app, const std::string& name, const std::string& value_name,
                         const std::string& help) {
  CLI::Option* option = single_value(app.add_option(name)->description(help), value_name);
  add_value_check(option, check_utf8);
  return option;
}

CLI::Option* text_positional(CLI::App& app, const std::string& value_name, const std::string& help) {
  CLI::Option* option = single_value(app.add_option(value_name)->description(help), "");
  add_value_check(option, check_utf8);
  return option;
}

CLI::Option* repeated_text_option(CLI::App& app, const std::string& name, const std::string& value_name,
                                  const std::string& help) {
  CLI::Option* option = app.add_option(name)->description(help);
  option->type_name(value_name);
  option->expected(1);
  // TakeAll keeps the value of each occurrence, so `--mod 1 --mod 2` reads back through values()
  // as 1, 2.
  option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  add_value_check(option, check_utf8);
  return option;
}

CLI::Option* enum_option(CLI::App& app, const std::string& name, const std::string& value_name,
                         std::span<const std::string_view> names, std::optional<std::string_view> default_name,
                         const std::string& help) {
  const std::string listed = join_names(names);
  CLI::Option* option = single_value(app.add_option(name)->description(describe(help, default_name, listed)), value_name);
  // The check runs later, during the parse, so it owns copies of the names instead of holding the
  // caller's span.
  std::vector<std::string> accepted(names.begin(), names.end());
  add_value_check(option, [accepted, listed](const std::string& word) -> std::string {
    for (const std::string& n : accepted) {
      if (n == word) return {};
    }
    return fmt::format("invalid value '{}' [possible values: {}]", kelm::util::to_lossy_utf8(word), listed);
  });
  return option;
}

CLI::Option* unsigned_option(CLI::App& app, const std::string& name, const std::string& value_name,
                             std::uint64_t min, std::uint64_t max, std::optional<std::string> default_text,
                             const std::string& help) {
  CLI::Option* option = single_value(app.add_option(name)->description(describe(help, default_text, std::nullopt)), value_name);
  // A bound that is only the machine word's own limit says nothing to the user.
  const std::string range = max < UINT64_MAX ? fmt::format("from {} to {}", min, max)
                            : min > 0        ? fmt::format("of at least {}", min)
                                             : std::string();
  add_value_check(option, [min, max, range](const std::string& word) -> std::string {
    // Built up front because several exits below share it. For bounds 0 and 4294967295 and the
    // word `x` it reads: invalid value 'x': expected a whole number from 0 to 4294967295.
    const std::string reason = fmt::format("invalid value '{}': expected a whole number{}{}",
                                           kelm::util::to_lossy_utf8(word), range.empty() ? "" : " ", range);
    std::string_view digits(word);
    // One plus sign is dropped, so `+5` passes; a lone `+` leaves no digits and is refused, and
    // `-1` fails at the minus sign.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return reason;
    std::uint64_t n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return reason;
      const auto d = static_cast<std::uint64_t>(c - '0');
      // Tests for overflow before multiplying. With n = 1844674407370955161, a next digit 5 gives
      // exactly UINT64_MAX and passes, while 6 lowers the limit to 1844674407370955160 and is
      // refused.
      if (n > (UINT64_MAX - d) / 10) return reason;
      n = n * 10 + d;
    }
    if (n < min || n > max) return reason;
    return {};
  });
  return option;
}

void add_value_check(CLI::Option* option, std::function<std::string(const std::string&)> check) {
  // CLI11 hands validators a mutable string; the wrapper passes it on as const, so a check can
  // judge a value but not rewrite it.
  option->check(CLI::Validator([check = std::move(check)](std::string& value) { return check(value); }, "", ""));
}

void set_required(CLI::Option* option) { option->required(); }

// Appends to the description already present, so call it once, after the option has its help. It
// does not give the option a value.
void set_default_text(CLI::Option* option, const std::string& text) {
  option->description(describe(option->get_description(), text, std::nullopt));
}

void excludes(CLI::Option* a, CLI::Option* b) {
  a->excludes(b);
  b->excludes(a);
}

// One-way: `option` without `required` is an error, but `required` may stand alone.
void needs(CLI::Option* option, CLI::Option* required) { option->needs(required); }

bool given(const CLI::Option* option) { return option->count() > 0; }

// Returns the first stored word, which is the only one for options built by single_value; use
// values() for repeatable options.
std::optional<std::string> value(const CLI::Option* option) {
  if (option->count() == 0 || option->results().empty()) return std::nullopt;
  return option->results().front();
}

std::vector<std::string> values(const CLI::Option* option) {
  if (option->count() == 0) return {};
  return option->results();
}

std::optional<std::filesystem::path> path_value(const CLI::Option* option) {
  if (auto v = value(option)) return std::filesystem::path(*v);
  return std::nullopt;
}

bool selected(const CLI::App& app) { return app.parsed(); }

std::string missing_argument(std::string_view id) {
  return fmt::format("the following required argument was not provided: {}", id);
}

// Skips anything that is not a digit, which drops the leading plus: `+30` gives 30. It has no
// overflow test of its own and relies on the check in unsigned_option having accepted the word.
std::uint64_t to_unsigned(const std::string& text) {
  std::uint64_t n = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

}  // namespace kelm_cli::cli::arg::grammar
