/*
 * Turns a compiled rule pack into lookup tables and answers queries on them: which roots fit a
 * game path, what a name stands for, which scopes fit one another and whether a script key fits a
 * schema placeholder. from_arc has to build the query first, since the lookups read the maps it
 * fills; these hold positions into the pack, which the query keeps alive. Path queries pass
 * through a one-entry cache per thread before the rules are matched. Other functions read numeric
 * types such as `int[0..10]` and list a context's fields in order of precedence.
 */
#include "kelm/game/schema/query/cwt_query.h"

#include "kelm/game/schema/unicode_space.h"
#include "kelm/util/ascii.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

namespace kelm::game::schema::query {
namespace {

// Both parts are views into the parsed text and must not outlive it.
struct TypedKey {
  std::string_view prefix;
  std::string_view name;
};

// prefix "[" name "]" with at least one character after the first "[".
std::optional<TypedKey> typed_key(std::string_view text) {
  // Splits at the first `[`, so `int[0..10]` gives `int` and `0..10`. The prefix or the name may
  // come out empty; callers compare the prefix with the words they know.
  const auto open = text.find('[');
  if (open == std::string_view::npos || text.size() < open + 2 || text.back() != ']') return std::nullopt;
  return TypedKey{text.substr(0, open), text.substr(open + 1, text.size() - open - 2)};
}

std::optional<std::int64_t> read_i64(std::string_view s) {
  bool negative = false;
  // The sign is taken off by hand because std::from_chars accepts no leading `+`. A second sign,
  // as in `+-5`, then fails the digit check.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (const char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  // Read the magnitude as unsigned so that the most negative value is accepted.
  std::uint64_t mag = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), mag);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  if (negative) {
    if (mag > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    // The magnitude 9223372036854775808 does not fit in a signed 64-bit integer, so it cannot be
    // cast and negated like the others and INT64_MIN is returned directly.
    return mag == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(mag);
  }
  if (mag > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(mag);
}

// Checks the grammar by hand before converting, so that just the listed spellings of infinity and
// NaN get through, in any ASCII case. `5.` and `.5` are accepted because one digit on either side
// of the point is enough; `.` and `1e` are refused.
std::optional<double> read_f64(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (util::ascii_iequal(body, "inf") || util::ascii_iequal(body, "infinity"))
    return negative ? -HUGE_VAL : HUGE_VAL;
  if (util::ascii_iequal(body, "nan")) return std::nan("");
  std::size_t i = 0, digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  double v = 0;
  const auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (p != body.data() + body.size() || (ec != std::errc{} && ec != std::errc::result_out_of_range)) return std::nullopt;
  return negative ? -v : v;
}

// Shortest round-trip decimal without an exponent and without ".0" for whole numbers.
std::string plain_decimal(double v) {
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (std::isnan(v)) return "NaN";
  std::string s = fmt::format("{}", v);
  const auto e = s.find_first_of("eE");
  if (e == std::string::npos) return s;
  // std::stoi reads the signed exponent, such as `+20` or `-07`. The exponent then shifts the
  // decimal point, counted from the start of the digits.
  const int exp = std::stoi(s.substr(e + 1));
  std::string mant = s.substr(0, e);
  bool negative = false;
  if (!mant.empty() && mant.front() == '-') negative = true, mant.erase(0, 1);
  const auto dot = mant.find('.');
  std::string digits = mant;
  int point = static_cast<int>(mant.size());
  if (dot != std::string::npos) {
    digits = mant.substr(0, dot) + mant.substr(dot + 1);
    point = static_cast<int>(dot);
  }
  point += exp;
  std::string out;
  // For `1.5e-07` the digits are `15` and the point is 1 - 7 = -6, so six zeros follow `0.` and
  // the result is `0.00000015`. For `1e+20` the point is 1 + 20 = 21 with one digit, so twenty
  // zeros are appended.
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= static_cast<int>(digits.size())) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return negative ? "-" + out : out;
}

}  // namespace

// The order of the lists is their precedence: a subtype's own fields come before the root's. The
// number beside them says how many are in use. A field without a block, like a missing context,
// gives no lists, so lookups through it find nothing.
FieldLists RuleContext::field_lists() const {
  switch (kind) {
    case Kind::Root:
      return {{root->fields}, 1};
    case Kind::Subtype:
      return {{subtype->fields, root->fields}, 2};
    case Kind::Field:
      if (field->value.is_block()) return {{field->value.fields}, 1};
      return {};
    case Kind::AliasFields:
      return {{fields}, 1};
    case Kind::NoContext:
      return {};
  }
  return {};
}

