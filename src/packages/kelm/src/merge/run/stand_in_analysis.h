#pragma once
// The unit analysis this build runs until the structured and module merges are wired to the
// run: localisation units merge key by key, a structural file unit copies its highest-precedence
// contributor (noting whether one mod was the only one), and a definition module is deferred as
// an engine failure.

#include "merge/run/merge_request.h"

namespace kelm::merge::run {

inline constexpr std::string_view kModuleMergeUnavailable = "module merge is not available in this build";

UnitAnalyzer stand_in_unit_analyzer();

}  // namespace kelm::merge::run
