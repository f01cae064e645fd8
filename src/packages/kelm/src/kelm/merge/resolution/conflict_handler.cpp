/*
 * Settles merge conflicts in two ways: from rules and mod metadata, or by putting questions to a
 * handler one after another. LookupHandler finds the rule for a conflict's paths, and
 * RuleConflictHandler passes a plain defer on to the priority boost and then to the mod
 * dependencies, in that order. resolve_with_handler groups the views into questions and runs them
 * through QuestionPass, which writes an answer to the project file before it adds it to the
 * result. An abort or a failed write ends the pass, but what was settled before it stays in the
 * result.
 */
#include "kelm/merge/resolution/conflict_handler.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "kelm/game/eu4/cwt/conflict_schema.h"
#include "kelm/logging/log.h"
#include "kelm/merge/resolution/persisted_resolution.h"
#include "kelm/merge/resolution/questions.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/util/ascii.h"
#include "kelm/util/assert.h"

namespace kelm::merge::resolution::conflict_handler {
namespace {

using conflict_view::Defer;
using conflict_view::KeepExisting;
using conflict_view::PreferCandidate;
using conflict_view::RuleDecision;
using Candidates = std::vector<std::pair<std::string, std::uint64_t>>;

// A defer without a rule decision attached. RuleConflictHandler treats a plain defer as "no answer
// yet" and goes on to its own checks, so use this where a later step may still decide.
ConflictResolution plain_defer() { return Defer{}; }

RuleDecision rule_decision(const std::string& file, std::string action, std::optional<std::string> mod,
                           std::string reason) {
  return RuleDecision{.path = file, .action = std::move(action), .source = std::move(mod), .rationale = std::move(reason)};
}

std::string joined_mod_ids(const Candidates& candidates) {
  std::string out;
  for (const auto& [mod_id, precedence] : candidates) {
    if (!out.empty()) out += ", ";
    out += mod_id;
  }
  return out;
}

// Highest precedence, then the greatest mod id in byte order, then the later candidate.
std::size_t best_candidate(const Candidates& candidates) {
  // An empty list also gives 0, so callers must rule that out before they use the index; both do.
  std::size_t best = 0;
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const auto& [mod, precedence] = candidates[i];
    const auto& [best_mod, best_precedence] = candidates[best];
    // With (a, 3), (c, 5), (b, 5) index 1 wins on precedence, and index 2 ties but loses because
    // "b" sorts before "c". The >= lets a later candidate of the same mod replace an earlier one.
    if (precedence != best_precedence ? precedence > best_precedence : mod >= best_mod) best = i;
  }
  return best;
}

std::string_view shape_text(game::eu4::cwt::RuleValueShape shape) {
  switch (shape) {
    case game::eu4::cwt::RuleValueShape::BlockValue: return "block";
    case game::eu4::cwt::RuleValueShape::LeafValue: return "leaf";
    case game::eu4::cwt::RuleValueShape::Undetermined: break;
  }
  return "undetermined";
}

// Logs the schema's suggestion for a conflict no rule covers.
void suggest_from_schema(const std::string& file, const ConflictMetadataView& view) {
  // A conflict with an empty address path is looked up by its key alone. This function only logs,
  // so returning early when the path does not parse or the schema has no hint changes no
  // resolution.
  std::vector<std::string> keys = view.address_path;
  if (keys.empty()) keys.push_back(view.address_key);
  const auto path = model::game_path::GamePath::parse(file);
  if (!path) return;
  const auto hint = game::eu4::cwt::conflict_schema_hint(*path, keys);
  if (!hint) return;
  std::string ast_path;
  for (const std::string& key : keys) ast_path += (ast_path.empty() ? "" : "/") + key;
  logging::log_fields(logging::Level::Info, "kelm_merge_cwt_suggest",
                      {logging::field("file", file), logging::field("ast_path", ast_path),
                       logging::field("suggested_identity_source", hint->name_field.value_or("")),
                       logging::field("suggested_block_policy", shape_text(hint->value_shape)),
                       logging::field("schema_provenance", hint->label)},
                      "cwt merge suggestion");
}

ConflictResolution last_writer(const std::string& file, const Candidates& candidates) {
  // best_candidate would return index 0 for an empty list, and the lines below would then read
  // past its end.
  if (candidates.empty()) return plain_defer();
  const std::size_t best = best_candidate(candidates);
  const std::string& mod = candidates[best].first;
  return PreferCandidate{
      best, rule_decision(file, "last_writer", mod,
                          fmt::format("last_writer picked `{}` from contributors [{}] (highest precedence wins, mod_id "
                                      "ties broken lexicographically)",
                                      mod, joined_mod_ids(candidates)))};
}

// Whether `to` is reachable from `from`'s dependency list.
bool depends_on(const RuleScope& scope, const std::string& from, const std::string& to) {
  // Depth-first walk with an explicit stack. It also passes through mods that are not candidates
  // of the conflict, so a -> x -> b counts even when x contributes nothing.
  std::vector<std::string> stack{from};
  std::unordered_set<std::string> seen{from};
  while (!stack.empty()) {
    // Moved out before the pop, since pop_back destroys the element.
    const std::string mod = std::move(stack.back());
    stack.pop_back();
    const auto found = scope.dependencies.find(mod);
    if (found == scope.dependencies.end()) continue;
    for (const std::string& dep : found->second) {
      if (dep == to) return true;
      // Pushing a mod only the first time it is seen is what ends the walk when the dependencies
      // form a cycle.
      if (seen.insert(dep).second) stack.push_back(dep);
    }
  }
  return false;
}

// Looks at the declared list only, without following it further. dep_implied uses it to word its
// reason, not to choose the winner.
bool lists_directly(const RuleScope& scope, const std::string& mod, const std::string& dep) {
  const auto found = scope.dependencies.find(mod);
  return found != scope.dependencies.end() && std::ranges::find(found->second, dep) != found->second.end();
}

}  // namespace

