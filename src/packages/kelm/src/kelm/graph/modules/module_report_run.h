#pragma once
// The module report of a playset: bind it, project its symbols onto the module view, let the
// labels settle and count each module's size, each mod's share and the modules where mods collide.

#include <cstdint>
#include <expected>
#include <string>

#include "kelm/check/runtime/runtime_overlap_state.h"
#include "kelm/graph/modules/module_graph.h"
#include "kelm/graph/modules/module_labels.h"
#include "kelm/graph/modules/report/module_report.h"
#include "kelm/input/base_game_data.h"
#include "kelm/input/request/input_request.h"

namespace kelm::graph::modules {

// The counts of the report; its merge-trace edges are left empty for the caller to fill.
report::ModuleReport assemble_module_report(const ModuleGraph& graph, const ModuleLabels& labels);

report::ModuleReport run_module_report(const check::runtime::RuntimeOverlapState& state, std::uint32_t passes);

// Binds the playset first; the binding's error text is the failure.
std::expected<report::ModuleReport, std::string> run_module_report_for_request(
    const input::request::InputRequest& request, bool include_base, std::uint32_t passes,
    const input::BaseGameData& base_data = input::default_base_game_data());

}  // namespace kelm::graph::modules
