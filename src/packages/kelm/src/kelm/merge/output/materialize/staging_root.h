#pragma once
// The staging root of a merge: emptied for a fatal plan, and the plan and report files that
// every staged output carries under ".kelm".

#include <expected>
#include <filesystem>
#include <string>

#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::output {

// Makes `staging_root` an empty directory (links inside it are removed, never followed), then
// writes the plan and report files into it.
std::expected<void, error::MergeError> prepare_staging_root(const std::filesystem::path& staging_root,
                                                            const model::merge::MergePlanResult& plan,
                                                            const model::merge::MergeReport& report);

// ".kelm/kelm-merge-plan.json", then ".kelm/kelm-merge-report.json"; a plan that cannot be
// serialised leaves the report file untouched.
std::expected<void, error::MergeError> write_merge_metadata_files(const std::filesystem::path& staging_root,
                                                                  const model::merge::MergePlanResult& plan,
                                                                  const model::merge::MergeReport& report);
// The same with the plan serialised beforehand: its JSON text, or the serialiser's message.
std::expected<void, error::MergeError> write_merge_metadata_files(const std::filesystem::path& staging_root,
                                                                  const std::expected<std::string, std::string>& plan_text,
                                                                  const model::merge::MergeReport& report);

}  // namespace kelm::merge::output