// A handler that is asked through metadata must override this. In LookupHandler's override an
// empty result means that the metadata is not enough and the full view is needed.
std::optional<ConflictResolution> ConflictHandler::on_conflict_metadata(const ConflictMetadataView&) {
  KELM_ASSERT(false, "metadata-capable conflict handler must implement on_conflict_metadata");
  return std::nullopt;
}

// These three do nothing by default, so a handler that shows no progress need not override them.
// QuestionPass calls the first two before each question.
void ConflictHandler::set_position(std::size_t, std::size_t) {}
void ConflictHandler::set_deferred_count(std::size_t) {}
void ConflictHandler::set_questions_ahead(std::size_t, bool) {}

std::vector<std::string_view> conflict_paths(std::string_view unit_file, const DefinitionSourceFiles* definition_files,
                                             const std::vector<std::string>& address_path, std::string_view address_key) {
  // The unit's own file comes first and is not repeated if the definition lists it too. The views
  // returned point into the caller's file name and into definition_files, so both must outlive the
  // result.
  std::vector<std::string_view> paths{unit_file};
  if (definition_files == nullptr) return paths;
  // Files are recorded per outermost definition: path {a, b} with key c looks up "a", while an
  // empty path with key c looks up "c".
  const std::string_view definition = address_path.empty() ? address_key : std::string_view(address_path.front());
  if (const auto found = definition_files->find(definition); found != definition_files->end())
    for (const std::string& path : found->second)
      if (path != unit_file) paths.push_back(path);
  return paths;
}

std::optional<project::ResolutionDecision> LookupHandler::rule_for(const ConflictMetadataView& view) const {
  const auto paths = conflict_paths(file_, definition_files_, view.address_path, view.address_key);
  return resolutions_->lookup_paths(paths, view.conflict_id, conflict_view::address_text(view));
}

