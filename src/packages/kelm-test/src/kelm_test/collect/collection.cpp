/*
 * Looks up keys in parsed statements, turns a `country_event` block into an event definition with
 * its source text, and builds the errors collection reports. A key written twice counts as absent,
 * so an event with two ids is left out and one with two `hidden` entries is not fireable.
 */
#include "kelm_test/collect/collection.h"

#include <algorithm>

#include "kelm_annotation/value/parse_value.h"

namespace kelm_test::collect {
namespace {

using kelm::game::eu4::script::parser::AstStatement;
using kelm::game::eu4::script::parser::AstValue;

// Takes null so that the result of unique_assignment can be passed straight in.
bool is_bare_yes(const AstValue* value) {
  return value != nullptr && value->is_scalar() && value->scalar().is_bool() && value->scalar().flag();
}

}  // namespace

// The pointer leads into `statements` and is valid only as long as they are.
const AstValue* unique_assignment(std::span<const AstStatement> statements, std::string_view key) {
  const auto is_key = [key](const AstStatement& s) { return s.is_assignment() && s.key() == key; };
  const auto found = std::ranges::find_if(statements, is_key);
  // The end test must come first, since `found + 1` is not valid when nothing was found.
  if (found == statements.end() || std::any_of(found + 1, statements.end(), is_key)) return nullptr;
  return &found->value();
}

std::optional<EventDefinition> event_definition(const TestSource& source, const AstStatement& statement, bool helper) {
  if (!statement.is_assignment() || statement.key() != "country_event" || !statement.value().is_block())
    return std::nullopt;
  const AstValue& block = statement.value();
  const AstValue* id_value = unique_assignment(block.items(), "id");
  if (id_value == nullptr) return std::nullopt;
  const auto id_text = kelm_annotation::value::scalar(*id_value);
  if (!id_text) return std::nullopt;
  auto id = kelm_annotation::value::EventId::parse(*id_text);
  if (!id) return std::nullopt;

  const auto range = block.span();
  // A block of a cleanly parsed text always ends in its closing brace; clamp all the same.
  const std::size_t begin = std::min<std::size_t>(range.start.offset + 1, source.text.size());
  // In `country_event = { id = a.1 }` the braces are at 16 and 27 and the range ends at 28, so
  // begin is 17, end is 27 and the body is the 10 characters between. The lower bound keeps `end -
  // begin` from going below zero. As begin is at most the text size, the lower bound never exceeds
  // the upper one, which clamp requires.
  const std::size_t end = std::clamp<std::size_t>(range.end.offset, begin + 1, source.text.size() + 1) - 1;
  return EventDefinition{
      .id = std::move(*id),
      .span = kelm_annotation::source::SourceSpan::from_parser(source.path, range),
      .body = source.text.substr(begin, end - begin),
      .fireable = is_bare_yes(unique_assignment(block.items(), "hidden")) &&
                  is_bare_yes(unique_assignment(block.items(), "is_triggered_only")),
      .helper = helper,
  };
}

diagnostic::Diagnostic collection_error(diagnostic::DiagnosticCode code,
                                        std::optional<kelm_annotation::source::SourceSpan> span, std::string message) {
  return diagnostic::Diagnostic{code, diagnostic::DiagnosticSeverity::error, std::move(span), std::move(message), false};
}

}  // namespace kelm_test::collect
