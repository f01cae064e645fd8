// Rule binding: which root type, subtypes, fields and aliases govern a place in a script file,
// given by its game path and the keys of the nested assignments above it.

#include "kelm/game/schema/query/cwt_query.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "kelm/util/ascii.h"

namespace kelm::game::schema::query {
namespace {

// Returns what stands between the first `[` and a closing `]`, provided the text before the
// bracket equals the prefix exactly. For `alias_name[trigger]` the bracket is at 10 and the size
// is 19, so 19 - 10 - 2 = 7 characters give `trigger`. Empty brackets yield an empty view rather
// than nullopt, and the view points into the argument.
std::optional<std::string_view> bracket_inside(std::string_view text, std::string_view prefix) {
  const auto open = text.find('[');
  if (open == std::string_view::npos || text.size() < open + 2 || text.back() != ']') return std::nullopt;
  if (text.substr(0, open) != prefix) return std::nullopt;
  return text.substr(open + 1, text.size() - open - 2);
}

// Detects a script key that is itself written in schema notation, such as `enum[x]`.
// dynamic_field_match refuses such keys, so a placeholder is not taken for a concrete value; an
// exact field match remains possible.
bool is_typed_script_key(std::string_view key) {
  const auto open = key.find('[');
  if (open == std::string_view::npos || key.size() < open + 2 || key.back() != ']') return false;
  const auto prefix = key.substr(0, open);
  return prefix == "enum" || prefix == "value" || prefix == "value_set" || prefix == "scope";
}

// The first key of an Include filter stands for the subtype in labels and messages, so reordering
// the filter's keys changes those texts.
std::string_view subtype_display(const CompiledSubtype& s) {
  if (s.type_key_filter && s.type_key_filter->kind == CompiledTypeKeyFilter::Kind::Include &&
      !s.type_key_filter->keys.empty())
    return s.type_key_filter->keys.front();
  return s.name;
}

bool accepts(const FieldPredicate& predicate, const CompiledRuleField& field) { return !predicate || predicate(field); }

}  // namespace

// Outcome of following one chain in one root type. `depth` counts the keys consumed before the
// walk ended; `context` is useful only with a bound result, because a stopped walk carries none().
struct CwtQuery::Walk {
  RuleBinding binding;
  std::size_t depth = 0;
  RuleContext context;
};

// Works as a state machine: `at` says which of the root, subtype, field or alias is current, and
// each key either moves it on or stops the walk. A stop comes before `depth` is raised for the
// failing key, so a bound walk has depth keys.size() and a stopped one has less; choose_binding
// ranks walks by this. An empty chain binds to the root.
CwtQuery::Walk CwtQuery::walk_chain(const CompiledRoot& root, std::span<const std::string> keys,
                                     WalkTexts texts) const {
  const bool formatted = texts == WalkTexts::Formatted;
  enum class At { Root, Subtype, Field, Alias };
  At at = At::Root;
  const CompiledSubtype* subtype = nullptr;
  const CompiledRuleField* field = nullptr;
  const CompiledAlias* alias = nullptr;
  // Texts for messages and the label are only formatted when a result needs them.
  const auto description = [&]() -> std::string {
    switch (at) {
      case At::Root: return fmt::format("root type `{}`", root.name);
      case At::Subtype: return fmt::format("subtype `{}` of type `{}`", subtype_display(*subtype), root.name);
      case At::Field: return fmt::format("field `{}`", field->key);
      case At::Alias: return fmt::format("alias `{}` in category `{}`", alias->name, alias->category.display());
    }
    return {};
  };
  // Skip keys and instance keys add no segment. A chain made up of those alone is labelled like
  // `type:unit:root`, while two field steps give `type:unit:field:a/field:b`.
  std::string segments;
  const auto add_segment = [&](auto&&... parts) {
    if (!formatted) return;
    if (!segments.empty()) segments.push_back('/');
    (segments.append(parts), ...);
  };
  std::size_t depth = 0;
  std::size_t skip = 0;
  bool instance_taken = false;
  auto stop = [&](RuleBinding b) { return Walk{std::move(b), depth, RuleContext::none()}; };
  // `make` formats the message of an unmatched stop; a context-only walk leaves it empty.
  auto unmatched = [&](auto make) { return stop(RuleBinding::unmatched(formatted ? make() : std::string())); };
  auto no_field = [&](std::string_view key) {
    return unmatched([&] { return fmt::format("no schema field matches `{}` under {}", key, description()); });
  };

  for (const auto& key : keys) {
    FieldMatchOutcome outcome;
    if (at == At::Root) {
      // Skip keys have to be consumed in order before subtypes or fields are considered, and `any`
      // accepts whatever key stands there. They count towards the depth. A chain that ends among
      // them still binds to the root.
      if (skip < root.skip_root_key.size()) {
        const auto& expected = root.skip_root_key[skip];
        if (key != expected && expected != "any")
          return unmatched(
              [&] { return fmt::format("expected schema skip_root_key `{}` under {}", expected, description()); });
        ++depth;
        ++skip;
        continue;
      }
      const CompiledSubtype* chosen = nullptr;
      std::size_t accepted = 0;
      // The loop goes on past the first hit because two subtypes accepting the same key make the
      // chain ambiguous. A single accepting subtype takes the key before instance keys and root
      // fields get a chance.
      for (const auto& s : root.subtypes) {
        if (type_key_filter_accepts(s, key)) {
          ++accepted;
          if (!chosen) chosen = &s;
        }
      }
      if (accepted >= 2) return stop(RuleBinding::ambiguous("ambiguous-subtype"));
      if (accepted == 1) {
        ++depth;
        add_segment(std::string_view("subtype:"), subtype_display(*chosen));
        at = At::Subtype;
        subtype = chosen;
        continue;
      }
      // After skip keys, one key must name an instance before root fields can match. With
      // skip_root_key [a] and keys a, b, c that no subtype accepts, a is skipped, b is the
      // instance and c is looked up in root.fields. `at` stays at Root, so subtypes are tried
      // again for the key after the instance.
      if (!root.skip_root_key.empty() && !instance_taken) {
        if (!root.accepts_instance_key(key))
          return unmatched([&] { return fmt::format("expected root instance key under {}", description()); });
        ++depth;
        instance_taken = true;
        continue;
      }
      outcome = match_field(root.fields, std::nullopt, key);
      if (outcome.kind == FieldMatchOutcome::Kind::NoMatch) {
        // Without skip keys a field match wins, and the key counts as an instance key only if no
        // field takes it. `instance_taken` allows this once, so a second such key stops the walk.
        if (!instance_taken && root.accepts_instance_key(key)) {
          ++depth;
          instance_taken = true;
          continue;
        }
        return no_field(key);
      }
    } else if (at == At::Subtype) {
      // Root fields stay reachable inside a subtype as the second list, so a subtype's field comes
      // first when both match in the same way.
      outcome = match_field(subtype->fields, std::span<const CompiledRuleField>(root.fields), key);
    } else if (at == At::Field) {
      // A plain value has nothing nested under it, so a further key cannot match.
      if (!field->value.is_block()) return no_field(key);
      outcome = match_field(field->value.fields, std::nullopt, key);
    } else {
      outcome = match_field(alias->fields, std::nullopt, key);
    }
    switch (outcome.kind) {
      case FieldMatchOutcome::Kind::NoMatch:
        return no_field(key);
      case FieldMatchOutcome::Kind::Ambiguous:
        return stop(RuleBinding::ambiguous(std::string(outcome.code)));
      case FieldMatchOutcome::Kind::Field:
        ++depth;
        field = outcome.field;
        // The label takes the schema's key, not the script's: key `foo` matched through a field
        // `enum[x]` gives `field:enum[x]`.
        add_segment(std::string_view("field:"), std::string_view(field->key));
        at = At::Field;
        break;
      case FieldMatchOutcome::Kind::Alias:
        ++depth;
        alias = outcome.alias;
        add_segment(std::string_view("alias:"), alias->category.display(), std::string_view(":"),
                    std::string_view(alias->name));
        at = At::Alias;
        break;
    }
  }
  std::string label;
  if (formatted)
    label = segments.empty() ? fmt::format("type:{}:root", root.name) : fmt::format("type:{}:{}", root.name, segments);
  RuleContext context;
  switch (at) {
    case At::Root: context = RuleContext::of_root(root); break;
    case At::Subtype: context = RuleContext::of_subtype(root, *subtype); break;
    case At::Field: context = RuleContext::of_field(*field); break;
    case At::Alias: context = RuleContext::of_fields(alias->fields); break;
  }
  // Without texts the root name and label are both empty, so bound walks of different roots cannot
  // be told apart by them. bind_context repeats its walks with texts when that matters.
  return Walk{RuleBinding::bound(formatted ? root.name : std::string(), std::move(label)), depth, context};
}

// roots_for_path has already kept just the deepest path matches, so two or more candidates are a
// real tie and are reported as such instead of taking the first by name.
RuleBinding CwtQuery::root_binding(model::game_path::GamePath game_path) const {
  const auto candidates = roots_for_path(game_path);
  if (candidates.size() == 1) {
    const auto& name = pack_->roots[candidates.front()].name;
    return RuleBinding::bound(name, fmt::format("type:{}:root", name));
  }
  if (candidates.size() >= 2) return RuleBinding::ambiguous("ambiguous-root-type");
  return RuleBinding::unmatched(fmt::format("no root type matches `{}`", util::ascii_lowercase(game_path.as_str())));
}

const CompiledRoot* CwtQuery::bind_root(model::game_path::GamePath game_path) const {
  const auto b = root_binding(game_path);
  return b.is_bound() ? root(b.root_name) : nullptr;
}

// Skips the path lookup because the caller has already picked the root. The depth is returned for
// a failed walk too, and then tells how many leading keys did match.
std::pair<RuleBinding, std::size_t> CwtQuery::bind_chain_in_root(const CompiledRoot& root,
                                                                 std::span<const std::string> keys) const {
  auto w = walk_chain(root, keys, WalkTexts::Formatted);
  return {std::move(w.binding), w.depth};
}

// Ranks the walks of one chain through several roots: the deepest stay in, then equal bindings, a
// single bound one or a single ambiguous one decides. With depths 2, 2 and 1 the third is ignored.
// The result points into `walks`. Empty `walks` give null with `ambiguity` untouched, so callers
// check for candidates first.
const CwtQuery::Walk* CwtQuery::choose_binding(std::span<const Walk> walks, std::string_view& ambiguity) {
  std::size_t deepest = 0;
  for (const Walk& w : walks) deepest = std::max(deepest, w.depth);
  // Among the deepest walks: are they all equal, and how many bound or ambiguous ones are there.
  const Walk* first = nullptr;
  const Walk* first_bound = nullptr;
  const Walk* first_ambiguous = nullptr;
  std::size_t bound = 0;
  std::size_t ambiguous = 0;
  bool all_equal = true;
  for (const Walk& w : walks) {
    if (w.depth != deepest) continue;
    if (first == nullptr) first = &w;
    else if (!(w.binding == first->binding)) all_equal = false;
    // The short-circuit raises each counter just for walks of its own kind, so the pointer stays
    // on the first of them.
    if (w.binding.kind == RuleBinding::Kind::Bound && bound++ == 0) first_bound = &w;
    if (w.binding.kind == RuleBinding::Kind::Ambiguous && ambiguous++ == 0) first_ambiguous = &w;
  }
  if (all_equal) return first;
  if (bound == 1) return first_bound;
  if (bound == 0 && ambiguous == 1) return first_ambiguous;
  // Depth 0 means that no root took even the first key, so the root type itself is what is
  // undecided.
  ambiguity = deepest > 0 ? "ambiguous-binding" : "ambiguous-root-type";
  return nullptr;
}

RuleBinding CwtQuery::bind_chain(model::game_path::GamePath game_path, std::span<const std::string> keys) const {
  if (keys.empty()) return root_binding(game_path);
  const auto candidates = roots_for_path(game_path);
  if (candidates.empty()) return RuleBinding::unmatched(fmt::format("no root type matches `{}`", util::ascii_lowercase(game_path.as_str())));
  std::vector<Walk> walks;
  walks.reserve(candidates.size());
  for (const auto i : candidates) walks.push_back(walk_chain(pack_->roots[i], keys, WalkTexts::Formatted));
  std::string_view ambiguity;
  // The chosen walk lives in the local vector, so its binding is copied out.
  if (const Walk* chosen = choose_binding(walks, ambiguity)) return chosen->binding;
  return RuleBinding::ambiguous(std::string(ambiguity));
}

RuleContext CwtQuery::bind_context(model::game_path::GamePath game_path, std::span<const std::string> keys) const {
  const auto candidates = roots_for_path(game_path);
  // With one root type its walk is the binding: there is nothing to choose between.
  if (candidates.size() == 1) {
    // An empty chain works here as well: the walk ends at once and yields the root's own context.
    const Walk w = walk_chain(pack_->roots[candidates.front()], keys, WalkTexts::Skipped);
    return w.binding.is_bound() ? w.context : RuleContext::none();
  }
  // Several root types for an empty chain are ambiguous whatever their walks.
  if (keys.empty() || candidates.empty()) return RuleContext::none();
  std::vector<Walk> walks;
  walks.reserve(candidates.size());
  for (const auto i : candidates) walks.push_back(walk_chain(pack_->roots[i], keys, WalkTexts::Skipped));
  // A bound walk consumed every key, so it is among the deepest; only when two or more walks bind
  // do their labels decide between them, and only then are the texts needed.
  const auto binds = [](const Walk& w) { return w.binding.is_bound(); };
  if (std::count_if(walks.begin(), walks.end(), binds) >= 2) {
    // `walks` and `candidates` run in parallel, so position n is replaced by the same root's walk
    // with its texts.
    for (std::size_t n = 0; n < candidates.size(); ++n)
      walks[n] = walk_chain(pack_->roots[candidates[n]], keys, WalkTexts::Formatted);
  }
  std::string_view ambiguity;
  const Walk* chosen = choose_binding(walks, ambiguity);
  return chosen != nullptr && chosen->binding.is_bound() ? chosen->context : RuleContext::none();
}

// Pairs each `alias_name[...]` field with the aliases of that category called `key`. For overload
// positions 3 and 7, asking for all gives 7 then 3, while the other mode gives 7 alone, so the
// last declared leads in both. Declared modifiers are added only when all are asked for. Several
// matching fields all contribute; nothing is treated as ambiguous.
std::vector<std::pair<const CompiledRuleField*, const CompiledAlias*>> CwtQuery::alias_field_matches(
    std::span<const CompiledRuleField> list, std::string_view key, bool include_all_overloads) const {
  std::vector<std::pair<const CompiledRuleField*, const CompiledAlias*>> out;
  for (const auto& f : list) {
    const auto inside = bracket_inside(f.key, "alias_name");
    if (!inside) continue;
    const auto* overloads = overload_positions(*inside, key);
    if (include_all_overloads) {
      if (overloads)
        for (auto it = overloads->rbegin(); it != overloads->rend(); ++it) out.emplace_back(&f, &pack_->aliases[*it]);
      if (*inside == "modifier") {
        if (const auto* m = declared_modifier(key)) out.emplace_back(&f, m);
      }
    } else if (overloads && !overloads->empty()) {
      out.emplace_back(&f, &pack_->aliases[overloads->back()]);
    }
  }
  return out;
}

FieldMatchOutcome CwtQuery::dynamic_field_match(std::span<const CompiledRuleField> list, std::string_view key,
                                                const FieldPredicate& predicate) const {
  if (is_type_reference(key) || is_typed_script_key(key)) return {};
  const CompiledRuleField* found = nullptr;
  for (const auto& f : list) {
    // The predicate comes first, so a field it rejects cannot make the match ambiguous. A type
    // reference field accepts any key that gets this far, so two of them in one list are
    // ambiguous.
    if (!accepts(predicate, f) || !matches_cwt_reference(*this, f, key)) continue;
    if (found) return FieldMatchOutcome{FieldMatchOutcome::Kind::Ambiguous, nullptr, nullptr, "ambiguous-dynamic-field-match"};
    found = &f;
  }
  if (!found) return {};
  return FieldMatchOutcome{FieldMatchOutcome::Kind::Field, found, nullptr, {}};
}

// `count` is the number of alias fields that know the key, not of overloads, and stops at 2
// because callers just tell none, one and several apart. The last declared overload is picked.
CwtQuery::AliasPick CwtQuery::pick_alias(std::span<const CompiledRuleField> list, std::string_view key) const {
  AliasPick pick;
  for (const auto& f : list) {
    const auto inside = bracket_inside(f.key, "alias_name");
    if (!inside) continue;
    const auto* overloads = overload_positions(*inside, key);
    if (overloads == nullptr || overloads->empty()) continue;
    if (pick.count++ == 0) {
      pick.field = &f;
      pick.alias = &pack_->aliases[overloads->back()];
    }
    if (pick.count == 2) break;
  }
  return pick;
}

// Tries exact keys, then aliases, then dynamic fields, going through both lists before moving to
// the next kind. An exact key in the second list therefore beats an alias in the first. Within a
// kind, the first list that gives a match or an ambiguity ends the search, and of duplicate exact
// keys the first is returned.
FieldMatchOutcome CwtQuery::match_field(std::span<const CompiledRuleField> first,
                                        std::optional<std::span<const CompiledRuleField>> second,
                                        std::string_view key) const {
  // The span of lists below needs storage that outlives it, which this array provides.
  const std::array<std::span<const CompiledRuleField>, 2> held{first, second.value_or(std::span<const CompiledRuleField>{})};
  const std::span<const std::span<const CompiledRuleField>> lists(held.data(), second ? 2 : 1);
  for (const auto list : lists)
    for (const auto& f : list)
      if (f.key == key) return FieldMatchOutcome{FieldMatchOutcome::Kind::Field, &f, nullptr, {}};
  for (const auto list : lists) {
    const AliasPick pick = pick_alias(list, key);
    if (pick.count == 1) return FieldMatchOutcome{FieldMatchOutcome::Kind::Alias, pick.field, pick.alias, {}};
    if (pick.count >= 2) return FieldMatchOutcome{FieldMatchOutcome::Kind::Ambiguous, nullptr, nullptr, "ambiguous-alias-match"};
  }
  for (const auto list : lists) {
    auto d = dynamic_field_match(list, key);
    if (d.kind != FieldMatchOutcome::Kind::NoMatch) return d;
  }
  return {};
}

// Uses the same order of kinds as match_field, but collects duplicates of an exact key and one
// alias field per list. For an alias hit it returns the `alias_name[...]` field, not the alias
// itself.
std::vector<const CompiledRuleField*> CwtQuery::bind_fields(const RuleContext& context, std::string_view key) const {
  const auto lists = context.field_lists();
  std::vector<const CompiledRuleField*> out;
  for (const auto list : lists)
    for (const auto& f : list)
      if (f.key == key) out.push_back(&f);
  if (!out.empty()) return out;
  for (const auto list : lists) {
    const AliasPick pick = pick_alias(list, key);
    // Ambiguity in either list drops a pick already collected from the other, whereas match_field
    // would have stopped at the first list's single pick.
    if (pick.count >= 2) return {};
    if (pick.count == 1) out.push_back(pick.field);
  }
  if (!out.empty()) return out;
  for (const auto list : lists) {
    const auto d = dynamic_field_match(list, key);
    if (d.kind == FieldMatchOutcome::Kind::Field) return {d.field};
    if (d.kind == FieldMatchOutcome::Kind::Ambiguous) return {};
  }
  return {};
}

// Filters within each kind, so when the predicate rejects the exact matches the search falls
// through to aliases and then to dynamic fields. Several alias matches are all returned; only the
// dynamic step can end in ambiguity, which gives an empty result.
std::vector<FieldMatch> CwtQuery::bind_field_matches_with(const RuleContext& context, std::string_view key,
                                                          bool include_all_overloads,
                                                          const FieldPredicate& predicate) const {
  const auto lists = context.field_lists();
  std::vector<FieldMatch> out;
  for (const auto list : lists)
    for (const auto& f : list)
      if (f.key == key && accepts(predicate, f)) out.push_back(FieldMatch{&f, nullptr});
  if (!out.empty()) return out;
  for (const auto list : lists)
    for (const auto& [f, a] : alias_field_matches(list, key, include_all_overloads))
      if (accepts(predicate, *f)) out.push_back(FieldMatch{f, a});
  if (!out.empty()) return out;
  for (const auto list : lists) {
    const auto d = dynamic_field_match(list, key, predicate);
    if (d.kind == FieldMatchOutcome::Kind::Field) return {FieldMatch{d.field, nullptr}};
    if (d.kind == FieldMatchOutcome::Kind::Ambiguous) return {};
  }
  return {};
}

}  // namespace kelm::game::schema::query
