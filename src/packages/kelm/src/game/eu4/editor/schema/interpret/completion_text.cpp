// Completion items and detail texts of rule fields.

#include "game/eu4/editor/schema/interpret/completion_text.h"

#include "game/eu4/editor/schema/interpret/references.h"
#include "util/ascii.h"

#include <fmt/format.h>

namespace kelm::game::eu4::editor::schema::interpret {
namespace {

constexpr std::size_t kPreviewCount = 12;

// Only the text is lowered, so the prefix must already be lower case: `Tr` would not even match
// `Trigger`. An empty prefix matches everything.
bool lowered_starts_with(std::string_view text, std::string_view prefix) {
  return util::ascii_lowercase(text).starts_with(prefix);
}

EditorCompletionItem field_item(std::string_view label, std::string detail) {
  return EditorCompletionItem{std::string(label), std::string(label), std::move(detail), CompletionItemKind::Field};
}

}  // namespace

std::string field_detail(const std::optional<std::string>& documentation) {
  if (!documentation) return "cwt schema field";
  const std::string_view text = *documentation;
  // Keeps the first line only. Without a line break find gives npos, and substr then takes the
  // whole text.
  return fmt::format("cwt: {}", text.substr(0, text.find('\n')));
}

std::optional<EditorCompletionItem> field_completion_item(const CompiledRuleField& field, std::string_view prefix) {
  if (is_typed_rule_text(field.key) || !lowered_starts_with(field.key, prefix)) return std::nullopt;
  return field_item(field.key, field_detail(field.attributes.description));
}

std::vector<EditorCompletionItem> typed_field_completion_items(const CwtQuery& query, const TypeInstanceIndex* index,
                                                               const CompiledRuleField& field,
                                                               const CompiledRuleField* parent,
                                                               std::string_view prefix) {
  // The field's own description wins and the parent's stands in when it has none. If both are
  // missing, field_detail falls back to its fixed text.
  const auto& documentation =
      field.attributes.description || !parent ? field.attributes.description : parent->attributes.description;
  std::vector<EditorCompletionItem> out;
  // A reference key is replaced by the values it stands for, one item per value with the prefix.
  // When no value list is found the result stays empty; the raw reference text is not offered as a
  // completion.
  if (const auto reference = parse_rule_reference(field.key)) {
    const auto values = reference_values(query, index, reference->kind_word, reference->name);
    if (!values) return out;
    for (const auto& v : values->values())
      if (lowered_starts_with(v, prefix)) out.push_back(field_item(v, field_detail(documentation)));
    return out;
  }
  if (!is_typed_rule_text(field.key) && lowered_starts_with(field.key, prefix))
    out.push_back(field_item(field.key, field_detail(documentation)));
  return out;
}

std::string join_names(std::span<const std::string> names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += fmt::format("`{}`", n);
  }
  return out;
}

std::string preview_values(std::span<const std::string> values) {
  // The min keeps first() within the span, since asking for more than its size is undefined. With
  // 15 values, 12 are listed and `, ... 3 more` follows.
  auto out = join_names(values.first(std::min(values.size(), kPreviewCount)));
  if (values.size() > kPreviewCount) out += fmt::format(", ... {} more", values.size() - kPreviewCount);
  return out;
}

}  // namespace kelm::game::eu4::editor::schema::interpret
