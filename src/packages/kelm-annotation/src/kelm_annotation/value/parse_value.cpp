/*
 * Turns nodes of the script syntax tree into typed annotation values, guided by a ValueType.
 * parse_value switches on the kind and passes the node on: scalar kinds first take the node's
 * text, while block kinds refuse anything that is not a block and walk its statements. Lists call
 * parse_value again for their elements, and the first message to fail comes back unchanged.
 * Effects and conditions are not interpreted but cut out of the source by offset, so the source
 * must be the very text the node was parsed from.
 */
#include "kelm_annotation/value/parse_value.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "kelm/util/debug_quoted.h"
#include "kelm/util/white_space.h"

namespace kelm_annotation::value {
namespace {

using kelm::game::eu4::script::parser::AstStatement;
using kelm::game::eu4::script::parser::AstValue;
using kelm::game::eu4::script::parser::SpanRange;
using Result = std::expected<AnnotationValue, std::string>;

// The trimmed text between two offsets, clamped to the source so that offsets from another text
// cut short instead of reading past it.
std::string trimmed_cut(std::string_view source, std::size_t begin, std::size_t end) {
  // begin is clamped first because it is the lower bound of the next clamp, and std::clamp needs
  // that bound not to exceed the upper one. With a 10-byte source, offsets 12 and 15 both become
  // 10 and the cut is empty.
  begin = std::min(begin, source.size());
  end = std::clamp(end, begin, source.size());
  return std::string(kelm::util::trim_unicode_white_space(source.substr(begin, end - begin)));
}

// The text is trimmed but the span is kept as given, so the two need not cover the same bytes.
NativeBlock native_block(const source::RelPath& path, std::string_view source, std::size_t begin, std::size_t end,
                         const SpanRange& span) {
  return NativeBlock{trimmed_cut(source, begin, end), source::SourceSpan::from_parser(path, span)};
}

// One leading "+" is dropped, so "+5" reads as 5, while "++5" and "-5" fail because
// unsigned_decimal takes no sign. Both bounds are inclusive, and a number too big for 32 bits gets
// the same range message.
Result parse_integer(const AstValue& node, const ValueType& type) {
  auto text = scalar(node);
  if (!text) return std::unexpected(std::move(text.error()));
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  const auto number = unsigned_decimal(digits);
  if (!number || *number < type.min || *number > type.max)
    return std::unexpected(fmt::format("expected an integer in {}..={}", type.min, type.max));
  return *number;
}

Result parse_choice(const AstValue& node, const ValueType& type) {
  auto text = scalar(node);
  if (!text) return std::unexpected(std::move(text.error()));
  // The match is exact, case included: with the options on and off, "ON" is refused.
  const auto match = std::ranges::find(type.options, *text);
  if (match == type.options.end())
    return std::unexpected(
        fmt::format("expected {}, not {}", fmt::join(type.options, " or "), kelm::util::debug_quoted(*text)));
  return Choice{std::string(*match)};
}

// Unlike lists and conditions, an empty block is accepted and gives no names. Names keep their
// written order, and { a b a } fails at the second a.
Result parse_identifiers(const AstValue& node) {
  if (!node.is_block()) return std::unexpected("expected a block of names, such as { a b }");
  Identifiers names;
  for (const AstStatement& statement : node.items()) {
    if (statement.is_comment()) continue;
    if (statement.is_assignment()) return std::unexpected("expected names, not assignments");
    auto name = scalar(statement.value());
    if (!name) return std::unexpected(std::move(name.error()));
    if (!identifier(*name))
      return std::unexpected(fmt::format("invalid name {}; expected an identifier", kelm::util::debug_quoted(*name)));
    if (std::ranges::find(names, *name) != names.end()) return std::unexpected(fmt::format("{} is listed twice", *name));
    names.push_back(std::move(*name));
  }
  return names;
}

Result parse_effects(const source::RelPath& path, std::string_view source, const AstValue& node) {
  if (!node.is_block()) return std::unexpected("expected a native EU4 block");
  // One assignment is enough, so bare values beside it pass, but a block that is empty or holds
  // just comments is refused.
  if (std::ranges::none_of(node.items(), &AstStatement::is_assignment))
    return std::unexpected("block must contain native EU4 statements");
  const SpanRange span = node.span();
  // Inside the braces; a block whose closing brace is missing ends at its last token.
  std::size_t end = span.end.offset;
  // The end offset is one past the last byte, so the brace sits at end - 1. For "{ a = b }"
  // starting at offset 10 the span ends at 19, end drops to 18, and the cut from 11 trims to "a =
  // b".
  if (end > 0 && end <= source.size() && source[end - 1] == '}') --end;
  return native_block(path, source, span.start.offset + 1, end, span);
}

// Each statement becomes a block of its own with its own span, so a later message can point at one
// condition. A bare value anywhere fails the whole block.
Result parse_conditions(const source::RelPath& path, std::string_view source, const AstValue& node) {
  if (!node.is_block()) return std::unexpected("expected a native EU4 block");
  Conditions conditions;
  for (const AstStatement& statement : node.items()) {
    if (statement.is_comment()) continue;
    if (statement.is_item()) return std::unexpected("block must contain native key = value conditions");
    const SpanRange span = statement.span();
    conditions.push_back(native_block(path, source, span.start.offset, span.end.offset, span));
  }
  if (conditions.empty()) return std::unexpected("block must contain native EU4 conditions");
  return conditions;
}

// An element may itself be a list, as each one goes through parse_value with the element type.
Result parse_list(const source::RelPath& path, std::string_view source, const AstValue& node, const ValueType& element) {
  if (!node.is_block()) return std::unexpected("expected a block of values, such as { a b }");
  List values;
  for (const AstStatement& statement : node.items()) {
    if (statement.is_comment()) continue;
    if (statement.is_assignment()) return std::unexpected("expected bare values, not assignments");
    auto value = parse_value(path, source, statement.value(), element);
    if (!value) return value;
    values.push_back(std::move(*value));
  }
  if (values.empty()) return std::unexpected("list must contain at least one value");
  return values;
}

// A scalar's text parsed by one of the game scalar kinds.
template <typename T>
Result parse_scalar_as(const AstValue& node) {
  auto text = scalar(node);
  if (!text) return std::unexpected(std::move(text.error()));
  auto parsed = T::parse(*text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // The move is explicit because *parsed is an lvalue; without it the conversion into the result
  // would copy the string inside.
  return std::move(*parsed);
}

}  // namespace

std::expected<std::string, std::string> scalar(const AstValue& node) {
  if (node.is_block()) return std::unexpected("expected a scalar value");
  return node.scalar().as_text();
}

std::expected<bool, std::string> boolean(const AstValue& node) {
  // The block test comes first so that scalar() is asked of scalar nodes alone.
  if (node.is_block() || !node.scalar().is_bool()) return std::unexpected("expected yes or no");
  return node.scalar().flag();
}

Result parse_value(const source::RelPath& path, std::string_view source, const AstValue& node, const ValueType& type) {
  switch (type.kind) {
    case ValueType::Kind::Date: return parse_scalar_as<GameDate>(node);
    case ValueType::Kind::Tag: return parse_scalar_as<Tag>(node);
    case ValueType::Kind::EventId: return parse_scalar_as<EventId>(node);
    case ValueType::Kind::Text: {
      auto text = scalar(node);
      if (!text) return std::unexpected(std::move(text.error()));
      return Text{std::move(*text)};
    }
    case ValueType::Kind::Integer: return parse_integer(node, type);
    case ValueType::Kind::Bool: {
      const auto flag = boolean(node);
      if (!flag) return std::unexpected(flag.error());
      return *flag;
    }
    case ValueType::Kind::Choice: return parse_choice(node, type);
    case ValueType::Kind::Identifiers: return parse_identifiers(node);
    case ValueType::Kind::Effects: return parse_effects(path, source, node);
    case ValueType::Kind::Conditions: return parse_conditions(path, source, node);
    // element is null by default, so a List type has to be built with ValueType::list before it
    // gets here.
    case ValueType::Kind::List: return parse_list(path, source, node, *type.element);
  }
  // Reached only if kind holds a number outside the enumerators, since each case returns.
  return std::unexpected("unknown value type");
}

}  // namespace kelm_annotation::value
