/*
 * Builds the candidate entries of a conflict record, filling in each mod's version, and sorts a
 * list of them into a fixed order without repeats.
 */
#include "kelm/merge/backend/unit_conflict_descriptor.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace kelm::merge::backend {

CandidateSource candidate_source(std::string mod_id, std::uint64_t precedence, const ModVersions& mod_versions) {
  const auto version = mod_versions.find(mod_id);
  std::string text = version == mod_versions.end() ? std::string("unknown") : version->second;
  return {std::move(mod_id), std::move(text), precedence};
}

void order_candidate_sources(std::vector<CandidateSource>& sources) {
  std::ranges::stable_sort(sources, [](const CandidateSource& a, const CandidateSource& b) {
    return std::tie(a.precedence, a.mod_id) < std::tie(b.precedence, b.mod_id);
  });
  // unique drops only neighbours, so it relies on the sort above over the same two fields;
  // mod_version is not compared.
  const auto repeats = std::ranges::unique(sources, [](const CandidateSource& a, const CandidateSource& b) {
    return a.mod_id == b.mod_id && a.precedence == b.precedence;
  });
  sources.erase(repeats.begin(), repeats.end());
}

}  // namespace kelm::merge::backend