ConflictResolution LookupHandler::on_conflict(const ConflictView& view) {
  const ConflictMetadataView metadata = ConflictMetadataView::from(view);
  const auto rule = rule_for(metadata);
  if (!rule) return without_rule(metadata);
  // Rules other than named handlers need no more than the metadata, so both entry points share
  // apply_rule for them. Named handlers are answered only here.
  if (rule->kind != project::ResolutionDecision::Kind::Handler) return apply_rule(*rule, metadata);
  // Lowercasing makes the match ignore ASCII case, so a rule that says `Last_Writer` still finds
  // last_writer.
  const std::string name = util::ascii_lowercase(rule->text);
  // Unlike plain_defer(), this defer carries the rule decision, which records that a rule asked
  // for it.
  if (name == "defer") return Defer{rule_decision(view.file, "defer", std::nullopt, "matched DSL handler=defer rule")};
  if (name == "keep_existing") return KeepExisting{};
  if (name == "last_writer") return last_writer(view.file, metadata.candidates);
  // An unknown name is reported but does not stop the merge. The plain defer returned below leaves
  // the conflict to whatever the caller tries next.
  errors_(fmt::format("[kelm] unknown merge handler `{}`; deferring conflict at {}::{}", terminal_text::terminal_safe(name),
                      terminal_text::terminal_safe(view.file), terminal_text::terminal_safe(view.address_key)));
  return plain_defer();
}

std::optional<ConflictResolution> LookupHandler::on_conflict_metadata(const ConflictMetadataView& view) {
  const auto rule = rule_for(view);
  if (!rule) return without_rule(view);
  // No answer here means that the conflict has to come back through on_conflict, where the handler
  // name is interpreted. It also keeps Handler rules away from the assertion in apply_rule.
  if (rule->kind == project::ResolutionDecision::Kind::Handler) return std::nullopt;
  return apply_rule(*rule, view);
}

ConflictResolution LookupHandler::apply_rule(const project::ResolutionDecision& rule,
                                             const ConflictMetadataView& view) const {
  using Kind = project::ResolutionDecision::Kind;
  switch (rule.kind) {
    case Kind::PreferMod: {
      // The owner must be unique. For candidates a, b, a and a rule preferring a, index 0 is taken
      // first and index 2 then turns the answer into a defer. A mod that is not among the
      // candidates defers as well.
      std::optional<std::size_t> owner;
      for (std::size_t i = 0; i < view.candidates.size(); ++i) {
        if (view.candidates[i].first != rule.text) continue;
        if (owner) return plain_defer();  // two candidates of the mod: the rule cannot choose
        owner = i;
      }
      return owner ? ConflictResolution(PreferCandidate{*owner, std::nullopt}) : plain_defer();
    }
    case Kind::PreferCandidate:
      // The rule's index counts from 0 and may not fit the candidates at hand: with two
      // candidates, 1 is accepted and 2 defers. The comparison comes before the cast, so no value
      // is narrowed unless it is in range.
      if (rule.candidate < view.candidates.size()) return PreferCandidate{static_cast<std::size_t>(rule.candidate), std::nullopt};
      return plain_defer();
    case Kind::UseFile: return conflict_view::UseFile{rule.text};
    case Kind::UseLiveFile: return conflict_view::UseLiveFile{rule.text};
    case Kind::KeepExisting: return KeepExisting{};
    case Kind::Handler: break;
  }
  // Both callers handle the Handler kind before they get here, so reaching this line means that a
  // new caller or a new kind was added without a case of its own.
  KELM_ASSERT(false, "internal error: entered unreachable code: named handlers require a full conflict view");
  return plain_defer();
}

ConflictResolution LookupHandler::without_rule(const ConflictMetadataView& view) const {
  // The suggestion goes to the log only; the answer is a plain defer whether or not the schema had
  // a hint.
  suggest_from_schema(file_, view);
  return plain_defer();
}

