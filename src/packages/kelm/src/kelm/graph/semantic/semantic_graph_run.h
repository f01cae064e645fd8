#pragma once
// The graph command in semantic mode: check the family, resolve and bind the playset, build the
// family's semantic graph and write its two files below "semantic/<family id>" in the output
// directory, each step a stage with start and done (or failed) events on the graph progress
// stream.

#include <expected>
#include <filesystem>
#include <string>

#include "kelm/graph/export/graph_export_options.h"
#include "kelm/input/base_game_data.h"
#include "kelm/input/request/input_request.h"

namespace kelm::graph::semantic {

// Debug records of the run and its stages.
inline constexpr std::string_view kSemanticGraphTarget = "kelm::graph::semantic";

// Reads the family and the include-base flag of `options`. The result carries `output_dir` as
// passed (not the semantic subdirectory). Nothing is cleaned after a failure.
std::expected<export_::GraphExportResult, std::string> run_semantic_graph(input::request::InputRequest request,
                                                                          const std::filesystem::path& output_dir,
                                                                          const export_::GraphExportOptions& options,
                                                                          const input::BaseGameData& base_data =
                                                                              input::default_base_game_data());

}  // namespace kelm::graph::semantic
