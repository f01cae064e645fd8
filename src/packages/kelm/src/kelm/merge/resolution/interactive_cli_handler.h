#pragma once
// The command-line prompt: shows a conflict on standard error and reads the user's choice from
// standard input, asking only when both are terminals.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kelm/merge/resolution/conflict_handler.h"
#include "kelm/merge/resolution/questions.h"
#include "kelm/platform/process/line_reader.h"

namespace kelm::merge::resolution::interactive_cli_handler {

class InteractiveCliHandler final : public conflict_handler::ConflictHandler {
 public:
  // `terminals` says whether both descriptors are terminals; without them every conflict is
  // deferred with a note.
  InteractiveCliHandler(int input_fd, int output_fd, bool terminals)
      : owned_input_(std::make_unique<platform::process::LineReader>(input_fd, -1)),
        input_(owned_input_.get()),
        output_fd_(output_fd),
        terminals_(terminals) {}
  // Reads through a reader shared with the command's other questions; once the reader is woken
  // (an interrupt), the merge is aborted.
  InteractiveCliHandler(platform::process::LineReader& input, int output_fd, bool terminals)
      : input_(&input), output_fd_(output_fd), terminals_(terminals) {}
  // The process's standard-input reader and standard error.
  static InteractiveCliHandler for_terminal();

  conflict_view::ConflictResolution on_conflict(const conflict_view::ConflictView& view) override;
  std::uint32_t capability() const override { return 2; }
  void set_position(std::size_t index, std::size_t total) override { counter_.set_unit_position(index, total); }
  void set_questions_ahead(std::size_t later, bool complete) override { counter_.set_later(later, complete); }

 private:
  // A line without its break; nothing at end of input; the system's text on a read error.
  std::optional<std::expected<std::string, std::string>> read_line();
  void write(std::string_view text) const;
  void show(const conflict_view::ConflictView& view) const;
  std::optional<conflict_view::ConflictResolution> attempt(const conflict_view::ConflictView& view);
  conflict_view::ConflictResolution ask(const conflict_view::ConflictView& view);
  std::optional<std::string> answer_line();

  std::unique_ptr<platform::process::LineReader> owned_input_;
  platform::process::LineReader* input_;
  int output_fd_;
  bool terminals_;
  questions::QuestionCounter counter_;
  bool woken_ = false;
};

}  // namespace kelm::merge::resolution::interactive_cli_handler
