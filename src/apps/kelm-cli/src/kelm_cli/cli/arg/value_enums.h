/*
 * Maps option words to enum values and back. Each enum has an `EnumNames` specialisation whose
 * array is indexed by the enumerator's number, and the three function templates work from that
 * array alone. The enumerators therefore count from 0 without gaps, and both lists must keep the
 * same order and length.
 */
#pragma once
// The closed value sets of command-line options. Each value has exactly one command-line name;
// words match exactly, case included.

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace kelm_cli::cli::arg {

enum class AnalysisModeArg { Basic, Semantic };
enum class OutputFormatArg { Text, Json };
enum class GraphScopeArg { Input, Base, Mods, All };
enum class GraphFormatArg { Json, Dot, Both };
enum class GraphModeArg { Calls, Semantic };
enum class CacheLayerArg { Parse, Mods, Diffs, DagBase, CwtRules, All };
enum class ChannelArg { Strict, All };

// Declared without a body, so using the templates with an enum that has no name list fails to
// compile.
template <typename E>
struct EnumNames;

template <>
struct EnumNames<AnalysisModeArg> {
  static constexpr std::array<std::string_view, 2> names{"basic", "semantic"};
};
template <>
struct EnumNames<OutputFormatArg> {
  static constexpr std::array<std::string_view, 2> names{"text", "json"};
};
template <>
struct EnumNames<GraphScopeArg> {
  static constexpr std::array<std::string_view, 4> names{"input", "base", "mods", "all"};
};
template <>
struct EnumNames<GraphFormatArg> {
  static constexpr std::array<std::string_view, 3> names{"json", "dot", "both"};
};
template <>
struct EnumNames<GraphModeArg> {
  static constexpr std::array<std::string_view, 2> names{"calls", "semantic"};
};
template <>
struct EnumNames<CacheLayerArg> {
  static constexpr std::array<std::string_view, 6> names{"parse", "mods", "diffs", "dag-base", "cwt-rules", "all"};
};
template <>
struct EnumNames<ChannelArg> {
  static constexpr std::array<std::string_view, 2> names{"strict", "all"};
};

// The command-line names in declaration order.
template <typename E>
constexpr std::span<const std::string_view> value_names() {
  // The span refers to a static array and stays valid for the whole run.
  return EnumNames<E>::names;
}

template <typename E>
constexpr std::string_view value_name(E value) {
  // The index is not checked: `value` must be one of the declared enumerators.
  return EnumNames<E>::names[static_cast<std::size_t>(value)];
}

// The value whose name equals `word` exactly, if any.
template <typename E>
constexpr std::optional<E> parse_value(std::string_view word) {
  const auto names = value_names<E>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // "dag-base" is found at index 3, which is `CacheLayerArg::DagBase`.
    if (names[i] == word) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace kelm_cli::cli::arg
