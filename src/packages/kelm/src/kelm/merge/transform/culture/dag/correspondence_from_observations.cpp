/*
 * Pairs each recorded parent and child catalogue with the mod's renames and hands the list to the
 * correspondence builder. The triples point into the observations, so the span's elements must
 * stay put until the builder returns.
 */
#include "kelm/merge/transform/culture/dag/correspondence_from_observations.h"

#include <vector>

namespace kelm::merge::transform::culture::dag {

correspondence::BuiltCorrespondence correspondence_from_observations(
    const game::eu4::cultures::CultureCatalog& root, std::span<const CultureDagObservation> observations) {
  std::vector<correspondence::CultureObservationTriple> triples;
  triples.reserve(observations.size());
  for (const auto& observation : observations)
    triples.push_back({&observation.parent, &observation.child, observation.renames, observation.mod});
  return correspondence::build_culture_correspondence(root, triples);
}

}  // namespace kelm::merge::transform::culture::dag
