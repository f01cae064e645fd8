#pragma once
// The comments of a merged file, chosen from the trivia of its revisions: a union with
// multiplicities. A comment survives as often as the revision that has it most often; one that
// only the base still has is gone; the base only orders the comments it shares.

#include <optional>
#include <span>
#include <vector>

#include "kelm/merge/structured/trivia/file_trivia.h"

namespace kelm::merge::structured::trivia {

std::vector<TriviaRecord> merge_trivia(std::optional<std::span<const TriviaRecord>> base,
                                       std::span<const std::vector<TriviaRecord>> revisions);

}  // namespace kelm::merge::structured::trivia
