// Folding a guard to a smaller equivalent one. Two guards that mean the same thing must reach
// the same form, since chains compare guards and use their texts as identities; the scan order
// below is therefore part of the result, not only of the cost.

#include "merge/structured/control_flow/guards.h"
#include "merge/structured/control_flow/work_counters.h"

#include <optional>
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

class Simplifier {
 public:
  explicit Simplifier(Guard guard) : guard_(std::move(guard)) {}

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
    if (guard_.size() > kMaxDisjuncts) return std::unexpected(guard_limit_error());
    return std::move(guard_);
  }

 private:
  // Absent when the comparison budget ran out.
  using Step = std::optional<bool>;

  bool spend() {
    if (++comparisons_ <= kSimplifyComparisonCap) return true;
    count_simplify_cap();
    return false;
  }

  // Rewrites the first pair (Ci, Cj), i before j, that resolves: Cj loses the opposed atom.
  Step merge_once() {
    for (auto i = guard_.begin(); i != guard_.end(); ++i) {
      for (auto j = std::next(i); j != guard_.end(); ++j) {
        if (!spend()) return std::nullopt;
        auto atom = resolvent_atom(*i, *j);
        if (!atom) continue;
        GuardConjunction shorter = *j;
        shorter.erase(*atom);
        guard_.erase(j);
        guard_.insert(std::move(shorter));
        return true;
      }
    }
    return false;
  }

  // Drops the first conjunction A, in guard order, that implies another conjunction B.
  Step absorb_once() {
    for (auto a = guard_.begin(); a != guard_.end(); ++a) {
      for (auto b = guard_.begin(); b != guard_.end(); ++b) {
        if (a == b) continue;
        if (!spend()) return std::nullopt;
        if (!contained(*b, *a)) continue;
        guard_.erase(a);
        return true;
      }
    }
    return false;
  }

  Guard guard_;
  std::uint64_t comparisons_ = 0;
};

}  // namespace

GuardResult simplify_guard(Guard guard) { return Simplifier(std::move(guard)).run(); }

}  // namespace kelm::merge::structured::control_flow
