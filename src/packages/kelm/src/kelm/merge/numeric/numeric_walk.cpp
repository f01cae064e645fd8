/*
 * Rewrites the numbers of assignments after asking the schema what their keys mean. The shared
 * number walk hands each number and its key path to a rule, which either gives a canonical text
 * for int and float fields or cuts fraction digits from listed names. Both rules find schema
 * contexts through a cache held in the walk object, and canonicalizing also records there the
 * widths it removed. A walk object therefore belongs to one file path and one mode.
 */
#include "kelm/merge/numeric/numeric_walk.h"

#include <algorithm>
#include <array>
#include <utility>

#include "kelm/game/eu4/coercion/fixed_point.h"
#include "kelm/game/eu4/coercion/three_decimal_names.h"
#include "kelm/merge/numeric/number_walk.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::numeric {
namespace {

using game::eu4::script::parser::AstStatement;
using game::schema::query::CompiledAliasCategory;
using game::schema::query::FieldMatch;
using game::schema::query::NumericSpec;
using game::schema::query::RuleContext;
using Category = CompiledAliasCategory::Kind;

// Names whose values the cut shortens, by the alias category that must bind them.
struct CutLists {
  std::span<const std::string_view> triggers;
  std::span<const std::string_view> effects;
  std::span<const std::string_view> modifiers;
};

namespace coercion = game::eu4::coercion;
constexpr CutLists kNumberLists{coercion::kThreeDecimalTriggers, coercion::kThreeDecimalEffects, coercion::kThreeDecimalModifiers};
// Blocks whose "value" is the number the cut shortens.
constexpr CutLists kValueParentLists{coercion::kThreeDecimalValueTriggers, coercion::kThreeDecimalValueEffects, {}};

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// The bound category picks the list, so a name listed only as an effect does not count when the
// schema binds it as a trigger.
bool listed_alias(const FieldMatch& match, const CutLists& lists) {
  if (!match.is_alias()) return false;
  switch (match.alias->category.kind) {
    case Category::Trigger: return listed(lists.triggers, match.alias->name);
    case Category::Effect: return listed(lists.effects, match.alias->name);
    case Category::Modifier: return listed(lists.modifiers, match.alias->name);
    default: return false;
  }
}

// The predicate is static so that the returned reference stays valid after the call.
const game::schema::query::FieldPredicate& any_field() {
  static const game::schema::query::FieldPredicate all = [](const auto&) { return true; };
  return all;
}

// Every match of the key in every context is an alias of the lists, and some context has one.
bool listed_test(const NumericWalk& walk, std::string_view key, std::span<const RuleContext> contexts,
                 const CutLists& lists) {
  bool matched = false;
  for (const RuleContext& context : contexts) {
    for (const FieldMatch& match : walk.query->bind_field_matches_with(context, key, true, any_field())) {
      // One match outside the lists vetoes the key, even if earlier matches were listed, because
      // the same text could then have another meaning.
      if (!listed_alias(match, lists)) return false;
      matched = true;
    }
  }
  // Still false when there were no contexts or no matches, so an unknown key is left alone.
  return matched;
}

bool cut_eligible(NumericWalk& walk, const std::vector<std::string>& path, std::string_view key) {
  if (listed_test(walk, key, schema_contexts_for_path(walk, path), kNumberLists)) return true;
  if (key != "value" || path.empty()) return false;
  // For a "value" key the enclosing block's name decides, so it is looked up one level higher:
  // with path {a, b}, b is tested in the contexts of {a}. The subtraction relies on the empty path
  // having been turned away above.
  const std::span<const std::string> above(path.data(), path.size() - 1);
  return listed_test(walk, path.back(), schema_contexts_for_path(walk, above), kValueParentLists);
}

// The numeric kind the schema gives the key in every context, when all agree on int or float.
bool numeric_field(NumericWalk& walk, const std::vector<std::string>& path, std::string_view key) {
  std::optional<NumericSpec::Kind> kind;
  for (const RuleContext& context : schema_contexts_for_path(walk, path)) {
    auto matches = walk.query->bind_field_matches_with(context, key, false, any_field());
    // The second form of the lookup is a fallback, used only in a context where the first finds
    // nothing.
    if (matches.empty()) matches = walk.query->bind_field_matches_with(context, key, true, any_field());
    for (const FieldMatch& match : matches) {
      // An alias match stands on the alias_name field; the number is the alias's own value.
      const auto& value = match.is_alias() ? match.alias->value : match.field->value;
      const auto spec = game::schema::query::numeric_spec(value);
      // A non-numeric match or two differing kinds end the search: int in one context and float in
      // another leaves the number as written.
      if (!spec || (kind && *kind != spec->kind)) return false;
      kind = spec->kind;
    }
  }
  // An unset kind, when nothing matched, compares unequal to both and gives false.
  return kind == NumericSpec::Kind::Int || kind == NumericSpec::Kind::Float;
}

std::optional<std::string> canonicalize(NumericWalk& walk, const std::vector<std::string>& path, std::string_view key,
                                        std::string_view text) {
  if (!numeric_field(walk, path, key)) return std::nullopt;
  auto canonical = canonical_number_text(text);
  if (!canonical || *canonical == text) return std::nullopt;
  const unsigned shown = fraction_width(text);
  // A width is recorded only when fraction digits were lost: 1.50 records 2 under 1.5, but 01.5
  // loses just a leading zero and records nothing.
  if (shown > fraction_width(*canonical)) {
    std::vector<std::string> at(path);
    at.emplace_back(key);
    unsigned& recorded = walk.fraction_digits[std::move(at)][*canonical];
    // A new entry starts at 0, and the maximum keeps the widest form: 1.50 and 1.500 at the same
    // path leave 3.
    recorded = std::max(recorded, shown);
  }
  return canonical;
}

// True for empty text, which lets ".5" and "5." through; the caller rejects a number with both
// parts empty.
bool all_digits(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Keeps only a pointer to the query, which must outlive the walk.
NumericWalk::NumericWalk(std::string file_path, const game::schema::query::CwtQuery& query, bool drop_unread)
    : query(&query), file_path(std::move(file_path)), drop_unread(drop_unread) {}

std::vector<RuleContext> schema_contexts_for_path(NumericWalk& walk, std::span<const std::string> key_path) {
  const std::vector<std::string> keys(key_path.begin(), key_path.end());
  // Returned as a copy, so callers can hold the result while later lookups add to the cache.
  if (const auto hit = walk.context_cache.find(keys); hit != walk.context_cache.end()) return hit->second;
  std::vector<RuleContext> contexts;
  // A file path that does not parse gives no contexts, and then neither rule changes a number.
  // That empty result is cached as well.
  if (const auto game_path = model::game_path::GamePath::parse(walk.file_path)) {
    auto bind = [&](std::span<const std::string> candidate) {
      const RuleContext context = walk.query->bind_context(*game_path, candidate);
      if (context.kind != RuleContext::Kind::NoContext) contexts.push_back(context);
    };
    bind(key_path);
    // For {a, b} this also tries {b}, and for {a} the empty path. Both bindings are kept when both
    // succeed, so the callers' agreement checks span them.
    if (!key_path.empty()) bind(key_path.subspan(1));
  }
  return walk.context_cache.emplace(keys, std::move(contexts)).first->second;
}

void normalize_number_statements(NumericWalk& walk, std::vector<AstStatement>& statements,
                                 std::vector<std::string>& key_path) {
  // The mode is chosen per number, and an empty result tells the walk to keep the text.
  auto rule = [&walk](const std::vector<std::string>& path, std::string_view key,
                      std::string_view text) -> std::optional<std::string> {
    if (!walk.drop_unread) return canonicalize(walk, path, key, text);
    if (!cut_eligible(walk, path, key)) return std::nullopt;
    return game::eu4::coercion::drop_unread_fraction_digits(text);
  };
  rewrite_numbers_in_place(statements, key_path, rule);
}

void normalize_numeric_values(std::string_view file_path, std::vector<AstStatement>& statements,
                              const game::schema::query::CwtQuery& query) {
  // The walk lives for this one call in cut mode, so its cache starts empty and no fraction widths
  // are recorded.
  NumericWalk walk(std::string(file_path), query, true);
  std::vector<std::string> key_path;
  normalize_number_statements(walk, statements, key_path);
}

std::optional<std::string> canonical_number_text(std::string_view text) {
  const bool negative = text.starts_with('-');
  const std::string_view body = negative ? text.substr(1) : text;
  const auto point = body.find('.');
  // Without a point the position is npos, and this takes the whole body.
  std::string_view whole = body.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : body.substr(point + 1);
  // A second point stays in the fraction and fails the digit test, as an exponent or plus sign
  // does.
  if ((whole.empty() && fraction.empty()) || !all_digits(whole) || !all_digits(fraction)) return std::nullopt;
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // Stripping may empty the whole part, so a zero stands in: .50 becomes 0.5 and 000 becomes 0.
  std::string out(whole.empty() ? std::string_view("0") : whole);
  if (!fraction.empty()) {
    out += '.';
    out += fraction;
  }
  // Zero drops its sign, so -0.0 and 0 get the same text, while -0.50 becomes -0.5.
  if (negative && out != "0") out.insert(out.begin(), '-');
  return out;
}

}  // namespace kelm::merge::numeric
