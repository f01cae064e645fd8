/*
 * Finds the files whose scripts hand a changed culture on through callable parameters, and builds
 * the messages and questions for the user. First the callable definitions are read and their
 * culture parameters and changed defaults collected, then the files that call them; from the
 * calls, parameters are followed outward through nested callables until nothing grows. Messages
 * are written next, and last the changed callables are spread to their callers. The steps share
 * one `ReviewState`, and their order is fixed, since later ones read tables that earlier ones
 * filled.
 */
#include "kelm/merge/transform/culture/parameters/culture_parameter_review.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "kelm/game/eu4/base/snapshot/section_archive.h"
#include "kelm/merge/transform/culture/parameters/callable_calls.h"
#include "kelm/merge/transform/culture/parameters/culture_parameter_collection.h"
#include "kelm/platform/toml/writer.h"
#include "kelm/util/assert.h"
#include "kelm/util/expected.h"

namespace kelm::merge::transform::culture::parameters {
namespace {

using check::runtime::SharedAst;
using game::eu4::script::parser::AstStatement;
using kelm::input::resolve::InputInventory;
using model::game_path::GamePath;

struct ReviewDocument {
  std::string mod_id;
  SharedAst tree;
};

using project::cultures::CultureParameterDecision;

// Filled by aggregate initialisation in `review_culture_parameters`, where the values follow the
// order of the fields here; a field added or moved must be matched there. The first three only
// refer to the caller's data.
struct ReviewState {
  const InputInventory& inputs;
  const ChangedCultures& changed;
  std::span<const CultureParameterDecision> decisions;
  std::set<std::string, std::less<>> callable_names;
  CallableTable callables;
  CultureParameterTable culture_parameters;
  ChangedDefaultTable changed_defaults;
  std::vector<ReviewDocument> documents;
  // Positions in this vector are used as ids by the worklists, so it must not change once they are
  // built.
  std::vector<CallableCall> calls;
  std::vector<ChangedDefaultSite> default_sites;
  // Where each suggested entry was first given: one entry decides every like call of its file,
  // and the project file takes it once.
  std::map<std::string, std::string> suggested;
  CultureParameterReview review;
};

std::optional<GamePath> game_path_of(std::string_view text) {
  auto path = GamePath::parse(text);
  if (!path) return std::nullopt;
  return *path;
}

// Every contribution of `path`, fetched and appended to the documents; the first failure's text.
std::expected<void, std::string> fetch_contributions(ReviewState& state, const std::string& path) {
  const auto found = state.inputs.documents.find(path);
  // An index may name a path that has no contributions here; that is no error.
  if (found == state.inputs.documents.end()) return {};
  for (const auto& contribution : found->second) {
    auto tree = state.inputs.semantic_snapshot_inputs.verified_ast(kelm::input::resolve::contributor_file(contribution));
    if (!tree) return std::unexpected(tree.error());
    state.documents.push_back(ReviewDocument{contribution.contributor, std::move(*tree)});
  }
  return {};
}

std::expected<void, std::string> collect_callables(ReviewState& state) {
  for (const auto& [path_text, contributions] : state.inputs.documents) {
    const auto path = game_path_of(path_text);
    if (!path) continue;
    const auto kind = callable_kind(*path);
    if (!kind) continue;
    const std::size_t first = state.documents.size();
    KELM_TRY_VOID(fetch_contributions(state, path_text));
    for (std::size_t d = first; d < state.documents.size(); ++d) {
      const ReviewDocument& document = state.documents[d];
      for (const AstStatement& statement : document.tree->ast.statements) {
        if (!statement.is_assignment() || !statement.value().is_block()) continue;
        const Callable callable{std::string(statement.key()), *kind};
        state.callable_names.emplace(statement.key());
        state.callables.insert(callable);
        std::vector<std::string> chain{callable.first};
        const std::size_t sites = state.default_sites.size();
        collect_culture_parameters(statement.value().items(), *path, chain, callable, state.changed,
                                   state.culture_parameters, state.changed_defaults, &state.default_sites);
        // The collector leaves the mod empty; the sites it has just appended, from `sites` on, are
        // given the document's contributor.
        for (std::size_t i = sites; i < state.default_sites.size(); ++i)
          state.default_sites[i].mod = document.mod_id;
      }
    }
  }
  return {};
}

// The paths of the records naming a callable, in the mods' indexes and the base game's.
std::set<std::string> call_site_paths(const ReviewState& state) {
  std::set<std::string> paths;
  const auto named = [&](std::string_view name) { return state.callable_names.contains(name); };
  for (const auto& snapshot : state.inputs.mod_snapshots) {
    if (!snapshot) continue;
    const auto& index = snapshot->semantic_index;
    for (const auto& reference : index.symbol_references)
      if (named(reference.name)) paths.emplace(reference.path.view());
    for (const auto& assignment : index.scalar_assignments)
      if (named(assignment.key.view())) paths.emplace(assignment.path.view());
  }
  if (state.inputs.base_snapshot) {
    game::eu4::base::snapshot::for_each_reference_and_assignment(
        *state.inputs.base_snapshot,
        [&](const auto& reference) {
          if (named(reference.name)) paths.emplace(reference.path.view());
        },
        [&](const auto& assignment) {
          if (named(assignment.key.view())) paths.emplace(assignment.path.view());
        });
  }
  return paths;
}

std::expected<void, std::string> collect_call_sites(ReviewState& state) {
  for (const std::string& path_text : call_site_paths(state)) {
    const auto path = game_path_of(path_text);
    // Callable documents were already fetched by `collect_callables`; a second copy would list
    // their calls twice.
    if (path && callable_kind(*path)) continue;
    KELM_TRY_VOID(fetch_contributions(state, path_text));
  }
  return {};
}

void collect_calls(ReviewState& state) {
  for (const ReviewDocument& document : state.documents) {
    const auto path = game_path_of(document.tree->relative_path);
    if (!path) continue;
    const bool callable_document = callable_kind(*path).has_value();
    for (const AstStatement& statement : document.tree->ast.statements) {
      std::vector<std::string> chain;
      // In a callable document the top-level key is the definition, not a call, so only its body
      // is walked, with that key as caller and as first link of the chain. Any other statement is
      // walked whole, key included, without a caller.
      if (callable_document && statement.is_assignment() && statement.value().is_block()) {
        const auto kind = callable_kind(*path);
        KELM_ASSERT(kind.has_value(), "callable document");
        const Callable caller{std::string(statement.key()), *kind};
        chain.push_back(caller.first);
        collect_callable_calls(statement.value().items(), *path, document.mod_id, caller, chain, state.callables,
                               state.calls);
      } else {
        collect_callable_calls(std::span(&statement, 1), *path, document.mod_id, std::nullopt, chain,
                               state.callables, state.calls);
      }
    }
  }
}

// The set only grows, so comparing sizes tells whether a path was new. That answer decides whether
// calls are revisited.
bool add_paths(PathSet& into, const PathSet& paths) {
  const std::size_t before = into.size();
  into.insert(paths.begin(), paths.end());
  return into.size() != before;
}

// The calls of each callable, by position, for the worklists.
std::map<Callable, std::vector<std::size_t>> calls_by_callee(const std::vector<CallableCall>& calls) {
  std::map<Callable, std::vector<std::size_t>> by_callee;
  for (std::size_t i = 0; i < calls.size(); ++i) by_callee[{calls[i].callee, calls[i].kind}].push_back(i);
  return by_callee;
}

// Revisits the calls of `callable` when one of its entries grew.
struct Worklist {
  const std::map<Callable, std::vector<std::size_t>>& by_callee;
  std::deque<std::size_t> pending;
  std::vector<bool> queued;

