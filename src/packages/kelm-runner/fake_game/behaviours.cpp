/*
 * Turns the comma-separated list into a Behaviours value. parse_behaviours cuts off one item at a
 * time and hands it to apply_item, which splits it at the first `=` and sets the matching field of
 * the shared result. The first error ends the parse and is returned instead of the fields set so
 * far.
 */
#include "behaviours.h"

#include <charconv>

#include <fmt/format.h>

namespace kelm_fake_game {

namespace {

// The whole text must be a number: `5x`, an empty text and an out-of-range value are refused. With
// an unsigned Number, `-1` is refused too.
template <typename Number>
std::expected<Number, std::string> number_of(std::string_view name, std::string_view text) {
  Number value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    return std::unexpected(fmt::format("{}: `{}` is not a number", name, text));
  return value;
}

// Applies one `name` or `name=value` item to `out`.
std::expected<void, std::string> apply_item(std::string_view item, Behaviours& out) {
  const auto eq = item.find('=');
  const std::string_view name = item.substr(0, eq);
  const std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
  // Kept apart from the value because `pid-file=` has an empty value while `hang` has none. Thus
  // `hang=1` and a bare `exit` both end as unknown behaviours.
  const bool has_value = eq != std::string_view::npos;
  if (has_value && name == "pid-file") {
    out.pid_file = std::string(value);
  } else if (has_value && name == "touch-profile") {
    out.touch_profile = std::string(value);
  } else if (has_value && name == "interrupt-parent") {
    auto n = number_of<unsigned>(name, value);
    if (!n) return std::unexpected(n.error());
    out.interrupt_parent = *n;
  } else if (has_value && name == "exit") {
    auto n = number_of<int>(name, value);
    if (!n) return std::unexpected(n.error());
    out.exit_code = *n;
  } else if (!has_value && name == "hang") {
    out.hang = true;
  } else if (!has_value && name == "no-end") {
    out.no_end = true;
  } else if (!has_value && name == "foreign-marker") {
    out.foreign_marker = true;
  } else if (!has_value && name == "no-error-log") {
    out.no_error_log = true;
  } else {
    return std::unexpected(fmt::format("unknown behaviour `{}`", item));
  }
  return {};
}

}  // namespace

std::expected<Behaviours, std::string> parse_behaviours(std::string_view list) {
  Behaviours out;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    // Empty items are passed over, so `hang,,no-end,` reads like `hang,no-end`.
    if (item.empty()) continue;
    if (auto applied = apply_item(item, out); !applied) return std::unexpected(applied.error());
  }
  return out;
}

}  // namespace kelm_fake_game