// Gives nullopt for whatever is not a well-formed numeric type, including a block, `int[5]`
// without dots, or a bound that does not parse. An absent range means that the type was written
// without brackets.
std::optional<NumericSpec> numeric_spec(const CompiledRuleValue& value) {
  if (value.is_block()) return std::nullopt;
  const std::string_view t = value.text;
  if (t == "int") return NumericSpec{NumericSpec::Kind::Int, std::nullopt, std::nullopt};
  if (t == "float") return NumericSpec{NumericSpec::Kind::Float, std::nullopt, std::nullopt};
  if (t == "bool") return NumericSpec{NumericSpec::Kind::Bool, std::nullopt, std::nullopt};
  const auto typed = typed_key(t);
  if (!typed || (typed->prefix != "int" && typed->prefix != "float")) return std::nullopt;
  // The first `..` divides the bounds, so `float[0...5]` reads as 0 to .5.
  const auto dots = typed->name.find("..");
  if (dots == std::string_view::npos) return std::nullopt;
  const auto lower = trim_unicode(typed->name.substr(0, dots));
  const auto upper = trim_unicode(typed->name.substr(dots + 2));
  if (typed->prefix == "int") {
    const auto min = read_i64(lower);
    if (!min) return std::nullopt;
    NumericRange<std::int64_t> r{*min, std::nullopt};
    // An upper bound of `inf` leaves `max` empty, which stands for no upper limit;
    // numeric_spec_label writes it back as `inf`. The lower bound has no such form for int, so
    // `int[-inf..5]` is refused.
    if (upper != "inf") {
      const auto max = read_i64(upper);
      if (!max) return std::nullopt;
      r.max = *max;
    }
    return NumericSpec{NumericSpec::Kind::Int, r, std::nullopt};
  }
  const auto min = read_f64(lower);
  if (!min) return std::nullopt;
  NumericRange<double> r{*min, std::nullopt};
  if (upper != "inf") {
    const auto max = read_f64(upper);
    if (!max) return std::nullopt;
    r.max = *max;
  }
  return NumericSpec{NumericSpec::Kind::Float, std::nullopt, r};
}

// Writes a spec back in schema notation, with the bounds normalised by reading them:
// `float[0.0..1.50]` comes out as `float[0..1.5]` and `int[+1..inf]` as `int[1..inf]`.
std::string numeric_spec_label(const NumericSpec& spec) {
  switch (spec.kind) {
    case NumericSpec::Kind::Bool:
      return "bool";
    case NumericSpec::Kind::Int:
      if (!spec.int_range) return "int";
      return fmt::format("int[{}..{}]", spec.int_range->min,
                         spec.int_range->max ? fmt::format("{}", *spec.int_range->max) : std::string("inf"));
    case NumericSpec::Kind::Float:
      if (!spec.float_range) return "float";
      return fmt::format("float[{}..{}]", plain_decimal(spec.float_range->min),
                         spec.float_range->max ? plain_decimal(*spec.float_range->max) : std::string("inf"));
  }
  return {};
}

bool is_type_reference(std::string_view text) {
  // The size check rules out an empty pair of angle brackets.
  return text.size() > 2 && text.front() == '<' && text.back() == '>' && !contains_unicode_space(text);
}

// A subtype's own name is accepted even when its filter would not take it; without a filter, the
// name is the one key it accepts.
bool type_key_filter_accepts(const CompiledSubtype& subtype, std::string_view key) {
  if (key == subtype.name) return true;
  return subtype.type_key_filter && subtype.type_key_filter->matches(key);
}

// Works on a pack directly, without the tables of a CwtQuery, and returns positions in pack.roots.
// Just the deepest matches stay, ordered by name; the stable sort leaves roots of equal name in
// pack order.
std::vector<std::size_t> roots_for_path(const CompiledRulePack& pack, model::game_path::GamePath game_path) {
  struct Hit {
    std::string_view name;
    std::size_t depth;
    std::size_t index;
  };
  std::vector<Hit> hits;
  for (std::size_t i = 0; i < pack.roots.size(); ++i) {
    const auto& r = pack.roots[i];
    if (!r.path) continue;
    const auto m = r.path->match_depth(r.path_file ? std::optional<std::string_view>(*r.path_file) : std::nullopt, game_path);
    if (m.matched) hits.push_back({r.name, m.depth, i});
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.depth != b.depth) return a.depth > b.depth;
    return a.name < b.name;
  });
  std::vector<std::size_t> out;
  for (const auto& h : hits)
    if (h.depth == hits.front().depth) out.push_back(h.index);
  return out;
}

