#pragma once
// Where the browser's input comes from: one inspection of the installed game and a playset, and
// what an analysis of that playset needs. Sources are called on the inspection threads, so they
// keep no mutable state.

#include <filesystem>
#include <optional>
#include <variant>

#include "kelm/input/inspect/current_input.h"

namespace kelm_cli::tui::browser::session {

namespace analysis_input {
// The launcher's current playset, with an inspection of its own for the analysis thread.
struct CurrentPlayset {
  kelm::input::inspect::CurrentEu4Input inspection;
};
// A playset or project file named explicitly; the merge arguments carry it as their playset.
struct ExplicitPlayset {
  std::filesystem::path playset_path;
};
}  // namespace analysis_input

using AnalysisInput = std::variant<analysis_input::CurrentPlayset, analysis_input::ExplicitPlayset>;

struct InspectionResult {
  kelm::input::inspect::CurrentEu4Input inspection;
  std::optional<AnalysisInput> analysis_input;
  bool base_data_ready = false;
};

class BrowserSource {
 public:
  virtual ~BrowserSource() = default;
  virtual InspectionResult inspect() const = 0;
};

// The installed game and the launcher's current playset.
class CurrentEu4Source final : public BrowserSource {
 public:
  InspectionResult inspect() const override;
};

}  // namespace kelm_cli::tui::browser::session
