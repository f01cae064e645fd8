#pragma once
// What crosses the session channel: each job's results, stamped with the generation the session
// had when the job started, so that results of superseded work are dropped unread.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "kelm_cli/tui/browser/app/analysis_view.h"
#include "kelm_cli/tui/browser/app/app.h"
#include "kelm_cli/tui/browser/session/browser_source.h"
#include "kelm_cli/tui/browser/session/channel.h"

namespace kelm_cli::tui::browser::session {

namespace message {
struct Inspected {
  std::uint64_t generation = 0;
  std::unique_ptr<InspectionResult> result;
};
struct Progress {
  std::uint64_t generation = 0;
  app::AnalysisProgress progress;
};
struct Analyzed {
  std::uint64_t generation = 0;
  std::expected<app::AnalysisView, std::string> outcome;
};
struct DataBuilt {
  std::uint64_t generation = 0;
  std::expected<std::vector<std::string>, std::string> outcome;
};
struct DataBuildStage {
  std::uint64_t generation = 0;
  std::string stage;
  bool finished = false;  // false when the stage starts
};
}  // namespace message

using SessionMessage = std::variant<message::Inspected, message::Progress, message::Analyzed, message::DataBuilt,
                                    message::DataBuildStage>;

using SessionSender = Sender<SessionMessage>;
using SessionReceiver = Receiver<SessionMessage>;

inline std::uint64_t generation_of(const SessionMessage& message) {
  return std::visit([](const auto& m) { return m.generation; }, message);
}

}  // namespace kelm_cli::tui::browser::session