std::size_t CwtQuery::CategoryHash::operator()(const CategoryKey& c) const {
  return std::hash<std::string_view>{}(c.other) * 31 + static_cast<std::size_t>(c.kind);
}

namespace {

CompiledAliasCategory::Kind category_kind(std::string_view text) {
  if (text == "trigger") return CompiledAliasCategory::Kind::Trigger;
  if (text == "effect") return CompiledAliasCategory::Kind::Effect;
  if (text == "modifier") return CompiledAliasCategory::Kind::Modifier;
  if (text == "link") return CompiledAliasCategory::Kind::Link;
  return CompiledAliasCategory::Kind::Other;
}

}  // namespace

// Has to build the same key that from_arc stores. For the four named kinds the text is left out,
// which relies on the pack leaving `other` empty for them; for Other the text tells the categories
// apart. Null means that the category or the name is unknown.
const std::vector<std::size_t>* CwtQuery::overload_positions(std::string_view category_text, std::string_view name) const {
  const auto kind = category_kind(category_text);
  const auto c = aliases_by_key_.find(
      CategoryKey{kind, kind == CompiledAliasCategory::Kind::Other ? category_text : std::string_view{}});
  if (c == aliases_by_key_.end()) return nullptr;
  const auto n = c->second.find(name);
  return n == c->second.end() ? nullptr : &n->second;
}

std::vector<std::size_t> CwtQuery::roots_for_path(model::game_path::GamePath game_path) const {
  struct LastAnswer {
    std::uint64_t serial = UINT64_MAX;  // no query's
    std::string path;
    std::vector<std::size_t> roots;
  };
  // One entry per thread, shared by the queries used on it, so it needs no lock. The serial keeps
  // one query from reading another's answer, and the starting value cannot match because from_arc
  // counts up from 1.
  thread_local LastAnswer last;
  const std::string_view text = game_path.as_str();
  // The path is compared exactly although rules ignore ASCII case, so another spelling costs a new
  // match but gets the same answer.
  if (last.serial != serial_ || last.path != text) {
    last.roots = match_path_rules(text);
    last.serial = serial_;
    last.path.assign(text);
  }
  // Returns a copy, so a caller's list survives the next lookup that overwrites the cache.
  return last.roots;
}

std::vector<std::size_t> CwtQuery::match_path_rules(std::string_view text) const {
  // Split once; game paths are short.
  std::vector<std::string_view> path;
  path.reserve(8);
  for (std::size_t start = 0; start < text.size();) {
    const auto slash = text.find('/', start);
    const auto end = slash == std::string_view::npos ? text.size() : slash;
    // Empty components are dropped, so leading, trailing or doubled slashes do not affect
    // matching.
    if (end > start) path.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  struct Hit {
    std::size_t depth;
    std::size_t index;
  };
  std::vector<Hit> hits;
  for (const auto& rule : path_rules_) {
    // A directory rule matches as a prefix, while a rule with a file has to cover the whole path.
    // For `a/b/c.txt`, a rule for `a/b` has depth 2 and a rule for `a/b` with file `c.txt` has
    // depth 3, so the file rule wins.
    if (path.size() < rule.components.size()) continue;
    if (rule.has_file && path.size() != rule.components.size()) continue;
    bool match = true;
    for (std::size_t i = 0; match && i < rule.components.size(); ++i) match = util::ascii_iequal(rule.components[i], path[i]);
    if (match) hits.push_back({rule.components.size(), rule.root});
  }
  const auto& roots = pack_->roots;
  std::stable_sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
    if (a.depth != b.depth) return a.depth > b.depth;
    return roots[a.index].name < roots[b.index].name;
  });
  std::vector<std::size_t> out;
  for (const auto& h : hits)
    if (h.depth == hits.front().depth) out.push_back(h.index);
  return out;
}

