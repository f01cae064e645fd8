// The walk of a document against the rule pack: every assignment is cleaned up, matched to its
// best candidate rule, checked, counted, and its block walked; after each block its counts are
// held against the rules' cardinalities.

#include "kelm/game/eu4/editor/schema/schema_diagnostics.h"

#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/eu4/editor/schema/interpret/aliases.h"
#include "kelm/game/eu4/editor/schema/interpret/references.h"
#include "kelm/game/eu4/editor/schema/interpret/runtime_tag_diagnostic.h"
#include "kelm/game/eu4/editor/schema/interpret/values.h"
#include "kelm/game/eu4/editor/schema/schema_checks.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/schema/query/rule_ranking.h"
#include "kelm/game/eu4/script/canonical_encoding.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

namespace kelm::game::eu4::editor::schema {
namespace {

using game::schema::compile::RuleOrigin;
using game::schema::query::CompiledAlias;
using game::schema::query::CompiledRuleField;
using game::schema::query::CwtQuery;
using game::schema::query::FieldMatch;
using game::schema::query::RuleContext;
using script::parser::AstStatement;
using script::parser::AstValue;
using script::parser::ScalarValue;
using script::parser::SpanRange;

// A `$` anywhere counts, so a key that is partly a parameter is treated like one that is wholly a
// parameter.
bool has_dollar(std::string_view text) { return text.find('$') != std::string_view::npos; }

// One leading `!` is allowed, as in `[[!name]`, but a name must follow it: `!` alone is refused.
// The ranges are spelled out so that the answer does not depend on the locale.
bool is_parameter_name(std::string_view name) {
  if (name.starts_with('!')) name.remove_prefix(1);
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Parameter blocks of scripted effects reach the walk as keys such as "[[name]key"; the key
// that matters is what follows the parameter's brackets.
CheckedAssignment cleaned_assignment(const AstStatement& s) {
  // Returns views into the statement's key, so the statement must outlive the result.
  CheckedAssignment a;
  a.key = s.key();
  a.key_span = s.key_span();
  std::size_t removed = 0;
  // Peels one bracket group per round, so nested parameters such as `[[a][[b]key` come down to
  // `key`. For `[[name]key` the `]` is at 6, seven characters go, and `key` is left.
  while (a.key.size() > 1 && a.key.starts_with("[[")) {
    const auto close = a.key.find(']', 2);
    // The loop stops when the brackets do not hold a parameter name or when nothing would follow
    // them; `[[name]` alone therefore stays as written and the key cannot become empty.
    if (close == std::string_view::npos || !is_parameter_name(a.key.substr(2, close - 2)) ||
        close + 1 >= a.key.size())
      break;
    a.key.remove_prefix(close + 1);
    removed += close + 1;
  }
  // Moves the start past the removed brackets so that findings underline the remaining key; the
  // end of the span is unaffected.
  a.key_span.start.column += static_cast<script::parser::SpanInt>(removed);
  a.key_span.start.offset += static_cast<script::parser::SpanInt>(removed);

  const auto& value = s.value();
  a.value_is_block = value.is_block();
  a.value_span = value.span();
  // A block has no scalar to copy, so `scalar` stays default-made and must not be read.
  if (a.value_is_block) return a;
  a.scalar = value.scalar();
  // The closing brackets of a parameter block stick to the value before them.
  if (a.scalar.is_identifier()) {
    const auto text = a.scalar.text();
    // For `abc]]` the last other character is at 2, so the body is `abc` and two characters are
    // dropped. A text made up of `]` alone gives an empty body.
    const auto kept = text.find_last_not_of(']');
    const auto body = kept == std::string_view::npos ? std::string_view() : text.substr(0, kept + 1);
    const auto dropped = static_cast<script::parser::SpanInt>(text.size() - body.size());
    // A `[` in the body means that the closing bracket may belong to the value itself, as in
    // `a[b]`, so such text is left whole.
    if (dropped > 0 && body.find('[') == std::string_view::npos) {
      a.scalar = ScalarValue::from_unquoted(body);
      // The limits keep the end column from falling below 1 and the offset from falling below 0
      // when the span is shorter than the dropped text.
      a.value_span.end.column -= std::min(dropped, a.value_span.end.column - 1);
      a.value_span.end.offset -= std::min(dropped, a.value_span.end.offset);
    }
  }
  return a;
}

// One statement recorded under its key for the upper bound of the key's rule.
struct Occurrence {
  SpanRange key_span;
  bool block = false;
  std::string content;  // the scalar's text, or the digest of the block's encoding
};

// The limit and the statements held against it. Bound, source and severity are fixed by the first
// statement recorded for the key; later ones add an occurrence and leave them alone.
struct BoundedKey {
  std::uint32_t bound = 0;
  bool supplemental = true;
  EditorSeverity severity = EditorSeverity::Warning;
  // In document order, which the upper-bound report relies on to blame the later statements.
  std::vector<Occurrence> occurrences;
};

// The counts of one block's walk.
struct BlockTables {
  // The keys are views into the rule fields, so the rules must outlive the table. Counting by the
  // rule's key rather than the written one lets the required check look up a field directly.
  std::unordered_map<std::string_view, std::uint32_t> counts;  // by the rule field's key
  std::map<std::string, BoundedKey, std::less<>> bounded;      // by the statement's cleaned key, in key order
};

// The game shows a hidden event to no one and runs it without asking for a choice, so such an
// event needs no option (the runtime test events are written so); the rules ask for one in
// every event.
bool hidden_event_option(const RuleContext& binding, const interpret::SubtypeNames& active, std::string_view key) {
  // Narrowed to the event's own level, since an `option` key deeper down may belong to another
  // rule.
  const bool event_root =
      (binding.kind == RuleContext::Kind::Root || binding.kind == RuleContext::Kind::Subtype) && binding.root &&
      binding.root->name == "event";
  return event_root && key == "option" && active.contains("hidden");
}

// An alias match is not counted as forbidding, even if the field that refers to it has a maximum
// of zero.
bool forbids_key(const FieldMatch& m) {
  if (m.is_alias()) return false;
  const auto& card = m.field->attributes.cardinality;
  return card && card->max && *card->max == 0;
}

// Recurses through the blocks of a document and appends findings to the caller's vector. The
// definition in `context_`, the binder and the caller's key path change during the recursion;
// every block's walk restores the definition and the path before its siblings are read.
class Walker {
 public:
  Walker(const SchemaWalkContext& context, std::vector<EditorDiagnostic>& out)
      : context_(context), out_(out), binder_(context.query, context.index, context.path, context.definition, {}) {}

  void walk(const EnclosingBinding* enclosing, const CompiledAlias* enclosing_alias, Statements statements,
            std::vector<std::string>& key_path, std::optional<SpanRange> enclosing_range);

 private:
  const CwtQuery& query() const { return context_.query; }

  void assignment(const AstStatement& s, const RuleContext& binding, const interpret::SubtypeNames& active,
                  const interpret::ScopeContext& scopes, const EnclosingBinding* enclosing,
                  const CompiledAlias* enclosing_alias, std::vector<std::string>& key_path, BlockTables& tables);
  std::optional<FieldMatch> choose(const std::vector<FieldMatch>& all, const CheckedAssignment& a,
                                   const AstStatement& s, const interpret::SubtypeNames& active,
                                   const interpret::ScopeContext& scopes);
  std::size_t count_misfits(const FieldMatch& candidate, Statements children, const interpret::SubtypeNames& active,
                            std::size_t limit);
  void record_bounded(const FieldMatch& match, const std::vector<FieldMatch>& all, const CheckedAssignment& a,
                      const AstStatement& s, BlockTables& tables);
  void walk_block(const AstStatement& s, const CheckedAssignment& a, const FieldMatch* match,
                  const std::vector<FieldMatch>& all, const interpret::ScopeContext& scopes,
                  const EnclosingBinding* enclosing, std::vector<std::string>& key_path);
  void report_upper_bounds(const BlockTables& tables);
  void report_required(const RuleContext& binding, const interpret::SubtypeNames& active, Statements statements,
                       bool top, std::optional<SpanRange> enclosing_range, const BlockTables& tables);

  // A copy, so that `walk_block` can narrow the definition without changing the caller's context.
  SchemaWalkContext context_;
  std::vector<EditorDiagnostic>& out_;
  std::vector<std::uint8_t> encoding_;  // scratch for block digests
  // Follows the walk's key path, so that a block below a definition does not bind the path
  // from the top again; references into it do not outlive the next `follow`.
  interpret::KeyPathBinder binder_;
};

// Handles one block: settles its rules and scopes, walks its statements, then judges the counts. A
// null `enclosing` means that the binding is worked out from the key path; otherwise the parent
// has already chosen the rule and passes it down.
void Walker::walk(const EnclosingBinding* enclosing, const CompiledAlias* enclosing_alias, Statements statements,
                  std::vector<std::string>& key_path, std::optional<SpanRange> enclosing_range) {
  // Must come first, because a nested walk has moved the binder elsewhere and both the binding and
  // the subtypes are read from it.
  binder_.follow(context_.definition, key_path);
  const bool bound_above = enclosing && enclosing->binding.kind != RuleContext::Kind::NoContext;
  // Binding, scopes and subtypes are held by value: the nested walks below call `follow` again,
  // after which a reference into the binder would no longer hold.
  const RuleContext binding = bound_above ? enclosing->binding : binder_.binding(key_path.size());
  const interpret::ScopeContext scopes =
      enclosing ? enclosing->scopes : interpret::scopes_for_key_path(query(), context_.index, binder_);
  // Subtypes come from the key path even when the binding was handed down.
  const interpret::SubtypeNames active = binder_.subtypes(key_path.size());

  BlockTables tables;
  for (const auto& s : statements) {
    if (s.is_assignment()) {
      assignment(s, binding, active, scopes, enclosing, enclosing_alias, key_path, tables);
    } else if (s.is_item() && s.value().is_block()) {
      // A block without a key adds nothing to the key path, so it is walked under the same rules
      // and scopes as its parent. It gets its own tables, and so its own cardinality counts.
      const EnclosingBinding same{binding, scopes};
      walk(&same, enclosing_alias, s.value().items(), key_path, s.value().span());
    }
  }
  // Both reports need the finished counts, so they wait until the last statement has been read.
  report_upper_bounds(tables);
  report_required(binding, active, statements, !enclosing && key_path.empty(), enclosing_range, tables);
}

// Takes one statement through cleaning, matching, checks and counting, and then into its block. A
// missing rule does not stop the descent, so findings inside an unknown block can still be made.
void Walker::assignment(const AstStatement& s, const RuleContext& binding, const interpret::SubtypeNames& active,
                        const interpret::ScopeContext& scopes, const EnclosingBinding* enclosing,
                        const CompiledAlias* enclosing_alias, std::vector<std::string>& key_path,
                        BlockTables& tables) {
  const auto a = cleaned_assignment(s);
  std::vector<FieldMatch> all;
  if (binding.kind != RuleContext::Kind::NoContext)
    all = interpret::bind_field(query(), context_.index, binding, a.key, active);
  const auto match = choose(all, a, s, active, scopes);
  // A scalar whose key holds a `$` could become some other key, so it is neither checked nor
  // counted. A block with such a key goes on, because its children can still be checked.
  if (!a.value_is_block && has_dollar(a.key)) return;
  if (!match) {
    // A missing match says nothing where no rules are bound. The bare field list of an alias is
    // also left out here, and so is a key with a parameter in it.
    const bool reportable = binding.kind != RuleContext::Kind::NoContext &&
                            binding.kind != RuleContext::Kind::AliasFields && !has_dollar(a.key);
    if (reportable) {
      // With the excluded kinds gone, a binding that is not a field is read through its root.
      const auto origin = binding.kind == RuleContext::Kind::Field ? binding.field->origin : binding.root->origin;
      out_.push_back(finding(fmt::format("schema does not allow key `{}` in this context", a.key), "V001",
                             rule_source(origin == RuleOrigin::Supplemental), a.key_span, EditorSeverity::Warning));
    }
  } else {
    check_matched_assignment(query(), context_.index, *match, scopes, enclosing_alias, a, out_);
    // An alias counts under the field that let it in: two different words admitted by one alias
    // field raise the same count to 2.
    ++tables.counts[match->field->key];
    // Upper bounds are kept for plain fields that state a maximum; a field with a minimum alone
    // needs no more than the count above.
    if (!match->is_alias() && match->field->attributes.cardinality && match->field->attributes.cardinality->max)
      record_bounded(*match, all, a, s, tables);
  }
  // A block without a rule, such as a definition at the top of a file, binds itself by its path.
  if (a.value_is_block) walk_block(s, a, match ? &*match : nullptr, all, scopes, enclosing, key_path);
}

// Picks the rule the user most likely meant. With any candidate at all it returns one, even if it
// does not fit, so that the checks have a rule to report against.
std::optional<FieldMatch> Walker::choose(const std::vector<FieldMatch>& all, const CheckedAssignment& a,
                                         const AstStatement& s, const interpret::SubtypeNames& active,
                                         const interpret::ScopeContext& scopes) {
  if (all.empty()) return std::nullopt;
  std::vector<FieldMatch> shaped;
  for (const auto& m : all)
    if (match_rule(m).is_block() == a.value_is_block) shaped.push_back(m);
  // No candidate of the value's shape: the first one stands, so that the shape is reported.
  if (shaped.empty()) return all.front();
  if (shaped.size() > 1) {
    // Ranking puts the likeliest candidate first, and the steps below break ties by that order.
    // The partition is stable so that it does not disturb the ranking within its two groups.
    game::schema::query::rank_field_matches(query(), shaped, scopes);
    // A rule that allows the key no time at all (cardinality 0..0) only flags a form that another
    // rule of the same key may accept: it is tried last, so that it wins only where it fits better.
    std::stable_partition(shaped.begin(), shaped.end(), [](const FieldMatch& m) { return !forbids_key(m); });
  }
  if (!a.value_is_block) {
    // The first candidate in rank order that accepts the value wins. If none does, the top-ranked
    // one is returned and the value is reported against it.
    for (const auto& m : shaped)
      if (interpret::scalar_value_accepted(query(), context_.index, m, a.scalar)) return m;
    return shaped.front();
  }
  if (shaped.size() == 1) return shaped.front();
  // Only a strictly smaller count displaces the best so far, so counting stops once it can no
  // longer win, and a candidate that every child fits ends the search.
  const FieldMatch* best = nullptr;
  // Starts at the largest number so that the first candidate replaces it and `best` is set before
  // it is dereferenced.
  std::size_t best_score = std::numeric_limits<std::size_t>::max();
  for (const auto& m : shaped) {
    // If the first candidate has 3 misfits, the second stops counting at 3 and loses; on a tie the
    // higher-ranked one stays.
    const auto score = count_misfits(m, s.value().items(), active, best_score);
    if (score < best_score) {
      best = &m;
      best_score = score;
      if (best_score == 0) break;
    }
  }
  return *best;
}

// Children that a candidate's block would not take: keys without a rule, blocks where only
// scalars are allowed, scalars no scalar rule accepts; counting stops at `limit`. Scopes do not
// take part in this count, so the candidate's trial binding needs none.
std::size_t Walker::count_misfits(const FieldMatch& candidate, Statements children,
                                  const interpret::SubtypeNames& active, std::size_t limit) {
  // An alias lends the fields of its own block, a plain field lends itself; either way the
  // children are tried as if this candidate had been chosen.
  const auto trial = candidate.is_alias() ? RuleContext::of_fields(candidate.alias->fields)
                                          : RuleContext::of_field(*candidate.field);
  std::size_t misfits = 0;
  for (const auto& child : children) {
    // Returns the limit reached, not the full total: with a limit of 2 and five unfit children the
    // answer is 2, which is enough for the caller's comparison.
    if (misfits >= limit) break;
    // Comments and bare list items have no key to bind, so they speak neither for nor against a
    // candidate.
    if (!child.is_assignment()) continue;
    const auto matches = interpret::bind_field(query(), context_.index, trial, child.key(), active);
    if (matches.empty()) {
      ++misfits;
      continue;
    }
    const auto& value = child.value();
    // One matching rule is enough. For a child block the shape alone is compared; its contents are
    // not examined, which keeps the trial one level deep.
    const bool fits = std::any_of(matches.begin(), matches.end(), [&](const FieldMatch& m) {
      if (value.is_block()) return match_rule(m).is_block();
      return !match_rule(m).is_block() && interpret::scalar_value_accepted(query(), context_.index, m, value.scalar());
    });
    if (!fits) ++misfits;
  }
  return misfits;
}

// Files the statement under its written key, with the limit that its rule sets. The caller must
// have checked that the match is a plain field with a maximum, since both are dereferenced here.
void Walker::record_bounded(const FieldMatch& match, const std::vector<FieldMatch>& all, const CheckedAssignment& a,
                            const AstStatement& s, BlockTables& tables) {
  const auto& field = *match.field;
  std::uint32_t bound = *field.attributes.cardinality->max;
  bool supplemental = field.origin == RuleOrigin::Supplemental;
  // The pack may state one rule several times, and the most generous maximum counts: limits of 1
  // and 3 on the same rule give 3. A candidate with the same key but another rule is passed over.
  for (const auto& c : all) {
    if (c.is_alias() || c.field->key != field.key) continue;
    // Scalar rules are the same when their texts agree; block rules need the fuller comparison.
    const bool same = field.value.is_block() ? CompiledRuleField::states_same_rule(*c.field, field)
                                             : c.field->value.text == field.value.text;
    if (!same) continue;
    if (const auto& card = c.field->attributes.cardinality; card && card->max) bound = std::max(bound, *card->max);
    // The finding is labelled supplemental only if every statement of the rule is; one from the
    // main rules is enough to change the label.
    supplemental = supplemental && c.field->origin == RuleOrigin::Supplemental;
  }
  auto [it, fresh] = tables.bounded.try_emplace(std::string(a.key));
  if (fresh) {
    it->second.bound = bound;
    it->second.supplemental = supplemental;
    it->second.severity = severity_of(field.attributes, EditorSeverity::Warning);
  }
  Occurrence occurrence{a.key_span, a.value_is_block, {}};
  if (a.value_is_block) {
    // The buffer is shared by all digests of the walk, so leftovers from the last block must go
    // before encoding.
    encoding_.clear();
    merge::encode_value(s.value(), encoding_);
    // A digest stands in for the block, so that repeats are found by comparing short strings
    // instead of whole trees.
    occurrence.content = merge::blake3_hex(encoding_);
  } else {
    occurrence.content = a.scalar.as_text();
  }
  it->second.occurrences.push_back(std::move(occurrence));
}

// Descends into a block. It decides whether the children get the rule chosen here or bind
// themselves by path, and works out their scopes in the first case.
void Walker::walk_block(const AstStatement& s, const CheckedAssignment& a, const FieldMatch* match,
                        const std::vector<FieldMatch>& all, const interpret::ScopeContext& scopes,
                        const EnclosingBinding* enclosing, std::vector<std::string>& key_path) {
  const bool top = key_path.empty() && !enclosing;
  // Kept so that the next sibling starts again from the caller's definition.
  const auto saved_definition = context_.definition;
  if (top) {
    // Where a file as a whole is one instance of its type, the definition stays as it is.
    // Otherwise each top-level block is a definition of its own, and the context is narrowed to
    // that one statement, so that its siblings play no part in the binding or the subtypes.
    const auto* root = query().bind_root(context_.path);
    if (!(root && root->type_per_file)) context_.definition = Statements(&s, 1);
  }
  key_path.emplace_back(a.key);

  // Counted over all candidates, not just the chosen one, to see whether the choice among block
  // rules was a real one.
  const auto block_candidates =
      std::count_if(all.begin(), all.end(), [](const FieldMatch& m) { return match_rule(m).is_block(); });
  const CompiledAlias* child_alias = match && match->is_alias() ? match->alias : nullptr;
  // The chosen rule is passed down if several block rules were possible, so that the children are
  // held against the one picked here, or if the parent was itself passed down. Once that starts,
  // matched block rules below continue it.
  if (match && (enclosing || block_candidates > 1) && match_rule(*match).is_block()) {
    // Scopes are settled in steps and a later one wins: first the effect of the key itself, then
    // scopes stated by the new binding, then the alias's own options.
    EnclosingBinding child{match->is_alias() ? RuleContext::of_fields(match->alias->fields)
                                             : RuleContext::of_field(*match->field),
                           interpret::apply_scope_key(query(), a.key, scopes)};
    if (auto pushed = interpret::binding_scopes(query(), child.binding); !pushed.empty())
      child.scopes = std::move(pushed);
    if (match->is_alias()) {
      const auto& options = match->alias->attributes;
      const auto replaced = options.replace_scope.find("this");
      // `push_scope` takes precedence; a replacement for `this` is read only when there is none.
      if (options.push_scope)
        child.scopes = {interpret::normalize_scope_name(query(), *options.push_scope)};
      else if (replaced != options.replace_scope.end())
        child.scopes = {interpret::normalize_scope_name(query(), replaced->second)};
    }
    walk(&child, child_alias, s.value().items(), key_path, s.value().span());
  } else {
    // With no usable rule to hand down, the next walk binds the longer key path from the
    // definition. The alias still goes along, since a `value` key inside may depend on it.
    walk(nullptr, child_alias, s.value().items(), key_path, s.value().span());
  }

  // Path and definition are put back together; a leftover key would bind the following siblings
  // one level too deep.
  key_path.pop_back();
  context_.definition = saved_definition;
}

// Counts different contents, not statements. With a bound of 1, the scalars A, B, A give one
// finding, on B, since the second A adds nothing new. Two identical blocks give a milder note on
// the second.
void Walker::report_upper_bounds(const BlockTables& tables) {
  for (const auto& [key, bounded] : tables.bounded) {
    // The flag keeps a scalar whose text happens to equal a block's digest apart from that block.
    // The views point into `tables`, which outlives the set.
    std::set<std::pair<bool, std::string_view>> seen;
    for (std::size_t i = 0; i < bounded.occurrences.size(); ++i) {
      const auto& o = bounded.occurrences[i];
      if (seen.emplace(o.block, o.content).second) {
        if (seen.size() > bounded.bound)
          out_.push_back(finding(fmt::format("key `{}` exceeds schema cardinality upper bound of {}", key, bounded.bound),
                                 "V002", rule_source(bounded.supplemental), o.key_span, bounded.severity));
      } else if (o.block && i >= bounded.bound) {
        // Reached by a repeated block whose position among all statements of the key is past the
        // bound. It is information and not the rule's severity, because the effect depends on how
        // the game reads the copies.
        out_.push_back(finding(fmt::format("key `{}` repeats an identical block beyond the schema cardinality upper "
                                           "bound of {}; if the game reads every copy, this block takes effect again",
                                           key, bounded.bound),
                               "V002", "kelm-cwtools", o.key_span, EditorSeverity::Information));
      }
    }
  }
}

// Reports the keys that the bound rules demand and the block lacks. A binding to an alias's bare
// fields is left out, as it is for unknown keys.
void Walker::report_required(const RuleContext& binding, const interpret::SubtypeNames& active,
                             Statements statements, bool top, std::optional<SpanRange> enclosing_range,
                             const BlockTables& tables) {
  if (binding.kind == RuleContext::Kind::NoContext || binding.kind == RuleContext::Kind::AliasFields) return;
  // A file that is empty or holds nothing but comments defines nothing, so nothing is demanded of
  // it; `all_of` is true for an empty list.
  if (top && std::all_of(statements.begin(), statements.end(), [](const AstStatement& s) { return s.is_comment(); }))
    return;
  std::map<std::string_view, std::pair<const CompiledRuleField*, std::uint32_t>> required;  // first field per key
  for (const auto* field : interpret::binding_fields(binding)) {
    // Fields of subtypes that are not in force ask for nothing, and a key that stands for a type
    // is no literal word that could be named as missing.
    if (!interpret::candidate_conditions_met(active, *field) || interpret::is_typed_rule_text(field->key)) continue;
    std::uint32_t minimum = 0;
    // A stated cardinality settles the matter even when its minimum is 0; the `required` option is
    // looked at only without one, and then means at least 1.
    if (const auto& card = field->attributes.cardinality)
      minimum = card->min;
    else if (std::any_of(field->attributes.options.begin(), field->attributes.options.end(),
                         [](const auto& o) { return o.first == "required"; }))
      minimum = 1;
    // `try_emplace` keeps the first field of a key, so its minimum, origin and severity are the
    // ones reported.
    if (minimum > 0 && !hidden_event_option(binding, active, field->key)) required.try_emplace(field->key, field, minimum);
  }
  // A missing key has no place of its own, so the finding marks the whole enclosing block, or the
  // first statement where no block range was given.
  SpanRange range{};
  if (enclosing_range)
    range = *enclosing_range;
  else if (!statements.empty())
    range = statements.front().span();
  const bool zeros = !enclosing_range && statements.empty();
  for (const auto& [key, entry] : required) {
    const auto [field, minimum] = entry;
    // A key absent from the counts stands at 0. With a minimum of 2 and one occurrence the finding
    // is made; with two it is not.
    const auto it = tables.counts.find(key);
    if ((it == tables.counts.end() ? 0 : it->second) >= minimum) continue;
    auto f = finding(fmt::format("schema requires key `{}` at least {} time(s) in this context", key, minimum), "V004",
                     rule_source(field->origin == RuleOrigin::Supplemental), range,
                     severity_of(field->attributes, EditorSeverity::Error));
    // With neither a block nor a statement to point at, the range is reset after `finding` has
    // converted the placeholder span.
    if (zeros) f.range = {};
    out_.push_back(std::move(f));
  }
}

}  // namespace

// Entry for a caller that starts at any depth. The key path is used as working space and has its
// old content again on return; findings are appended unsorted.
void walk_schema_diagnostics(const SchemaWalkContext& context, const EnclosingBinding* enclosing,
                             const CompiledAlias* enclosing_alias, Statements statements,
                             std::vector<std::string>& key_path, std::optional<SpanRange> enclosing_range,
                             std::vector<EditorDiagnostic>& out) {
  Walker(context, out).walk(enclosing, enclosing_alias, statements, key_path, enclosing_range);
}

// Walks a whole document from its top level. The full statement list serves as the definition at
// first, and the walk narrows it as it enters the top-level blocks.
std::vector<EditorDiagnostic> schema_diagnostics_for_statements(const CwtQuery& query,
                                                                model::game_path::GamePath path,
                                                                Statements statements,
                                                                const TypeInstanceIndex* index) {
  std::vector<EditorDiagnostic> out;
  std::vector<std::string> key_path;
  walk_schema_diagnostics(SchemaWalkContext{query, path, statements, index}, nullptr, nullptr, statements, key_path,
                          std::nullopt, out);
  const auto components = path.components();
  // More than two components means that there is a name below `common/country_tags`; those files
  // get a further check on each top-level statement.
  if (components.size() > 2 && components[0] == "common" && components[1] == "country_tags")
    for (const auto& s : statements)
      if (auto tag = interpret::runtime_tag_diagnostic(s)) out.push_back(std::move(*tag));
  // Nested blocks report before the block around them, and the tag findings come after the whole
  // walk, so the order is settled once at the end.
  sort_and_deduplicate(out);
  return out;
}

std::vector<EditorDiagnostic> schema_diagnostics(const CwtQuery& query, model::game_path::GamePath path,
                                                 std::string_view text, const TypeInstanceIndex* index) {
  // The same recovery as the indexed file, so an open document reads a broken file alike.
  const auto [parsed, parse_diagnostics] = script::parse_cache::parse_clausewitz_for_path(path.as_str(), text);
  // The parse must live until the walk ends, since the statements are passed as a view. Its own
  // diagnostics are not added to the result.
  return schema_diagnostics_for_statements(query, path, parsed.statements, index);
}

// Runs the full set of checks with the built-in rule pack and no workspace index, then counts the
// findings about a block where a scalar belongs, or the reverse.
std::size_t count_v006_diagnostics(model::game_path::GamePath path, Statements statements) {
  const auto findings = schema_diagnostics_for_statements(cwt::cwt_query(), path, statements, nullptr);
  return static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.end(), [](const EditorDiagnostic& f) { return f.code == "V006"; }));
}

}  // namespace kelm::game::eu4::editor::schema
