/*
 * Turns competing number texts into one reduced number text, or into no answer when the inputs
 * cannot be reduced. Texts are first read strictly into doubles, then reduced either as plain
 * values or as changes against a base, and the result is written back by format_reduced_number,
 * which both reductions share. A single unreadable text refuses the whole reduction, so a value is
 * never reduced from part of its sources.
 */
#include "kelm/game/eu4/content/numeric_reduction.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace kelm::game::eu4::content {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal floating-point literal: optional sign, digits with an optional point (one side
// may be empty, not both), optional exponent; nothing else. None when the text has another form
// or its value overflows; a value too small for a double reads as zero of its sign.
std::optional<double> read_decimal(std::string_view text) {
  // The grammar is checked by hand first because std::from_chars takes no leading plus and stops
  // quietly at trailing text. For "-1.5e2" the sign is set aside, 1 and 5 are marked as integer
  // and fraction digits, and the exponent becomes 2.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t mantissa_begin = i;
  const std::size_t int_begin = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  const std::size_t int_end = i;
  std::size_t frac_begin = i, frac_end = i;
  if (i < text.size() && text[i] == '.') {
    frac_begin = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    frac_end = i;
  }
  // "5." and ".5" pass, a lone "." or sign does not.
  if (int_end == int_begin && frac_end == frac_begin) return std::nullopt;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    const std::size_t exp_begin = i;
    while (i < text.size() && is_digit(text[i])) {
      // The cap keeps a very long exponent from overflowing the integer, and is itself far outside
      // the range of a double.
      exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
      ++i;
    }
    if (i == exp_begin) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0;
  const char* first = text.data() + mantissa_begin;
  const char* last = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal position of the first significant digit.
    long long magnitude = 0;
    bool found = false;
    for (std::size_t k = int_begin; k < int_end && !found; ++k) {
      if (text[k] != '0') {
        magnitude = static_cast<long long>(int_end - k) - 1;
        found = true;
      }
    }
    for (std::size_t k = frac_begin; k < frac_end && !found; ++k) {
      if (text[k] != '0') {
        magnitude = -static_cast<long long>(k - frac_begin) - 1;
        found = true;
      }
    }
    // For 1e400 the first digit stands at 0 and 0 + 400 is not negative, so the text overflowed;
    // for 0.001e-400 the sum is -3 - 400, so it underflowed to zero.
    if (found && magnitude + exponent >= 0) return std::nullopt;
    value = 0.0;
  } else if (ec != std::errc() || ptr != last) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

bool has_bare_point_style(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() && text.front() == '.';
}

}  // namespace

std::optional<std::string> reduce_numeric_scalars(ScalarMergePolicy reducer, std::span<const std::string> texts) {
  if (texts.empty()) return std::nullopt;
  std::vector<double> values;
  values.reserve(texts.size());
  for (const auto& text : texts) {
    const auto value = read_decimal(text);
    if (!value) return std::nullopt;
    values.push_back(*value);
  }
  double result = 0;
  switch (reducer) {
    case ScalarMergePolicy::Sum:
    case ScalarMergePolicy::Avg: {
      double sum = -0.0;
      for (double v : values) sum += v;
      result = reducer == ScalarMergePolicy::Sum ? sum : sum / static_cast<double>(values.size());
      break;
    }
    case ScalarMergePolicy::Max:
      result = values.front();
      for (double v : values) result = std::max(result, v);
      break;
    case ScalarMergePolicy::Min:
      result = values.front();
      for (double v : values) result = std::min(result, v);
      break;
    default:
      return std::nullopt;
  }
  // The text is rebuilt from the number even for Max and Min, so a winning "1.50" comes back as
  // "1.5".
  return format_reduced_number(texts, result);
}

std::optional<std::string> reduce_numeric_changes(ScalarMergePolicy reducer, std::optional<std::string_view> base,
                                                  std::span<const std::string> texts) {
  if (texts.empty()) return std::nullopt;
  if (reducer == ScalarMergePolicy::Max || reducer == ScalarMergePolicy::Min)
    return reduce_numeric_scalars(reducer, texts);
  if (reducer != ScalarMergePolicy::Sum && reducer != ScalarMergePolicy::Avg) return std::nullopt;

  std::vector<double> distinct;
  for (const auto& text : texts) {
    const auto value = read_decimal(text);
    if (!value) return std::nullopt;
    // Values are compared as numbers, so "0.5" and ".50" count once.
    if (std::ranges::find(distinct, *value) == distinct.end()) distinct.push_back(*value);
  }
  std::vector<std::string> sources(texts.begin(), texts.end());
  if (!base) {
    if (distinct.size() != 1) return std::nullopt;
    return format_reduced_number(sources, distinct.front());
  }
  const auto base_value = read_decimal(*base);
  if (!base_value) return std::nullopt;
  double changes = -0.0;
  for (double v : distinct) changes += v - *base_value;
  // With base 1 and values 1.2 and 1.5 the changes are 0.2 and 0.5: Sum gives 1.7 and Avg 1.35. A
  // value equal to the base adds no change but still counts in the divisor.
  if (reducer == ScalarMergePolicy::Avg) changes /= static_cast<double>(distinct.size());
  const double reduced = *base_value + changes;
  // Two mods lowering a bonus of 0.25 to 0.1 and to 0.05 sum to -0.1: a malus no mod gives. Where
  // every value keeps the base's sign, changes that reach zero or cross it do not add up.
  const auto same_sign = [&](double v) { return v * *base_value > 0; };
  // The check is skipped for a zero base, which has no sign, and when some value is already zero
  // or of the other sign.
  if (*base_value != 0 && std::ranges::all_of(distinct, same_sign) && !same_sign(reduced)) return std::nullopt;
  // The base joins the sources so that its spelling also decides whether the leading zero is
  // dropped.
  sources.emplace_back(*base);
  return format_reduced_number(sources, reduced);
}

std::optional<std::string> format_reduced_number(std::span<const std::string> texts, double value) {
  if (!std::isfinite(value)) return std::nullopt;
  if (value == 0.0) return std::string("0");

  std::string out;
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-15 && magnitude < 1e15) {
    // Fifteen fraction digits hide binary rounding: 0.1 + 0.2 prints as 0.300000000000000 and is
    // trimmed to 0.3. The point stops the trimming of zeros, so 100 keeps its own.
    out = fmt::format("{:.15f}", value);
    while (!out.empty() && out.back() == '0') out.pop_back();
    while (!out.empty() && out.back() == '.') out.pop_back();
  } else {
    // Shortest digits that read back as the same double, written without an exponent.
    std::array<char, 512> buffer;
    // The longest doubles in fixed notation need fewer than 400 characters, so the buffer holds
    // them.
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    out.assign(buffer.data(), ec == std::errc() ? end : buffer.data());
  }

  if (out.size() >= 2 && std::all_of(texts.begin(), texts.end(), [](const std::string& t) { return has_bare_point_style(t); })) {
    if (out.starts_with("0.")) {
      out.erase(0, 1);
    } else if (out.starts_with("-0.")) {
      out.erase(1, 1);
    }
  }
  return out;
}

}  // namespace kelm::game::eu4::content
