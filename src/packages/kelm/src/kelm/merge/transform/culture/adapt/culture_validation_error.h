#pragma once
// The errors of the culture adaptation: validation errors about the culture family as a whole,
// shown as "validation error in common/cultures: {}".

#include <string>
#include <string_view>

#include "kelm/merge/error/merge_error.h"

namespace kelm::merge::transform::culture::adapt {

// The content root every culture validation error is about.
inline constexpr std::string_view kCultureSubject = "common/cultures";

inline error::MergeError culture_validation_error(std::string&& message) {
  return error::MergeError::validation(error::MergeErrorSubject::game(std::string(kCultureSubject)), std::move(message));
}
inline error::MergeError culture_validation_error(std::string_view message) {
  return culture_validation_error(std::string(message));
}

}  // namespace kelm::merge::transform::culture::adapt