RuleScope build_rule_scope(std::string file, const planning::dag::ModDag& graph,
                           std::span<const project::AppliedDepOverride> overrides) {
  RuleScope scope{.file = std::move(file), .dependencies = {}};
  for (const auto& [mod, deps] : graph.dependencies) {
    // Creates the entry even if all its dependencies are dropped below, so each mod of the graph
    // has a list in the scope.
    std::vector<std::string>& kept = scope.dependencies[mod];
    for (const std::string& dep : deps) {
      // An override removes one direct edge, matched on both ids. With a -> b, a -> c and c -> b,
      // overriding (a, b) still leaves b reachable from a through c, and depends_on will find it.
      const bool dropped = std::ranges::any_of(
          overrides, [&](const project::AppliedDepOverride& o) { return o.mod_id == mod && o.dep_id == dep; });
      if (!dropped) kept.push_back(dep);
    }
  }
  return scope;
}

ConflictResolution RuleConflictHandler::on_conflict(const ConflictView& view) {
  return after_rules(lookup_.on_conflict(view), ConflictMetadataView::from(view));
}

std::optional<ConflictResolution> RuleConflictHandler::on_conflict_metadata(const ConflictMetadataView& view) {
  auto answer = lookup_.on_conflict_metadata(view);
  // An empty answer means that a named handler matched. Running the fallbacks here would let them
  // decide ahead of that rule, so the request for the full view is passed on.
  if (!answer) return std::nullopt;
  return after_rules(std::move(*answer), view);
}

ConflictResolution RuleConflictHandler::after_rules(ConflictResolution answer, const ConflictMetadataView& view) const {
  // Any answer other than a plain defer is final. The order matters: an explicit rule beats a
  // priority boost, and a boost beats what the dependencies imply.
  if (!conflict_view::is_plain_defer(answer)) return answer;
  answer = priority_boost(view);
  if (!conflict_view::is_plain_defer(answer)) return answer;
  return dep_implied(view);
}

ConflictResolution RuleConflictHandler::priority_boost(const ConflictMetadataView& view) const {
  if (view.candidates.empty()) return plain_defer();
  // The boost is not added here: the candidates' precedences are compared as they were given, and
  // boosts_ only tells whether the leading mod had one.
  const std::size_t best = best_candidate(view.candidates);
  const auto& [mod, precedence] = view.candidates[best];
  const auto boost = boosts_->find(mod);
  // A zero boost counts as none, since it cannot be what put the mod in front.
  if (boost == boosts_->end() || boost->second == 0) return plain_defer();
  // The boosted candidate must lead alone. With a at 5 and a boosted b at 7, b wins; if another
  // candidate also stands at 7, the tie is left open, even when both belong to the same mod.
  for (std::size_t i = 0; i < view.candidates.size(); ++i)
    if (i != best && view.candidates[i].second == precedence) return plain_defer();
  return PreferCandidate{
      best, rule_decision(view.file, "priority_boost", mod,
                          fmt::format("priority_boost made `{}` the unique highest-precedence contributor ({}) among [{}]",
                                      mod, precedence, joined_mod_ids(view.candidates)))};
}

