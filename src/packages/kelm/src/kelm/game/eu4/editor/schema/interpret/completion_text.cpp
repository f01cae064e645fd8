// Completion items and detail texts of rule fields.

#include "kelm/game/eu4/editor/schema/interpret/completion_text.h"

#include "kelm/game/eu4/editor/schema/interpret/references.h"
#include "kelm/util/ascii.h"

#include <fmt/format.h>

#include <initializer_list>

namespace kelm::game::eu4::editor::schema::interpret {
namespace {

// Upper bound on the names preview_values spells out; longer lists end in a count of the rest.
constexpr std::size_t kPreviewCount = 12;

// Compares only the prefix's length of bytes, so a rejected text costs no copy.
bool lowered_starts_with(std::string_view text, std::string_view prefix) {
  // Rejecting shorter texts first keeps `text[i]` in range below. An empty prefix passes both
  // checks and admits every text.
  if (text.size() < prefix.size()) return false;
  // Only `text` is folded to lower case, so `prefix` must already be: "Owner" passes for "ow",
  // while a prefix "Ow" would never match because no folded byte equals "O".
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (util::ascii_lower(text[i]) != prefix[i]) return false;
  return true;
}

// Takes a view and copies it twice, for label and inserted text. Lvalue strings land here as well,
// because the overload below binds only to rvalues.
EditorCompletionItem value_item(std::string_view value, std::string detail, CompletionItemKind kind) {
  return EditorCompletionItem{std::string(value), std::string(value), std::move(detail), kind};
}

// A text that is both label and inserted text, taken rather than copied once more.
EditorCompletionItem value_item(std::string&& value, std::string detail, CompletionItemKind kind) {
  // The copy must be made before `value` is moved into the label; in the other order the inserted
  // text would be taken from a moved-from string.
  std::string insert = value;
  return EditorCompletionItem{std::move(value), std::move(insert), std::move(detail), kind};
}

// Text joined without a format string: a completion offers a name per instance of a type, by
// the thousand.
std::string joined(std::initializer_list<std::string_view> parts) {
  // A first pass adds up the sizes so that the second appends into memory reserved once. The parts
  // are views, so whatever they point to has to live until the call returns.
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (const std::string_view part : parts) out += part;
  return out;
}

// Label and inserted text are the same string here; the caller does the prefix check beforehand.
EditorCompletionItem field_item(std::string_view label, std::string detail) {
  return EditorCompletionItem{std::string(label), std::string(label), std::move(detail), CompletionItemKind::Field};
}

}  // namespace

std::string field_detail(const std::optional<std::string>& documentation) {
  // Only missing documentation gets the generic text; a description that is present but empty
  // still yields "cwt: ".
  if (!documentation) return "cwt schema field";
  const std::string_view text = *documentation;
  // With no newline in the text, `find` returns npos and `substr` keeps the whole of it, so
  // single-line descriptions need no case of their own.
  return fmt::format("cwt: {}", text.substr(0, text.find('\n')));
}

std::optional<EditorCompletionItem> field_completion_item(const CompiledRuleField& field, std::string_view prefix) {
  // A typed key stands for a set of keys and is no text a user could insert, so it is refused
  // here; typed_field_completion_items expands the ones that are rule references.
  if (is_typed_rule_text(field.key) || !lowered_starts_with(field.key, prefix)) return std::nullopt;
  return field_item(field.key, field_detail(field.attributes.description));
}

std::optional<EditorCompletionItem> alias_completion_item(const game::schema::query::CompiledAlias& alias,
                                                          const CompiledRuleField& alias_name_field,
                                                          std::string_view prefix) {
  if (!lowered_starts_with(alias.name, prefix)) return std::nullopt;
  // Both branches are lvalues of one type, so this binds to the chosen description without copying
  // it. If neither is set, field_detail falls back to its generic text.
  const auto& documentation =
      alias.attributes.description ? alias.attributes.description : alias_name_field.attributes.description;
  return value_item(alias.name, field_detail(documentation), CompletionItemKind::Function);
}

std::vector<EditorCompletionItem> logical_operator_completions(std::string_view prefix) {
  static constexpr std::pair<std::string_view, std::string_view> kOperators[] = {
      {"AND", "true when all of its triggers are true"},
      {"NOT", "true when none of its triggers is true"},
      {"OR", "true when any of its triggers is true"},
  };
  std::vector<EditorCompletionItem> out;
  // The names are lower-cased for the comparison but offered in capitals: "n" gives NOT alone, and
  // an empty prefix gives all three in table order.
  for (const auto& [name, detail] : kOperators)
    if (lowered_starts_with(util::ascii_lowercase(name), prefix))
      out.push_back(value_item(name, std::string(detail), CompletionItemKind::Function));
  return out;
}

std::vector<EditorCompletionItem> typed_field_completion_items(const CwtQuery& query, const TypeInstanceIndex* index,
                                                               const CompiledRuleField& field,
                                                               const CompiledRuleField* parent,
                                                               std::string_view prefix) {
  // The condition groups as `(description || !parent)`. Without a parent the field's own
  // description is used even when it is unset, which keeps `parent` from being dereferenced when
  // null.
  const auto& documentation =
      field.attributes.description || !parent ? field.attributes.description : parent->attributes.description;
  std::vector<EditorCompletionItem> out;
  // A reference key is answered entirely inside this branch. When its values cannot be found the
  // result is empty, and the reference text itself is never offered as a key.
  if (const auto reference = parse_rule_reference(field.key)) {
    const auto values = reference_values(query, index, reference->kind_word, reference->name);
    if (!values) return out;
    for (const auto& v : values->values())
      if (lowered_starts_with(v, prefix)) out.push_back(field_item(v, field_detail(documentation)));
    return out;
  }
  // What reaches this point is no rule reference. A plain key offers itself, while any other typed
  // text yields nothing.
  if (!is_typed_rule_text(field.key) && lowered_starts_with(field.key, prefix))
    out.push_back(field_item(field.key, field_detail(documentation)));
  return out;
}

std::optional<EditorCompletionItem> dynamic_key_completion(std::string_view prefix, ReferenceKind kind,
                                                           std::string_view name, std::string_view value) {
  if (!lowered_starts_with(value, prefix)) return std::nullopt;
  auto item = value_item(value, joined({"cwt dynamic key ", reference_kind_word(kind), " ", name}),
                         CompletionItemKind::Field);
  // Set after construction because value_item leaves the flag at its default of false; without it
  // editors would list these values among the defined names.
  item.listed_value = true;
  return item;
}

std::optional<EditorCompletionItem> dynamic_alias_completion(std::string_view prefix, ReferenceKind kind,
                                                             std::string_view name, std::string_view value) {
  // Differs from dynamic_key_completion in the detail text and in the Function kind, which marks
  // the item as an alias rather than a field key.
  if (!lowered_starts_with(value, prefix)) return std::nullopt;
  auto item = value_item(value, joined({"cwt dynamic alias ", reference_kind_word(kind), " ", name}),
                         CompletionItemKind::Function);
  item.listed_value = true;
  return item;
}

std::optional<EditorCompletionItem> type_alias_completion(std::string_view prefix, const TypeReference& type,
                                                          std::string_view instance) {
  // The full text is built before the prefix test, since the user types the affixes too: prefix
  // "a_", instance "b" and suffix "_c" make "a_b_c", which "a_" finds and "b" does not.
  std::string text = joined({type.prefix, instance, type.suffix});
  if (!lowered_starts_with(text, prefix)) return std::nullopt;
  // Moving `text` selects the rvalue overload, so the string becomes the label and is copied only
  // once more, for the inserted text.
  auto item = value_item(std::move(text), joined({"cwt dynamic alias type ", type.type_name}), CompletionItemKind::Function);
  // Unlike the dynamic items above, the flag depends on the type: instances of `scripted_effect`
  // and `scripted_trigger` stay among the ordinary names, and those of other types are listed
  // after them.
  item.listed_value = is_listed_value_type(type.type_name);
  return item;
}

std::optional<EditorCompletionItem> type_value_completion(std::string_view prefix, const TypeReference& type,
                                                          std::string_view instance) {
  std::string text = joined({type.prefix, instance, type.suffix});
  if (!lowered_starts_with(text, prefix)) return std::nullopt;
  // The same text as in type_alias_completion, but as a value: the kind is Reference and
  // listed_value keeps its default of false.
  return value_item(std::move(text), joined({"cwt type ", type.type_name}), CompletionItemKind::Reference);
}

bool is_listed_value_type(std::string_view type_name) {
  return type_name != "scripted_effect" && type_name != "scripted_trigger";
}

// The caller passes the item kind, separately from the reference kind, which here only words the
// detail. value_completion_kind gives the usual pairing.
std::optional<EditorCompletionItem> reference_value_completion(std::string_view prefix, CompletionItemKind item_kind,
                                                               ReferenceKind kind, std::string_view name,
                                                               std::string_view value) {
  if (!lowered_starts_with(value, prefix)) return std::nullopt;
  return value_item(value, joined({"cwt ", reference_kind_word(kind), " ", name}), item_kind);
}

CompletionItemKind value_completion_kind(ReferenceKind kind) {
  switch (kind) {
    case ReferenceKind::Enum:
    case ReferenceKind::ComplexEnum: return CompletionItemKind::EnumMember;
    case ReferenceKind::Value:
    case ReferenceKind::ValueSet: return CompletionItemKind::Value;
    case ReferenceKind::Scope: return CompletionItemKind::Reference;
  }
  // Catches a kind the switch does not name and shows it as a plain value; without it control
  // could run off the end of a function that must return.
  return CompletionItemKind::Value;
}

std::string join_names(std::span<const std::string> names) {
  std::string out;
  for (const auto& n : names) {
    // Testing `out` works as a "not the first" check even after an empty name, because every name
    // adds at least its two backticks.
    if (!out.empty()) out += ", ";
    out += fmt::format("`{}`", n);
  }
  return out;
}

std::string preview_values(std::span<const std::string> values) {
  // The minimum is required because `first` must not be asked for more elements than the span
  // holds.
  auto out = join_names(values.first(std::min(values.size(), kPreviewCount)));
  // With 15 names, 12 are written and ", ... 3 more" follows; with exactly 12 nothing is appended.
  if (values.size() > kPreviewCount) out += fmt::format(", ... {} more", values.size() - kPreviewCount);
  return out;
}

}  // namespace kelm::game::eu4::editor::schema::interpret
