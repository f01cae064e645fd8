/*
 * Builds completion offers and hover text by locating the annotation at the cursor and joining its
 * key ranges with the parameters of its catalogue entry. Both work on the same cursor context but
 * treat the end of a key differently: completion counts a cursor just behind the last letter as on
 * the key, hover does not.
 */
#include "kelm_annotation/editor/assistance.h"

#include <fmt/format.h>

#include <algorithm>

#include "kelm_annotation/editor/annotation_cursor.h"

namespace kelm_annotation::editor {
namespace {

std::string_view requirement(const catalogue::AnnotationParameter& param) {
  return param.required ? "required" : "optional";
}

}  // namespace

std::optional<std::vector<AnnotationCompletion>> completions(std::string_view text, std::size_t cursor,
                                                             std::span<const catalogue::AnnotationSpec> catalogue) {
  return completions(text, annotation_statements(text).statements, cursor, catalogue);
}

std::optional<std::vector<AnnotationCompletion>> completions(
    std::string_view text, std::span<const kelm::game::eu4::script::parser::AstStatement> statements,
    std::size_t cursor, std::span<const catalogue::AnnotationSpec> catalogue) {
  const auto context = annotation_at_cursor(text, statements, cursor, catalogue);
  if (!context) return std::nullopt;
  std::vector<AnnotationCompletion> offers;
  if (!context->prefix) return offers;
  // A key under the cursor is the one being typed; every other key is given already.
  const auto given_elsewhere = [&](std::string_view name) {
    return std::ranges::any_of(context->keys, [&](const ByteRange& key) {
      // The end is included because the cursor stands there while the key is being typed. For a
      // key [4, 8) offsets 4 to 8 count, so a fully typed name does not rule itself out.
      const bool under_cursor = key.start <= cursor && cursor <= key.end;
      return !under_cursor && text.substr(key.start, key.end - key.start) == name;
    });
  };
  for (const catalogue::AnnotationParameter& param : context->spec->params) {
    // An empty prefix matches every name, so where a key may begin all parameters not yet given
    // are offered. The comparison is case-sensitive.
    if (!param.name.starts_with(*context->prefix) || given_elsewhere(param.name)) continue;
    // Offers keep the catalogue's parameter order, and the inserted text carries the example as a
    // ready value.
    offers.push_back(AnnotationCompletion{
        std::string(param.name), fmt::format("{} = {}", param.name, param.example),
        fmt::format("{} ({}) \u2014 {}", param.value_type.describe(), requirement(param), param.description)});
  }
  return offers;
}

std::optional<AnnotationHover> hover(std::string_view text, std::size_t cursor,
                                     std::span<const catalogue::AnnotationSpec> catalogue) {
  const auto context = annotation_at_cursor(text, cursor, catalogue);
  if (!context) return std::nullopt;
  // Half-open here: for a key [4, 8) offset 8 is already the byte behind it and shows nothing.
  const auto key = std::ranges::find_if(context->keys, [&](const ByteRange& k) { return k.start <= cursor && cursor < k.end; });
  if (key == context->keys.end()) return std::nullopt;
  // The lookup needs the exact name, so a half-typed or unknown key gives no hover.
  const catalogue::AnnotationParameter* param = context->spec->param(text.substr(key->start, key->end - key->start));
  if (!param) return std::nullopt;
  std::string markdown = fmt::format("**{}** \u00B7 `{}` \u00B7 {}\n\n{}\n\n```text\n{} = {}\n```\n\n{}", param->name,
                                     param->value_type.describe(), requirement(*param), param->description,
                                     param->name, param->example, context->spec->description);
  // The range is that of the whole key, wherever in it the cursor stands.
  return AnnotationHover{std::move(markdown), key->start, key->end};
}

}  // namespace kelm_annotation::editor
