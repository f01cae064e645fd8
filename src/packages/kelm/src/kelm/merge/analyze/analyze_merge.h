#pragma once
// The merge analysis driver: one merge request in, the frozen analysed merge out, its files in a
// private directory beside the output until the commit moves them. Prints one line per stage on
// standard error, reports phases to the observer and stops at the next check once the token is
// cancelled.

#include <expected>

#include "kelm/input/request/input_request.h"
#include "kelm/merge/analyze/analyzed_merge.h"
#include "kelm/merge/analyze/cancellation_token.h"
#include "kelm/merge/analyze/merge_options.h"
#include "kelm/merge/analyze/merge_progress.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::analyze {

// With the tree-merge backend, as both the command and the browser run it.
std::expected<AnalyzedMerge, error::MergeError> analyze_merge(input::request::InputRequest request,
                                                              MergeOptions options, ProgressObserver& observer,
                                                              const CancellationToken& token);

std::expected<AnalyzedMerge, error::MergeError> analyze_merge_with_progress(input::request::InputRequest request,
                                                                            MergeOptions options,
                                                                            model::merge::MergeBackendId backend,
                                                                            ProgressObserver& observer,
                                                                            const CancellationToken& token);

}  // namespace kelm::merge::analyze
