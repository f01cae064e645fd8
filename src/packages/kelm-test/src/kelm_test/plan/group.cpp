/*
 * Packs expanded cases into game sessions, shared where their start dates match and their tags and
 * countries do not clash. Grouper first sorts out cases that must run alone and places the rest
 * into the first group that takes them; then it turns groups of two or more into shared sessions
 * and gives each remaining case its own. Case indexes double as positions in the case vector
 * throughout, so that vector must keep its order. The reasons for running alone are complete only
 * after the sessions have been built.
 */
#include "kelm_test/plan/group.h"

#include <algorithm>
#include <optional>
#include <set>

#include "kelm/util/assert.h"

namespace kelm_test::plan {
namespace {

using Kind = SharingReason::Kind;

// A group that may become a shared session.
struct Candidate {
  // `countries` is the union over all members, so one test against it covers the whole group.
  std::vector<std::uint64_t> cases;
  kelm_annotation::value::GameDate start;
  std::set<std::string> countries;
};

bool meet(const std::set<std::string>& a, const std::set<std::string>& b) {
  return std::ranges::any_of(a, [&](const std::string& tag) { return b.contains(tag); });
}

PlannedSession single_session(const ExpandedCase& c, std::uint64_t session) {
  return PlannedSession{c.case_.start.tag, {c.index}, session, c.case_.start.date, c.case_.ai == model::AiMode::off,
                        false};
}

// Call place_all(), then sessions(), then take_alone_reasons(). The three inputs are held by
// reference and must stay alive and unmoved until sessions() returns.
class Grouper {
 public:
  Grouper(const Expansion& expansion, const lint::LintOutcome& lint, const GroupOptions& options)
      : expansion_(expansion), lint_(lint), options_(options) {}

  void place_all() {
    for (const ExpandedCase& c : expansion_.cases) {
      if (auto reason = alone_reason(c))
        alone_reasons_.insert_or_assign(c.index, std::move(*reason));
      else
        join_group(c);
    }
  }

  std::vector<PlannedSession> sessions() {
    std::vector<PlannedSession> out;
    std::set<std::uint64_t> shared;
    for (const Candidate& group : groups_) {
      // A group that stayed at one case is left to the loop below, which gives it a single
      // session.
      if (group.cases.size() < 2) continue;
      const ExpandedCase& first = expansion_.cases[group.cases.front()];
      // out.size() is read before the push, so session numbers run 0, 1, 2 and continue into the
      // single ones. AI is off by construction, since alone_reason() keeps cases with AI on out of
      // groups.
      out.push_back(PlannedSession{first.case_.start.tag, group.cases, out.size(), group.start, true, true});
      shared.insert(group.cases.begin(), group.cases.end());
    }
    for (const ExpandedCase& c : expansion_.cases) {
      if (shared.contains(c.index)) continue;
      if (!alone_reasons_.contains(c.index)) {
        // A case that met a conflict reports that; one that only found other dates or full groups
        // reports only_candidate.
        const auto pending = pending_.find(c.index);
        alone_reasons_.emplace(c.index, pending != pending_.end() ? pending->second : SharingReason{Kind::only_candidate});
      }
      out.push_back(single_session(c, out.size()));
    }
    return out;
  }

  std::map<std::uint64_t, SharingReason> take_alone_reasons() { return std::move(alone_reasons_); }

