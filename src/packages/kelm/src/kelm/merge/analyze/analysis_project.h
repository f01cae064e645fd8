#pragma once
// The project file as a merge analysis reads it: its resolution rules, its emit settings, and
// the bytes of every external file a `use_file` rule names, read once at the start so the run
// never reads them again.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/output/materialize/unit_output.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/project/project.h"
#include "kelm/project/project_config.h"
#include "kelm/project/resolution/resolution_map.h"

namespace kelm::merge::analyze {

struct AnalysisProject {
  project::Project project;
  project::ResolutionMap resolutions;
  project::EmitConfig emit;  // both settings present
  output::FrozenPayloads frozen_sources;
};

// `config` absent: the project files found around `source` (the input's playset or project file).
std::expected<AnalysisProject, error::MergeError> load_analysis_project(
    const std::filesystem::path& source, const std::optional<std::filesystem::path>& config);

// "resolution rule {} matches no file of the merge" for each rule of `resolutions` that selects
// files and names none the plan writes or reads: its outputs and every file of its modules.
std::vector<std::string> unmatched_rule_warnings(const project::ResolutionMap& resolutions,
                                                 const model::merge::MergePlanResult& plan);

}  // namespace kelm::merge::analyze