ConflictResolution RuleConflictHandler::dep_implied(const ConflictMetadataView& view) const {
  // Distinct mods in the order they first appear. That order decides which dependency the reason
  // names and which pair a cycle message reports.
  std::vector<std::string> mods;
  for (const auto& [mod, precedence] : view.candidates)
    if (std::ranges::find(mods, mod) == mods.end()) mods.push_back(mod);
  if (mods.size() < 2) return plain_defer();
  for (std::size_t i = 0; i < mods.size(); ++i) {
    for (std::size_t j = i + 1; j < mods.size(); ++j) {
      // Two mods that reach each other give no usable order, so one such pair drops the whole
      // check, even if the other mods are ordered. It also means that at most one mod can pass the
      // test below, since two winners would depend on each other.
      if (depends_on(scope_, mods[i], mods[j]) && depends_on(scope_, mods[j], mods[i])) {
        lookup_.errors()(fmt::format("[kelm] dep_implied skipped for {}: dependency cycle between {} and {}",
                                     terminal_text::terminal_safe(scope_.file), terminal_text::terminal_safe(mods[i]),
                                     terminal_text::terminal_safe(mods[j])));
        return plain_defer();
      }
    }
  }
  std::vector<std::string> winners;
  for (const std::string& mod : mods) {
    // The winner must reach every other mod, directly or not. With a -> b -> c, a wins over b and
    // c. With a -> b and c -> b, neither a nor c reaches the other, so there is no winner and the
    // conflict defers.
    const bool above_all = std::ranges::all_of(
        mods, [&](const std::string& other) { return other == mod || depends_on(scope_, mod, other); });
    if (above_all) winners.push_back(mod);
  }
  if (winners.size() != 1) return plain_defer();
  const std::string& winner = winners.front();
  std::optional<std::size_t> owned;
  for (std::size_t i = 0; i < view.candidates.size(); ++i) {
    if (view.candidates[i].first != winner) continue;
    // The dependencies pick a mod, not a candidate, so a winner with two candidates leaves the
    // choice open.
    if (owned) return plain_defer();
    owned = i;
  }
  if (!owned) return plain_defer();
  // Prefers a declared dependency as the reason, as it can be checked in the mod's own list. If a
  // reaches b only through x, and x is not a candidate, the transitive wording below is used.
  std::string reason;
  for (const std::string& other : mods) {
    if (other != winner && lists_directly(scope_, winner, other)) {
      reason = fmt::format("mod {} declares dep on {}", winner, other);
      break;
    }
  }
  if (reason.empty()) {
    // Finds an entry every time, because mods holds at least two distinct ids at this point; that
    // is why the result is dereferenced without a check.
    const auto other = std::ranges::find_if(mods, [&](const std::string& m) { return m != winner; });
    reason = fmt::format("mod {} transitively depends on {}", winner, *other);
  }
  return PreferCandidate{*owned, rule_decision(view.file, "dep_implied", winner, std::move(reason))};
}

namespace {

HandlerDecision decision_for(const ConflictView& view, const ConflictResolution& answer) {
  using Kind = HandlerDecision::Kind;
  // Starts as deferred, and the branches below only replace that for answers they recognise. A
  // candidate index outside this view's list, an abort and "merge inside" all stay deferred.
  HandlerDecision decision{.conflict_id = view.conflict_id, .kind = Kind::Deferred, .index = 0, .path = {}};
  if (const auto* prefer = std::get_if<PreferCandidate>(&answer); prefer && prefer->index < view.candidates.size()) {
    decision.kind = Kind::PreferCandidate;
    decision.index = prefer->index;
  } else if (const auto* live = std::get_if<conflict_view::UseLiveFile>(&answer)) {
    decision.kind = Kind::UseLiveFile;
    decision.path = live->path;
  } else if (const auto* frozen = std::get_if<conflict_view::UseFile>(&answer)) {
    decision.kind = Kind::UseFile;
    decision.path = frozen->path;
  } else if (std::holds_alternative<KeepExisting>(answer)) {
    decision.kind = Kind::KeepExisting;
  }
  return decision;
}

}  // namespace

std::string answer_comment(const ConflictView& view, const ConflictResolution& answer) {
  // Path {a, b} with key c gives "a / b / c". The key "$file" is left out, so a conflict with that
  // key and an empty path reads "the whole file".
  std::string place = fmt::format("{}", fmt::join(view.address_path, " / "));
  if (!view.address_key.empty() && view.address_key != "$file") place += (place.empty() ? "" : " / ") + view.address_key;
  if (place.empty()) place = "the whole file";
  std::string choice = "deferred";
  if (const auto* prefer = std::get_if<PreferCandidate>(&answer); prefer && prefer->index < view.candidates.size()) {
    const auto& candidate = view.candidates[prefer->index];
    const std::string& name = candidate.label.empty() ? candidate.mod_id : candidate.label;
    // Prefers the label and adds the mod id when the two differ, as in "Label (mod_id)". With
    // neither, the candidate is numbered from 1, so index 0 reads "candidate 1".
    choice = name.empty()                 ? fmt::format("candidate {}", prefer->index + 1)
             : name == candidate.mod_id ? name
                                        : fmt::format("{} ({})", name, candidate.mod_id);
    if (view.whole_definition) choice += "'s whole definition";
  } else if (const auto* live = std::get_if<conflict_view::UseLiveFile>(&answer)) {
    choice = fmt::format("the file {}", live->path);
  } else if (const auto* frozen = std::get_if<conflict_view::UseFile>(&answer)) {
    choice = fmt::format("the file {}", frozen->path);
  } else if (std::holds_alternative<KeepExisting>(answer)) {
    choice = "keep the file already in the output";
  }
  return fmt::format("{}: {} -> {}", questions::question_files(view), place, choice);
}

