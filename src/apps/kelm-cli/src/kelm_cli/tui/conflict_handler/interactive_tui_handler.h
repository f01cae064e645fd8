#pragma once
// The merge's conflict handler at a terminal: each open conflict is put to the user in a
// full-screen dialog, which takes the terminal for that one question and gives it back before it
// answers. Whatever goes wrong, the conflict is deferred: a merge never stops because the dialog
// failed.

#include <cstddef>
#include <cstdint>

#include "kelm/merge/resolution/conflict_handler.h"
#include "kelm/merge/resolution/questions.h"
#include "kelm_cli/tui/conflict_handler/conflict_resolver.h"

namespace kelm_cli::tui::conflict_handler {

class InteractiveTuiHandler final : public kelm::merge::resolution::conflict_handler::ConflictHandler {
 public:
  kelm::merge::resolution::conflict_view::ConflictResolution on_conflict(
      const kelm::merge::resolution::conflict_view::ConflictView& view) override;
  std::uint32_t capability() const override { return 2; }
  void set_position(std::size_t index, std::size_t total) override { counter_.set_unit_position(index, total); }
  void set_questions_ahead(std::size_t later, bool complete) override { counter_.set_later(later, complete); }

 private:
  kelm::merge::resolution::questions::QuestionCounter counter_;
};

// The handler's answer for what the dialog decided; a choice outside the view's `candidates`
// and a file without a path are deferrals, a path is read when the output is written, and an
// interrupt stops the merge as an abort does.
kelm::merge::resolution::conflict_view::ConflictResolution resolution_for(const ResolverOutcome& outcome,
                                                                         std::size_t candidates);

}  // namespace kelm_cli::tui::conflict_handler
