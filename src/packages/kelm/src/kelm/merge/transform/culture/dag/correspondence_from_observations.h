#pragma once
// The correspondence of a pipeline run's observations over the run's parent catalogue.

#include <span>

#include "kelm/merge/transform/culture/correspondence/build_correspondence.h"
#include "kelm/merge/transform/culture/dag/culture_observation.h"

namespace kelm::merge::transform::culture::dag {

// The builder's result over one triple per observation, in list order.
correspondence::BuiltCorrespondence correspondence_from_observations(
    const game::eu4::cultures::CultureCatalog& root, std::span<const CultureDagObservation> observations);

}  // namespace kelm::merge::transform::culture::dag
