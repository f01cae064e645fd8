#pragma once
// The graph command's work outside the module report: bind the playset, build the call, mod
// dependency and definition dependency graphs, and write them whole ("input"), cut down to the
// base game ("base-game") and to each mod ("mods/<id>"), plus the call tree around a root
// definition ("trees"). Semantic mode hands the whole run to the semantic graph run.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kelm/graph/export/graph_export_options.h"
#include "kelm/check/runtime/runtime_overlap_state.h"
#include "kelm/input/base_game_data.h"
#include "kelm/input/request/input_request.h"

namespace kelm::graph::export_ {

std::expected<GraphExportResult, std::string> run_graph_with_options(input::request::InputRequest request,
                                                                     const std::filesystem::path& output_dir,
                                                                     const GraphExportOptions& options,
                                                                     const input::BaseGameData& base_data =
                                                                         input::default_base_game_data());

// The work after binding: build the three graphs from `state` and write every directory the
// options ask for.
std::expected<GraphExportResult, std::string> write_runtime_graphs(const input::request::InputRequest& request,
                                                                   const check::runtime::RuntimeOverlapState& state,
                                                                   const std::filesystem::path& output_dir,
                                                                   const GraphExportOptions& options);

// A mod id as one directory name below "mods": a plain path component as it is; any other id
// with "%", "/", "\", ":" and NUL written as "%XX" and each dot of "." or ".." as "%2E", so that
// no file of the run lands outside the output directory.
std::string mod_directory_name(std::string_view mod_id);

// "{kind}-{name}" with every character of the name that is not an ASCII letter or digit as one
// "_" (a multi-byte character too).
std::string tree_file_stem(const GraphRoot& root);

}  // namespace kelm::graph::export_