namespace {

// One pass's questions, asked in turn.
class QuestionPass {
 public:
  // Apart from the result and the counters, the pass only refers to what it is given, so all the
  // arguments must outlive it.
  QuestionPass(std::string_view file, std::span<const ConflictView> views, ConflictHandler& handler,
               const std::filesystem::path& project_file, const terminal_text::LineSink& errors, const PersistFn& persist,
               const PersistChoiceFn& persist_choice)
      : file_(file), views_(views), handler_(handler), project_file_(project_file), errors_(errors), persist_(persist),
        persist_choice_(persist_choice) {}

  // Asks `shown` and settles the views `settles` with the answer. False ends the pass.
  bool ask(const ConflictView& shown, std::span<const std::size_t> settles) {
    const ConflictResolution answer = ask_handler(shown);
    // Checked before settling, so an aborted question leaves no decision and writes nothing.
    if (result_.aborted) return false;
    return settle(shown, settles, answer);
  }

  // Asks about the whole definition of the views `inside`; "merge inside" asks each of them.
  bool ask_whole(const ConflictView& whole, std::span<const std::size_t> inside) {
    const ConflictResolution answer = ask_handler(whole);
    if (result_.aborted) return false;
    // The places inside are now asked one by one. The whole question was already counted in the
    // total as one, hence the 1 passed on.
    if (std::holds_alternative<conflict_view::MergeInside>(answer)) {
      result_.merged_inside.push_back(whole.definition);
      return ask_each(inside, 1);
    }
    const auto* prefer = std::get_if<PreferCandidate>(&answer);
    // Only a valid candidate can become a choice for the definition. A file, "keep" or a defer is
    // settled view by view instead.
    if (prefer == nullptr || prefer->index >= whole.candidates.size()) return settle(whole, inside, answer);
    DefinitionChoice choice{whole.definition, whole.candidates[prefer->index].mod_id};
    // Written first and recorded after, so the result never holds a choice that the project file
    // lacks. The choice covers all the views inside, and no separate decisions are added for them.
    if (auto persisted = persist_choice_(project_file_, file_, choice, answer_comment(whole, answer)); !persisted)
      return failed(persisted.error());
    result_.choices.push_back(std::move(choice));
    return true;
  }

  // Asks about each place of the views `inside`, the outermost first; `counted` of them were
  // counted as questions already.
  bool ask_each(std::span<const std::size_t> inside, std::size_t counted) {
    std::vector<ConflictView> own;
    for (const std::size_t i : inside) own.push_back(views_[i]);
    // The groups index into `own`, not into views_, and must be mapped back through `inside`. For
    // inside {4, 7, 9}, a group {0, 2} settles views 4 and 9.
    const std::vector<questions::Question> inner = questions::group_inside(own);
    // Three inner questions with one already counted add 2 to the total. The min keeps the
    // unsigned subtraction from wrapping when there are fewer inner questions than counted ones.
    total_ += inner.size() - std::min(counted, inner.size());
    for (const questions::Question& q : inner) {
      std::vector<std::size_t> settles;
      for (const std::size_t i : q.views) settles.push_back(inside[i]);
      // The first view of the group is the one shown, and its answer is applied to the whole
      // group.
      if (!ask(views_[settles.front()], settles)) return false;
    }
    return true;
  }

