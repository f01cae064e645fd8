#pragma once
// The "write_merge_report" stage: the merge report and its two sidecars, written into the
// analysed output so that they reach the real output only through the commit.

#include <expected>
#include <filesystem>
#include <string_view>

#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::analyze {

// ".kelm/kelm-merge-report.json" always; ".kelm/kelm-provenance.json" and
// ".kelm/kelm-merge-trace.json" when the report holds provenance or a trace, else a stale file
// of that name is deleted. The first failure ends the stage; files written before it stay.
// `Io` of kind "other": "failed to serialize provenance sidecar {path}: {error}".
error::MergeError provenance_sidecar_error(const std::filesystem::path& path, std::string_view error);

std::expected<void, error::MergeError> write_merge_report(const std::filesystem::path& output_dir,
                                                          const model::merge::MergeReport& report);

}  // namespace kelm::merge::analyze
