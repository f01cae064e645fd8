#pragma once
// A renamed culture handed to a parameter of a scripted effect or trigger, put to the user like a
// conflict: follow the rename, or keep the value as the mod wrote it. Each answer is saved in the
// project file as the `[[cultures.parameters]]` entry the review suggests.

#include <expected>
#include <span>
#include <vector>

#include "kelm/game/eu4/cultures/culture_mapping.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/transform/culture/parameters/culture_parameter_review.h"
#include "kelm/merge/transform/transform_adapter.h"
#include "kelm/project/cultures/culture_config.h"

namespace kelm::merge::transform::culture::adapt {

// Asks each question in turn; the decisions answered, each saved already. A deferred question
// stays open; an abort ends the merge, as does an answer that cannot be saved.
std::expected<std::vector<project::cultures::CultureParameterDecision>, error::MergeError> ask_parameter_questions(
    std::span<const parameters::ParameterQuestion> questions, const game::eu4::cultures::CultureMapping& mapping,
    const TransformQuestions& ask);

}  // namespace kelm::merge::transform::culture::adapt