CwtQuery CwtQuery::from_arc(std::shared_ptr<const CompiledRulePack> pack) {
  static std::atomic<std::uint64_t> next_serial{1};
  CwtQuery q;
  q.pack_ = std::move(pack);
  // Relaxed order is enough because the serial only has to be unique.
  q.serial_ = next_serial.fetch_add(1, std::memory_order_relaxed);
  const auto& p = *q.pack_;
  // Keys are views into the pack's own strings, so `name_of` has to return a reference; a returned
  // copy would leave them dangling. When a name occurs twice the later entry wins.
  auto index = [](Positions& map, const auto& vec, auto name_of) {
    map.reserve(vec.size());
    for (std::size_t i = 0; i < vec.size(); ++i) map.insert_or_assign(std::string_view(name_of(vec[i])), i);
  };
  index(q.roots_by_name_, p.roots, [](const auto& r) -> const std::string& { return r.name; });
  for (std::size_t i = 0; i < p.aliases.size(); ++i) {
    const auto& c = p.aliases[i].category;
    // Positions are added in pack order, which is what makes back() the last declared overload
    // elsewhere.
    q.aliases_by_key_[CategoryKey{c.kind, c.other}][p.aliases[i].name].push_back(i);
  }
  for (std::size_t i = 0; i < p.roots.size(); ++i) {
    const auto& r = p.roots[i];
    // Roots without a directory path get no rule, so a path lookup cannot find them, though root()
    // still can by name.
    if (!r.path || r.path->kind != SchemaDirectory::Kind::Directory) continue;
    PathRule rule{i, game_path_components(r.path->directory), r.path_file.has_value()};
    if (r.path_file)
      for (const auto c : game_path_components(*r.path_file)) rule.components.push_back(c);
    q.path_rules_.push_back(std::move(rule));
  }
  index(q.declared_modifiers_by_name_, p.declared_modifiers, [](const auto& r) -> const std::string& { return r.name; });
  index(q.enums_by_name_, p.enums, [](const auto& r) -> const std::string& { return r.name; });
  index(q.value_sets_by_name_, p.value_sets, [](const auto& r) -> const std::string& { return r.name; });
  index(q.complex_enums_by_name_, p.complex_enums, [](const auto& r) -> const std::string& { return r.name; });
  index(q.links_by_name_, p.links, [](const auto& r) -> const std::string& { return r.name; });
  for (std::size_t i = 0; i < p.scope_definitions.size(); ++i) {
    const auto& def = p.scope_definitions[i];
    // Names and aliases share one map, and try_emplace keeps the first entry for a text, the
    // opposite of the tables above.
    q.scope_index_.try_emplace(def.name, i);
    for (const auto& a : def.aliases) q.scope_index_.try_emplace(a, i);
  }
  return q;
}

// Like the lookups after it, returns null for an unknown name and otherwise a pointer into the
// pack, valid as long as the pack lives.
const CompiledRoot* CwtQuery::root(std::string_view name) const {
  const auto it = roots_by_name_.find(name);
  return it == roots_by_name_.end() ? nullptr : &pack_->roots[it->second];
}
const CompiledLink* CwtQuery::link(std::string_view name) const {
  const auto it = links_by_name_.find(name);
  return it == links_by_name_.end() ? nullptr : &pack_->links[it->second];
}
const CompiledComplexEnum* CwtQuery::complex_enum(std::string_view name) const {
  const auto it = complex_enums_by_name_.find(name);
  return it == complex_enums_by_name_.end() ? nullptr : &pack_->complex_enums[it->second];
}
const CompiledAlias* CwtQuery::declared_modifier(std::string_view name) const {
  const auto it = declared_modifiers_by_name_.find(name);
  return it == declared_modifiers_by_name_.end() ? nullptr : &pack_->declared_modifiers[it->second];
}
const std::vector<std::string>* CwtQuery::enum_values(std::string_view name) const {
  const auto it = enums_by_name_.find(name);
  return it == enums_by_name_.end() ? nullptr : &pack_->enums[it->second].values;
}
const std::vector<std::string>* CwtQuery::value_set_values(std::string_view name) const {
  const auto it = value_sets_by_name_.find(name);
  return it == value_sets_by_name_.end() ? nullptr : &pack_->value_sets[it->second].values;
}

