/*
 * Writes merge key sources and merge policies as text and puts that text into the key material of
 * the two caches. One shared writer renders each key source, whether it stands alone or inside the
 * policies, and small helpers quote strings, list names and turn enum values into words. The
 * output is compared as a key, so its exact spelling matters: any change to a name, separator or
 * field order makes the stored entries unreachable. The diff material includes only the two key
 * sources, while the base material also covers the whole policy set through a digest.
 */
#include "kelm/merge/address_patch/cache/key_rendering.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "kelm/platform/hash/blake3.h"

namespace kelm::merge::address_patch::cache {

namespace content = game::eu4::content;
namespace ks = game::eu4::content::key_source;

namespace {

// Escaping quotes and backslashes keeps the end of a string unambiguous, so text inside a name
// cannot pass for the surrounding syntax: a"b is written as "a\"b".
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void append_names(std::string& out, content::StaticNames names) {
  out += '[';
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out += ", ";
    append_quoted(out, names[i]);
  }
  out += ']';
}

// Uses the enum's numeric value as an index, so a table must list its names in the order of the
// enum's values. A value beyond the table gives "?" instead of reading out of bounds; a negative
// one becomes a huge index and ends there too.
template <typename Enum, std::size_t N>
std::string_view enum_name(Enum value, const std::array<std::string_view, N>& names) {
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : std::string_view("?");
}

// These words are part of the key text. When an enum gains a value, its name belongs at the
// matching index; renaming an existing word changes the keys of every policy that uses it.
constexpr std::array<std::string_view, 2> kNestedInsertionNames{"MatchByKey", "SourceIsolatedAppend"};
// Serves both the general scalar policy and the reducer of each scalar rule.
constexpr std::array<std::string_view, 8> kScalarNames{"Conflict", "Sum",        "Avg",
                                                       "Max",      "Min",        "LastWriter",
                                                       "CoordinateFirstWriter", "GuiWidget"};
constexpr std::array<std::string_view, 4> kListNames{"Union", "UnionWithRename", "OrderedUnion", "Replace"};
constexpr std::array<std::string_view, 4> kOneSidedRemovalNames{"Remove", "PreserveIfParentSurvives",
                                                                "PreserveAdditiveStructure",
                                                                "PreserveBooleanAlternatives"};
constexpr std::array<std::string_view, 2> kBlockNames{"Recursive", "Replace"};
constexpr std::array<std::string_view, 3> kBooleanNames{"And", "Or", "Replace"};
// Serves both the general divergent-block policy and the rules for single keys.
constexpr std::array<std::string_view, 4> kDivergentBlockNames{"LastWriter", "BooleanOr", "Union", "Recurse"};
constexpr std::array<std::string_view, 4> kNamedContainerNames{"Conflict", "SuffixRename", "OverlayWins",
                                                               "ScrollStack"};

// Alternatives without data write just their name; those with data write each field by name, for
// example FieldValue { field: "id" }.
void append_key_source(std::string& out, const content::MergeKeySource& source) {
  std::visit(
      [&out](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, ks::AssignmentKey>) {
          out += "AssignmentKey";
        } else if constexpr (std::is_same_v<S, ks::FieldValue>) {
          out += "FieldValue { field: ";
          append_quoted(out, s.field);
          out += " }";
        } else if constexpr (std::is_same_v<S, ks::ContainerChildKey>) {
          out += "ContainerChildKey";
        } else if constexpr (std::is_same_v<S, ks::ContainerChildFieldValue>) {
          out += "ContainerChildFieldValue { containers: ";
          append_names(out, s.containers);
          out += ", child_key_field: ";
          append_quoted(out, s.child_key_field);
          out += ", child_types: ";
          append_names(out, s.child_types);
          out += " }";
        } else if constexpr (std::is_same_v<S, ks::ChildFieldValue>) {
          out += "ChildFieldValue { child_key_field: ";
          append_quoted(out, s.child_key_field);
          out += ", child_types: ";
          append_names(out, s.child_types);
          out += " }";
        } else {
          // The last branch accepts LeafPath alone, so adding an alternative to the variant stops
          // compilation here until it has a rendering of its own.
          static_assert(std::is_same_v<S, ks::LeafPath>);
          out += "LeafPath";
        }
      },
      source);
}

}  // namespace

std::string render_merge_key_source(const content::MergeKeySource& source) {
  std::string out;
  append_key_source(out, source);
  return out;
}

std::string render_merge_policies(const content::MergePolicies& p) {
  std::string out = "MergePolicies { merge_key_source: ";
  append_key_source(out, p.merge_key_source);
  out += ", nested_merge_key_source: ";
  append_key_source(out, p.nested_merge_key_source);
  out += fmt::format(", nested_insertion: {}, scalar: {}, scalar_reducer_rules: [",
                     enum_name(p.nested_insertion, kNestedInsertionNames), enum_name(p.scalar, kScalarNames));
  // Rules are written in their stored order, so the same rules in another order give different
  // text and thus another key.
  for (std::size_t i = 0; i < p.scalar_reducer_rules.size(); ++i) {
    const auto& rule = p.scalar_reducer_rules[i];
    if (i != 0) out += ", ";
    out += "ScalarReducerRule { path_suffix: ";
    append_names(out, rule.path_suffix);
    // In an fmt format string "}}" prints a single brace. The plain literals appended elsewhere
    // write their braces once.
    out += fmt::format(", reducer: {} }}", enum_name(rule.reducer, kScalarNames));
  }
  out += fmt::format("], list: {}, one_sided_removal: {}, block: {}, boolean: {}, divergent_block: {}, "
                     "divergent_block_rules: [",
                     enum_name(p.list, kListNames), enum_name(p.one_sided_removal, kOneSidedRemovalNames),
                     enum_name(p.block, kBlockNames), enum_name(p.boolean, kBooleanNames),
                     enum_name(p.divergent_block, kDivergentBlockNames));
  for (std::size_t i = 0; i < p.divergent_block_rules.size(); ++i) {
    const auto& [key, policy] = p.divergent_block_rules[i];
    if (i != 0) out += ", ";
    out += '(';
    append_quoted(out, key);
    out += fmt::format(", {})", enum_name(policy, kDivergentBlockNames));
  }
  // fmt prints the bool as true or false.
  out += fmt::format("], named_container: {}, edit_wins_over_remove: {} }}",
                     enum_name(p.named_container, kNamedContainerNames), p.edit_wins_over_remove);
  return out;
}

// Of the policies, only the nested key source takes part. Changing the scalar policy from Sum to
// Max therefore leaves this text as it was, and stored diffs stay usable, while base_key_material
// gives a new text.
std::string diff_key_material(std::string_view key_text, const content::MergeKeySource& merge_key_source,
                              const content::MergePolicies& policies) {
  return fmt::format("parent-relative-v10 {} kernel=legacy merge_key={} nested_merge_key={}", key_text,
                     render_merge_key_source(merge_key_source),
                     render_merge_key_source(policies.nested_merge_key_source));
}

// Any policy field can alter a merged result, so the full rendering counts here. It goes in as a
// digest, which keeps the material short however many rules there are.
std::string base_key_material(std::string_view key_text, const content::MergeKeySource& merge_key_source,
                              const content::MergePolicies& policies) {
  // v11: numeric reducers combine the mods' changes to the base value, so merge bases stored
  // by an earlier version hold other numbers.
  return fmt::format("parent-relative-v11 {} kernel=legacy merge_key={} policies={}", key_text,
                     render_merge_key_source(merge_key_source),
                     platform::hash::blake3_hex(render_merge_policies(policies)));
}

}  // namespace kelm::merge::address_patch::cache
