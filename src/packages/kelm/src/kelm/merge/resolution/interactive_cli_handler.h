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
  // (an interrupt), every conflict is deferred without asking.
  InteractiveCliHandler(platform::process::LineReader& input, int output_fd, bool terminals)
      : input_(&input), output_fd_(output_fd), terminals_(terminals) {}
  // The process's standard-input reader and standard error.
  static InteractiveCliHandler for_terminal();

  conflict_view::ConflictResolution on_conflict(const conflict_view::ConflictView& view) override;
  std::uint32_t capability() const override { return 2; }
  void set_position(std::size_t index, std::size_t total) override {
    index_ = index;
    total_ = total;
  }
  void set_deferred_count(std::size_t count) override { deferred_ = count; }

 private:
  // A line without its break; nothing at end of input; the system's text on a read error.
  std::optional<std::expected<std::string, std::string>> read_line();
  void write(std::string_view text) const;
  void show(const conflict_view::ConflictView& view) const;
  std::optional<conflict_view::ConflictResolution> attempt(const conflict_view::ConflictView& view);
  std::optional<std::string> answer_line();

  std::unique_ptr<platform::process::LineReader> owned_input_;
  platform::process::LineReader* input_;
  int output_fd_;
  bool terminals_;
  std::size_t index_ = 1;
  std::size_t total_ = 1;
  std::size_t deferred_ = 0;
  bool woken_ = false;
};

}  // namespace kelm::merge::resolution::interactive_cli_handler