  void set_total(std::size_t total) { total_ = total; }
  // Moves the result out, so it is meant to be called once, after the last question.
  HandlerPassResult take() { return std::move(result_); }

 private:
  ConflictResolution ask_handler(const ConflictView& shown) {
    // Raised before the call, so the first question is number 1.
    ++asked_;
    // The total is never shown below the position. After one whole question is merged into three
    // places, total_ is 3 while asked_ reaches 4, and the last place is announced as 4 of 4.
    handler_.set_position(asked_, std::max(total_, asked_));
    handler_.set_deferred_count(result_.deferred_questions);
    ConflictResolution answer = handler_.on_conflict(shown);
    // Only the flag is set here; ask and ask_whole must test it before they use the answer.
    if (std::holds_alternative<conflict_view::Abort>(answer)) result_.aborted = true;
    // "Merge inside" means nothing for a single place, nor for a definition contested at its own
    // place: it stays open.
    if (std::holds_alternative<conflict_view::MergeInside>(answer) && !conflict_view::offers_merge_inside(shown))
      answer = Defer{};
    return answer;
  }

  bool settle(const ConflictView& shown, std::span<const std::size_t> settles, const ConflictResolution& answer) {
    // Views whose decision is not deferred. Only these are written to the project file, while
    // `decisions` has an entry for each view.
    std::vector<std::size_t> kept;
    std::vector<HandlerDecision> decisions;
    for (const std::size_t i : settles) {
      // A whole-definition answer other than a choice (a file, keep) stands for each place.
      decisions.push_back(decision_for(views_[i], shown.whole_definition && std::holds_alternative<PreferCandidate>(answer)
                                                      ? ConflictResolution(Defer{})
                                                      : answer));
      if (decisions.back().kind != HandlerDecision::Kind::Deferred) kept.push_back(i);
    }
    // An answer that cannot be kept settles nothing.
    if (!kept.empty()) {
      // Done before the decisions join the result; on failure the pass ends and they are dropped.
      if (auto persisted = persist_answer(shown, kept, answer); !persisted) return failed(persisted.error());
    }
    std::ranges::move(decisions, std::back_inserter(result_.decisions));
    // Tests the last decision just added, so a question raises the count by at most one, however
    // many views it covers. The emptiness check keeps it from reading an earlier question's
    // decision.
    if (!settles.empty() && result_.decisions.back().kind == HandlerDecision::Kind::Deferred) ++result_.deferred_questions;
    return true;
  }

  // One entry in the project file per answer, whatever number of conflicts it settles: a choice
  // for every conflict at the question's place (by the chosen mod), a file or "keep" for the
  // whole file. Only a mod with two candidates at one place needs an entry per conflict.
  std::expected<void, std::string> persist_answer(const ConflictView& shown, std::span<const std::size_t> kept,
                                                  const ConflictResolution& answer) {
    const std::string comment = answer_comment(shown, answer);
    // A single conflict is stored under its own id, which also keeps the chosen candidate exact.
    if (kept.size() == 1) return persist_(project_file_, file_, views_[kept.front()].conflict_id, answer, comment);
    if (const auto* prefer = std::get_if<PreferCandidate>(&answer)) {
      const std::string& mod = shown.candidates[prefer->index].mod_id;
      const auto same_mod = [&](const auto& candidate) { return candidate.mod_id == mod; };
      // A choice stored by place names only the mod, so it is clear only if the mod has one
      // candidate there. Path {a, b} with key c is stored as place {a, b, c}.
      if (std::ranges::count_if(shown.candidates, same_mod) == 1) {
        std::vector<std::string> place = shown.address_path;
        if (!shown.address_key.empty()) place.push_back(shown.address_key);
        return persist_choice_(project_file_, file_, DefinitionChoice{std::move(place), mod}, comment);
      }
      // The mod id alone would be ambiguous here, so each conflict gets an entry with the full
      // answer. The first write that fails ends the loop, and its error is returned.
      for (const std::size_t i : kept)
        if (auto persisted = persist_(project_file_, file_, views_[i].conflict_id, answer, comment); !persisted)
          return persisted;
      return {};
    }
    return persist_(project_file_, file_, {}, answer, comment);
  }