 private:
  // The first matching rule becomes the reported reason, so order matters. A case that declares
  // auto_ is exempt from the project default, because that rule applies only when no policy is
  // set.
  std::optional<SharingReason> alone_reason(const ExpandedCase& c) const {
    const std::optional<model::SessionPolicy> policy = c.case_.session;
    if (policy == model::SessionPolicy::alone) return SharingReason{Kind::user_declared};
    // Each path in this branch returns, so without a sharing runner no case is grouped and lint
    // results are not consulted.
    if (!options_.runner_shares_sessions) {
      if (options_.isolate) return SharingReason{Kind::forced_by_cli};
      if (!policy && options_.project_default_alone) return SharingReason{Kind::project_default};
      return SharingReason{Kind::runner_unsupported};
    }
    if (options_.isolate) return SharingReason{Kind::forced_by_cli};
    if (!policy && options_.project_default_alone) return SharingReason{Kind::project_default};
    if (c.case_.ai == model::AiMode::on) return SharingReason{Kind::ai_enabled};
    if (c.case_.player) return SharingReason{Kind::requires_player};
    const auto analysis = lint_.analyses.find(c.index);
    if (analysis == lint_.analyses.end()) return SharingReason{Kind::unknown_effect, 0, "no static analysis result"};
    if (analysis->second.unknown_effect) return SharingReason{Kind::unknown_effect, 0, *analysis->second.unknown_effect};
    if (analysis->second.global_state) return SharingReason{Kind::global_state};
    return std::nullopt;
  }

  // at() throws for an index without analysis; alone_reason() has already turned such cases away.
  const std::set<std::string>& countries_of(std::uint64_t index) const { return lint_.analyses.at(index).countries; }

  void join_group(const ExpandedCase& c) {
    const std::set<std::string>& countries = countries_of(c.index);
    for (Candidate& group : groups_) {
      if (group.start != c.case_.start.date || group.cases.size() >= options_.max_cases_per_session) continue;
      const auto same_tag = std::ranges::find_if(group.cases, [&](std::uint64_t member) {
        return expansion_.cases[member].case_.start.tag == c.case_.start.tag;
      });
      if (same_tag != group.cases.end()) {
        // try_emplace keeps the first obstacle met. The entry goes unused if the case joins a
        // later group or its own group grows.
        pending_.try_emplace(c.index, SharingReason{Kind::same_tag, *same_tag});
        continue;
      }
      if (!meet(group.countries, countries)) {
        group.cases.push_back(c.index);
        group.countries.insert(countries.begin(), countries.end());
        return;
      }
      // The group's union meets these countries, so some member does as well; the first such
      // member is named.
      const auto overlapping = std::ranges::find_if(
          group.cases, [&](std::uint64_t member) { return meet(countries_of(member), countries); });
      pending_.try_emplace(c.index,
                           SharingReason{Kind::overlap, overlapping != group.cases.end() ? *overlapping : group.cases.front()});
    }
    groups_.push_back(Candidate{{c.index}, c.case_.start.date, countries});
  }

  const Expansion& expansion_;
  const lint::LintOutcome& lint_;
  const GroupOptions& options_;
  std::vector<Candidate> groups_;
  std::map<std::uint64_t, SharingReason> pending_;
  std::map<std::uint64_t, SharingReason> alone_reasons_;
};

}  // namespace

Plan group(Expansion expansion, const lint::LintOutcome& lint, const GroupOptions& options) {
  for (std::size_t i = 0; i < expansion.cases.size(); ++i)
    KELM_ASSERT(expansion.cases[i].index == i, "expansion numbers its cases densely in order");
  Grouper grouper(expansion, lint, options);
  grouper.place_all();
  // Must run before the moves below, because the grouper reads expansion.cases through its
  // reference.
  std::vector<PlannedSession> sessions = grouper.sessions();
  return Plan{std::move(expansion.cases), std::move(expansion.not_run), std::move(sessions),
              std::move(expansion.events), std::move(expansion.helper_files), grouper.take_alone_reasons()};
}

// All cases are kept so that the old indexes stay valid, while session numbers restart at 0. A
// repeated index gets a session each time but only one reason.
Plan Plan::isolated_rerun(std::span<const std::uint64_t> indexes) const {
  Plan rerun{cases, {}, {}, events, helper_files, {}};
  for (const std::uint64_t index : indexes) {
    KELM_ASSERT(index < cases.size(), "an isolated re-run names cases of the plan");
    rerun.alone_reasons.insert_or_assign(index, SharingReason{Kind::isolated_rerun});
    rerun.sessions.push_back(single_session(cases[index], rerun.sessions.size()));
  }
  return rerun;
}

}  // namespace kelm_test::plan