// Keeps the pack's order, so the overload that single-alias matching prefers is last here.
std::vector<const CompiledAlias*> CwtQuery::alias_overloads(const CompiledAliasCategory& category,
                                                            std::string_view name) const {
  std::vector<const CompiledAlias*> out;
  const auto c = aliases_by_key_.find(CategoryKey{category.kind, category.other});
  if (c == aliases_by_key_.end()) return out;
  const auto n = c->second.find(name);
  if (n == c->second.end()) return out;
  out.reserve(n->second.size());
  for (const auto i : n->second) out.push_back(&pack_->aliases[i]);
  return out;
}

// The test has a direction: it climbs from `actual` through its parent scopes until it meets
// `required`. If b is a subscope of a, then required a accepts actual b, but required b does not
// accept actual a. `any` on either side matches, and two names of one definition are equal.
bool CwtQuery::scope_matches(std::string_view required, std::string_view actual) const {
  if (required == actual || required == "any" || actual == "any") return true;
  if (scope_index_.empty()) return false;
  const auto r = scope_index_.find(required);
  const auto a = scope_index_.find(actual);
  if (r == scope_index_.end() || a == scope_index_.end()) return false;
  if (r->second == a->second) return true;
  const auto& defs = pack_->scope_definitions;
  std::vector<bool> visited(defs.size(), false);
  std::vector<std::size_t> stack{a->second};
  while (!stack.empty()) {
    const auto p = stack.back();
    stack.pop_back();
    // The visited marks end the climb even if scopes name each other as parents, and keep a shared
    // parent from being expanded twice.
    if (p >= defs.size() || visited[p]) continue;
    visited[p] = true;
    if (p == r->second) return true;
    for (const auto& parent : defs[p].is_subscope_of) {
      const auto it = scope_index_.find(parent);
      if (it != scope_index_.end()) stack.push_back(it->second);
    }
  }
  return false;
}

// With no scope definitions there is nothing to check against, so no name is reported.
bool CwtQuery::is_unlisted_scope(std::string_view name) const {
  if (name == "any" || scope_index_.empty()) return false;
  return !scope_index_.contains(name);
}

std::vector<std::string> CwtQuery::scope_values(std::string_view requirement) const {
  std::vector<std::string> out;
  for (const auto& def : pack_->scope_definitions) {
    bool qualifies = requirement == "any" || scope_matches(requirement, def.name);
    // The aliases are tried only if the definition's name did not qualify. One hit is enough to
    // add all of its aliases; the name itself is not added.
    for (std::size_t i = 0; !qualifies && i < def.aliases.size(); ++i) qualifies = scope_matches(requirement, def.aliases[i]);
    if (qualifies) out.insert(out.end(), def.aliases.begin(), def.aliases.end());
  }
  std::stable_sort(out.begin(), out.end());
  // std::unique removes only neighbouring duplicates, so the sort has to come first.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// A group is found through the aliases of a definition, not its name, and several definitions may
// list it. Even `any` fails when none does.
bool CwtQuery::scope_group_matches(std::string_view value, std::string_view group) const {
  for (const auto& def : pack_->scope_definitions) {
    if (std::find(def.aliases.begin(), def.aliases.end(), group) == def.aliases.end()) continue;
    if (value == "any") return true;
    if (scope_matches(value, def.name)) return true;
    for (const auto& a : def.aliases)
      if (scope_matches(value, a)) return true;
  }
  return false;
}

// A type reference accepts any key without looking up whether such an instance exists. Enums and
// value sets need the exact text, and an unknown set matches nothing. Other bracketed forms, such
// as `alias_name[trigger]`, fall through to false and are left to alias matching.
bool matches_cwt_reference(const CwtQuery& query, const CompiledRuleField& field, std::string_view key) {
  if (is_type_reference(field.key)) return true;
  const auto typed = typed_key(field.key);
  if (!typed) return false;
  const auto contains = [&](const std::vector<std::string>* values) {
    return values && std::find(values->begin(), values->end(), key) != values->end();
  };
  if (typed->prefix == "enum") return contains(query.enum_values(typed->name));
  if (typed->prefix == "value" || typed->prefix == "value_set") {
    const auto* values = query.value_set_values(typed->name);
    return values && !values->empty() && contains(values);
  }
  if (typed->prefix == "scope") return query.scope_group_matches(key, typed->name);
  return false;
}

}  // namespace kelm::game::schema::query