  // Returns false so that callers can pass it straight on as "stop the pass". Setting aborted lets
  // the caller of the pass see that it ended early.
  bool failed(const std::string& error) {
    errors_(fmt::format("[kelm] failed to persist interactive resolution: {}", terminal_text::terminal_safe(error)));
    result_.aborted = true;
    return false;
  }

  std::string_view file_;
  // The indices in `settles` and `inside` refer to this span.
  std::span<const ConflictView> views_;
  ConflictHandler& handler_;
  const std::filesystem::path& project_file_;
  const terminal_text::LineSink& errors_;
  const PersistFn& persist_;
  const PersistChoiceFn& persist_choice_;
  HandlerPassResult result_;
  // Counts every question put to the handler, including a whole definition that was then merged
  // inside.
  std::size_t asked_ = 0;
  // Starts as the number of groups and grows in ask_each when a group splits into several places.
  std::size_t total_ = 0;
};

// Whether `view` lies at the place of the definition itself rather than inside it.
bool at_own_place(const ConflictView& view, std::span<const std::string> definition) {
  // A definition is an address path plus a key, hence the + 1. For definition {a, b}, a view with
  // path {a} and key b matches, and one with path {a, b} and key c lies inside. A match in size
  // also ensures that definition.back() exists.
  if (view.address_path.size() + 1 != definition.size()) return false;
  return std::ranges::equal(view.address_path, definition.first(view.address_path.size())) &&
         view.address_key == definition.back();
}

}  // namespace

HandlerPassResult resolve_with_handler(std::string_view file, std::span<const ConflictView> views,
                                       ConflictHandler& handler, const std::filesystem::path& project_file,
                                       const terminal_text::LineSink& errors, const PersistFn& persist,
                                       const DefinitionQuestion& whole, const PersistChoiceFn& persist_choice) {
  // Either way this is a temporary, a copy of `persist` or the default writer. Binding it to a
  // const reference keeps it alive to the end of the function, which the pass relies on because it
  // stores a reference.
  const PersistFn& write = persist ? persist : PersistFn(persisted_resolution::persist_interactive_resolution);
  const PersistChoiceFn& write_choice =
      persist_choice ? persist_choice : PersistChoiceFn(persisted_resolution::persist_definition_choice);
  const std::vector<questions::Question> asked = questions::group_questions(views);
  QuestionPass pass(file, views, handler, project_file, errors, write, write_choice);
  pass.set_total(asked.size());
  for (const questions::Question& question : asked) {
    // The first view stands for the group when its definition is read.
    const ConflictView& first = views[question.views.front()];
    std::optional<ConflictView> definition;
    if (whole && !first.definition.empty()) {
      std::vector<ConflictView> inside;
      for (const std::size_t i : question.views) inside.push_back(views[i]);
      definition = whole(inside);
      // A view at the definition's own place contests the definition itself, so there is nothing
      // to merge inside it, and one such view rules the option out for the whole group.
      if (definition && std::ranges::any_of(inside, [&](const ConflictView& v) { return at_own_place(v, first.definition); }))
        definition->can_merge_inside = false;
    }
    // A group is asked as a whole if a definition view could be built, as one question if it
    // belongs to no definition, and place by place otherwise. In the last case the group already
    // counts as one in the total.
    const bool go_on = definition                  ? pass.ask_whole(*definition, question.views)
                       : first.definition.empty() ? pass.ask(first, question.views)
                                                  : pass.ask_each(question.views, 1);
    if (!go_on) break;
  }
  // Also reached after an early stop, so the caller gets the earlier answers and must look at
  // `aborted` to tell whether the pass was completed.
  return pass.take();
}

}  // namespace kelm::merge::resolution::conflict_handler
