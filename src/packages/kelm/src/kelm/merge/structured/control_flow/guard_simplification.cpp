// Folding a guard to a smaller equivalent one. Two guards that mean the same thing must reach
// the same form, since chains compare guards and use their texts as identities; the scan order
// below is therefore part of the result, not only of the cost.

#include "kelm/merge/structured/control_flow/guards.h"
#include "kelm/merge/structured/control_flow/work_counters.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace kelm::merge::structured::control_flow {

namespace {

// Whether every literal of `inner` is a literal of `outer`.
bool contained(const GuardConjunction& inner, const GuardConjunction& outer) {
  if (inner.size() > outer.size()) return false;
  for (const auto& [atom, polarity] : inner) {
    const auto at = outer.find(atom);
    if (at == outer.end() || at->second != polarity) return false;
  }
  return true;
}

// The atom x when `ci` is (R and x) and `cj` holds (not x) and all of R: exactly one atom occurs
// in both with opposite polarities and the rest of `ci` lies in `cj`.
std::optional<std::string> resolvent_atom(const GuardConjunction& ci, const GuardConjunction& cj) {
  const std::string* opposite = nullptr;
  for (const auto& [atom, polarity] : ci) {
    const auto at = cj.find(atom);
    if (at == cj.end()) return std::nullopt;
    if (at->second == polarity) continue;
    if (opposite != nullptr) return std::nullopt;
    opposite = &atom;
  }
  if (opposite == nullptr) return std::nullopt;
  return *opposite;
}

// Whether the pair of a row and another conjunction can apply is a property of the two
// conjunctions alone, so a pair found not to apply never needs reading again while both stand.
// Each conjunction carries its birth (a counter bumped per insertion) and what its row already
// knows; a scan then reads only the pairs that are new since, and keeps the rules' first-pair
// order exactly.
class Simplifier {
 public:
  explicit Simplifier(Guard guard) {
    while (!guard.empty()) add(std::move(guard.extract(guard.begin()).value()));
  }

  GuardResult run() {
    for (;;) {
      const auto merged = merge_once();
      if (!merged) return std::unexpected(guard_limit_error());
      if (*merged) continue;
      const auto absorbed = absorb_once();
      if (!absorbed) return std::unexpected(guard_limit_error());
      if (*absorbed) continue;
      break;
    }
    if (rows_.size() > kMaxDisjuncts) return std::unexpected(guard_limit_error());
    Guard out;
    while (!rows_.empty()) out.insert(out.end(), std::move(rows_.extract(rows_.begin()).key()));
    return out;
  }

 private:
  struct Row {
    std::uint64_t birth = 0;
    // Merge pairs (this, q) known not to apply: q born at or before `merge_stamp`, and when
    // `merge_below` is set only those ordered before it.
    std::uint64_t merge_stamp = 0;
    std::optional<GuardConjunction> merge_below;
    // Absorption pairs (this, b) known not to apply: b born at or before `absorb_stamp`.
    std::uint64_t absorb_stamp = 0;
  };
  using Rows = std::map<GuardConjunction, Row>;
  using RowIt = Rows::iterator;
  // Absent when the comparison budget ran out.
  using Step = std::optional<bool>;
  struct Partner {
    RowIt row;
    std::string atom;
  };

  void add(GuardConjunction c) {
    const auto [it, inserted] = rows_.try_emplace(std::move(c));
    if (!inserted) return;
    it->second.birth = ++clock_;
    by_birth_.emplace(clock_, it);
  }

  void remove(RowIt it) {
    by_birth_.erase(it->second.birth);
    rows_.erase(it);
  }

  bool spend() {
    if (++comparisons_ <= kSimplifyComparisonCap) return true;
    count_simplify_cap();
    return false;
  }

  // The first conjunction after `p`, in guard order, that resolves with it; absent when none does.
  std::optional<std::optional<Partner>> merge_partner(RowIt p) {
    Row& row = p->second;
    std::optional<Partner> best;
    if (!row.merge_below) {
      // Every pair but those with conjunctions born since is known: read those, keep the least.
      for (auto b = by_birth_.upper_bound(row.merge_stamp); b != by_birth_.end(); ++b) {
        const RowIt q = b->second;
        if (!(p->first < q->first) || (best && best->row->first < q->first)) continue;
        if (!spend()) return std::nullopt;
        if (auto atom = resolvent_atom(p->first, q->first)) best = Partner{q, std::move(*atom)};
      }
    } else {
      for (RowIt q = std::next(p); q != rows_.end(); ++q) {
        if (q->second.birth <= row.merge_stamp && q->first < *row.merge_below) continue;
        if (!spend()) return std::nullopt;
        if (auto atom = resolvent_atom(p->first, q->first)) {
          best = Partner{q, std::move(*atom)};
          break;
        }
      }
    }
    row.merge_stamp = clock_;
    row.merge_below.reset();
    if (best) row.merge_below = best->row->first;
    return best;
  }

  // Rewrites the first pair (Ci, Cj), i before j, that resolves: Cj loses the opposed atom.
  Step merge_once() {
    for (RowIt p = rows_.begin(); p != rows_.end(); ++p) {
      auto partner = merge_partner(p);
      if (!partner) return std::nullopt;
      if (!*partner) continue;
      GuardConjunction shorter = (*partner)->row->first;
      shorter.erase((*partner)->atom);
      remove((*partner)->row);
      add(std::move(shorter));
      return true;
    }
    return false;
  }

  // Drops the first conjunction A, in guard order, that implies another conjunction B. Which B
  // does not matter, only whether one does.
  Step absorb_once() {
    for (RowIt a = rows_.begin(); a != rows_.end(); ++a) {
      Row& row = a->second;
      bool found = false;
      for (auto b = by_birth_.upper_bound(row.absorb_stamp); b != by_birth_.end() && !found; ++b) {
        if (b->second == a) continue;
        if (!spend()) return std::nullopt;
        found = contained(b->second->first, a->first);
      }
      if (found) {
        remove(a);
        return true;
      }
      row.absorb_stamp = clock_;
    }
    return false;
  }

  Rows rows_;
  std::map<std::uint64_t, RowIt> by_birth_;
  std::uint64_t clock_ = 0;
  std::uint64_t comparisons_ = 0;
};

}  // namespace

GuardResult simplify_guard(Guard guard) { return Simplifier(std::move(guard)).run(); }

}  // namespace kelm::merge::structured::control_flow
