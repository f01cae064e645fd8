/*
 * Works in two passes over the revisions. The first finds how many copies of each comment the
 * result needs; the second offers records in order, base first, and copies one out only while its
 * count is unmet. Both maps key on pointers into the caller's records, so those must stay in place
 * for the whole call.
 */
#include "kelm/merge/structured/trivia/merge_trivia.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace kelm::merge::structured::trivia {

namespace {

// Two records are the same comment when path, anchor and text agree; the span does not count.
struct SameComment {
  bool operator()(const TriviaRecord* a, const TriviaRecord* b) const {
    return std::tie(a->parent_path, a->anchor, a->text) < std::tie(b->parent_path, b->anchor, b->text);
  }
};

using Counts = std::map<const TriviaRecord*, std::size_t, SameComment>;

}  // namespace

std::vector<TriviaRecord> merge_trivia(std::optional<std::span<const TriviaRecord>> base,
                                       std::span<const std::vector<TriviaRecord>> revisions) {
  Counts required;
  for (const auto& revision : revisions) {
    Counts own;
    for (const TriviaRecord& r : revision) ++own[&r];
    for (const auto& [record, count] : own) {
      std::size_t& needed = required[record];
      // Counts of 2 in one revision and 1 in another need 2, not 3: a shared comment is not
      // doubled.
      needed = std::max(needed, count);
    }
  }

  std::vector<TriviaRecord> out;
  Counts emitted;
  const auto offer = [&](const TriviaRecord& r) {
    const auto need = required.find(&r);
    // No revision has this comment, so a base record ends here.
    if (need == required.end()) return;
    std::size_t& done = emitted[&r];
    if (done >= need->second) return;
    ++done;
    out.push_back(r);
  };
  if (base)
    for (const TriviaRecord& r : *base) offer(r);
  for (const auto& revision : revisions)
    for (const TriviaRecord& r : revision) offer(r);
  return out;
}

}  // namespace kelm::merge::structured::trivia
