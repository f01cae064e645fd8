/*
 * Offers a short entry point that picks the GumtreePcsNway backend and hands everything else on to
 * the general one, whose result it returns unchanged.
 */
#include "merge/analyze/analyze_merge.h"

namespace kelm::merge::analyze {

std::expected<AnalyzedMerge, error::MergeError> analyze_merge(input::request::InputRequest request,
                                                              MergeOptions options, ProgressObserver& observer,
                                                              const CancellationToken& token) {
  // `request` and `options` are moved on, while the observer and the token are passed by reference
  // and must outlive the call.
  return analyze_merge_with_progress(std::move(request), std::move(options),
                                     model::merge::MergeBackendId::GumtreePcsNway, observer, token);
}

std::expected<AnalyzedMerge, error::MergeError> analyze_merge_with_progress(input::request::InputRequest,
                                                                            MergeOptions,
                                                                            model::merge::MergeBackendId,
                                                                            ProgressObserver&,
                                                                            const CancellationToken&) {
  // No argument is read, so both entry points give this validation error for whatever input, and
  // callers must check the result before using its value.
  return std::unexpected(error::MergeError::validation(std::nullopt, "not built yet"));
}

}  // namespace kelm::merge::analyze