  explicit Worklist(const std::map<Callable, std::vector<std::size_t>>& calls_of, std::size_t count)
      : by_callee(calls_of), queued(count, true) {
    for (std::size_t i = 0; i < count; ++i) pending.push_back(i);
  }
  void grew(const Callable& callable) {
    const auto found = by_callee.find(callable);
    if (found == by_callee.end()) return;
    // A call that is already waiting is not queued twice; it will read the grown entry when its
    // turn comes.
    for (const std::size_t i : found->second)
      if (!queued[i]) {
        queued[i] = true;
        pending.push_back(i);
      }
  }
  std::optional<std::size_t> next() {
    if (pending.empty()) return std::nullopt;
    const std::size_t i = pending.front();
    pending.pop_front();
    // Cleared before the caller handles the call, so a callable that calls itself can queue the
    // same call again.
    queued[i] = false;
    return i;
  }
};

// The entry's paths and the call's own.
PathSet with_call_path(const PathSet& entry, const CallableCall& call) {
  // A copy, because with a recursive call the entry may be the very set the result is then added
  // to.
  PathSet paths = entry;
  paths.insert(call.path);
  return paths;
}

// Carries culture parameters from callee to caller until no path set grows. If `b` in b.txt has
// culture parameter `who` and the body of `a` in a.txt holds `b = { who = $c$ }`, then `c` of `a`
// becomes a culture parameter with the paths a.txt and b.txt, and the calls of `a` are queued
// again. It ends because names and paths come from a fixed list of calls and the sets never
// shrink.
void forward_parameters(ReviewState& state, const std::map<Callable, std::vector<std::size_t>>& by_callee) {
  Worklist work(by_callee, state.calls.size());
  while (const auto i = work.next()) {
    const CallableCall& call = state.calls[*i];
    if (!call.caller) continue;
    for (const auto& [name, value] : call.arguments) {
      const auto entry = state.culture_parameters.find({call.callee, call.kind, name});
      if (entry == state.culture_parameters.end()) continue;
      const PathSet paths = with_call_path(entry->second, call);
      for (const ParameterToken& token : parameter_tokens(value)) {
        auto& target = state.culture_parameters[{call.caller->first, call.caller->second, std::string(token.name)}];
        if (add_paths(target, paths)) work.grew(*call.caller);
      }
    }
  }
}

// `follow_rename` is left out of the comparison, so either answer settles the question.
bool decided(const ReviewState& state, const CultureParameterDecision& open) {
  return std::ranges::any_of(state.decisions, [&](const CultureParameterDecision& d) {
    return d.mod == open.mod && d.file == open.file && d.callee == open.callee && d.parameter == open.parameter &&
           d.value == open.value;
  });
}

// A callable whose every changed default the user decided no longer holds its files or its
// calls' files.
void drop_decided_defaults(ReviewState& state) {
  // Collects the callables that still have an undecided site. With two changed defaults in one
  // callable and one decided, the callable stays, and with it all the paths noted for it.
  std::set<Callable> open;
  std::erase_if(state.default_sites, [&](const ChangedDefaultSite& site) {
    const CultureParameterDecision entry{site.mod, std::string(site.path.as_str()), site.callable.first, site.parameter,
                                         site.culture, true};
    if (decided(state, entry)) return true;
    open.insert(site.callable);
    return false;
  });
  std::erase_if(state.changed_defaults, [&](const auto& entry) { return !open.contains(entry.first); });
}

// Keeps the questions whose entry is new, and says where the others' entry was given.
std::string first_suggestions(ReviewState& state, std::vector<ParameterQuestion>& questions) {
  std::vector<std::string> earlier;
  std::erase_if(questions, [&](const ParameterQuestion& question) {
    const CultureParameterDecision& d = question.entry;
    // The fields are the ones `decided` compares, so questions that one answer settles share a
    // key.
    const std::string key = fmt::format("{}\n{}\n{}\n{}\n{}", d.mod, d.file, d.callee, d.parameter, d.value);
    const auto [at, fresh] = state.suggested.try_emplace(key, question.location);
    if (!fresh) earlier.push_back(at->second);
    return !fresh;
  });
  if (earlier.empty()) return {};
  return fmt::format("; decided with the entry given for {}", fmt::join(earlier, ", "));
}

// The kelm.toml entries that decide `questions`, with what either answer does.
std::string decision_entries(std::span<const ParameterQuestion> questions) {
  // Empty when all the questions were given earlier; this also guards the `front()` calls below.
  if (questions.empty()) return {};
  namespace toml = platform::toml;
  toml::Array entries;
  for (const ParameterQuestion& question : questions) {
    const CultureParameterDecision& d = question.entry;
    entries.push_back(toml::Table{{"mod", d.mod},
                                  {"file", d.file},
                                  {"callee", d.callee},
                                  {"parameter", d.parameter},
                                  {"value", d.value},
                                  {"follow_rename", true}});
  }
  return fmt::format(
      "; to decide, answer the question in the conflict dialog (or with `--cli-prompt`), or add to kelm.toml "
      "(`follow_rename = true` gives the {} the culture's new name, `false` keeps `{}`):\n{}",
      questions.front().is_default ? "default" : "call", questions.front().entry.value,
      toml::write_document(toml::Table{{"cultures", toml::Table{{"parameters", std::move(entries)}}}}));
}

// Writes one message for each callable with an undecided changed default. Runs before
// `note_changed_arguments`, which adds callers to `changed_defaults` that may hold no such default
// themselves and would then be reported here.
void note_defaults(ReviewState& state) {
  for (const auto& [callable, paths] : state.changed_defaults) {
    add_paths(state.review.paths, paths);
    std::vector<ParameterQuestion> questions;
    for (const ChangedDefaultSite& site : state.default_sites) {
      if (site.callable != callable) continue;
      questions.push_back(
          {{site.mod, std::string(site.path.as_str()), callable.first, site.parameter, site.culture, true},
           fmt::format("{}:{}:{}:{}", site.mod, site.path.as_str(), site.line, site.column),
           fmt::format("${}|{}$", site.parameter, site.culture),
           true});
    }
    // Must run before the message is built, because it erases the questions already given from the
    // list that `decision_entries` prints.
    const std::string earlier = first_suggestions(state, questions);
    state.review.messages.push_back(fmt::format(
        "script `{}` has a culture parameter default referring to a changed culture; review parameter substitution "
        "before accepting the transformation{}{}",
        callable.first, earlier, decision_entries(questions)));
    state.review.questions.insert(state.review.questions.end(), questions.begin(), questions.end());
  }
}

// Reports each undecided call argument that names a changed culture and feeds a culture parameter.
// Since `forward_parameters` has run, this includes arguments that reach the culture field through
// further callables.
void note_changed_arguments(ReviewState& state) {
  for (const CallableCall& call : state.calls) {
    for (const auto& [name, value] : call.arguments) {
      // Both `norse` and `$x|norse$` match here; the question's entry then records the culture,
      // `norse`, and not the whole text.
      const auto culture = changed_culture_named(value, state.changed);
      if (!culture) continue;
      const auto entry = state.culture_parameters.find({call.callee, call.kind, name});
      if (entry == state.culture_parameters.end()) continue;
      std::vector<ParameterQuestion> question{
          {{call.mod, std::string(call.path.as_str()), call.callee, name, std::string(*culture), true},
           call.location,
           fmt::format("{} = {}", name, value),
           false}};
      // A decided argument adds neither paths nor a message, and does not mark the caller.
      if (decided(state, question.front().entry)) continue;
      const PathSet paths = with_call_path(entry->second, call);
      add_paths(state.review.paths, paths);
      const std::string earlier = first_suggestions(state, question);
      state.review.messages.push_back(
          fmt::format("{}: parameter `{} = {}` reaches a culture field through `{}`; review parameter substitution "
                      "before accepting the transformation{}{}",
                      call.location, name, value, call.callee, earlier, decision_entries(question)));
      state.review.questions.insert(state.review.questions.end(), question.begin(), question.end());
      // The calling callable now counts as changed itself, so `propagate_changed_callables`
      // carries the paths on to its callers.
      if (call.caller) add_paths(state.changed_defaults[*call.caller], paths);
    }
  }
}

// Spreads changed callables outward to their callers. If `a` holds a changed default and an event
// file calls it, that file joins the review paths; if the body of `b` calls `a`, `b` is marked too
// and its calls are revisited. A call's arguments are not looked at, so the file is listed even
// when the call passes its own value.
void propagate_changed_callables(ReviewState& state, const std::map<Callable, std::vector<std::size_t>>& by_callee) {
  Worklist work(by_callee, state.calls.size());
  while (const auto i = work.next()) {
    const CallableCall& call = state.calls[*i];
    const auto entry = state.changed_defaults.find({call.callee, call.kind});
    if (entry == state.changed_defaults.end()) continue;
    const PathSet paths = with_call_path(entry->second, call);
    add_paths(state.review.paths, paths);
    if (call.caller && add_paths(state.changed_defaults[*call.caller], paths)) work.grew(*call.caller);
  }
}

}  // namespace

std::expected<CultureParameterReview, std::string> review_culture_parameters(
    const InputInventory& inputs, const ChangedCultures& changed, std::span<const CultureParameterDecision> decisions) {
  if (changed.empty()) return CultureParameterReview{};
  ReviewState state{inputs, changed, decisions, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  KELM_TRY_VOID(collect_callables(state));
  // Runs before the changed defaults are reported or spread, so decided ones do neither.
  drop_decided_defaults(state);
  // With both tables empty no call can matter, so the index search and the fetching are skipped.
  if (!state.culture_parameters.empty() || !state.changed_defaults.empty()) KELM_TRY_VOID(collect_call_sites(state));
  collect_calls(state);
  const auto by_callee = calls_by_callee(state.calls);
  forward_parameters(state, by_callee);
  note_defaults(state);
  note_changed_arguments(state);
  propagate_changed_callables(state, by_callee);
  return std::move(state.review);
}

}  // namespace kelm::merge::transform::culture::parameters
