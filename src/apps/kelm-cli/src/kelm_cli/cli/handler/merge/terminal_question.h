#pragma once
// The yes/no questions of `merge` (commit this analysis? replace this output?): asked on
// standard error only when standard input and standard error are both terminals, answered by
// one line of standard input; only "y" and "yes" (any case, blanks around) agree.

#include <expected>
#include <string>
#include <string_view>

#include "kelm/platform/process/line_reader.h"

namespace kelm_cli::cli::handler::merge {

// Where a question goes and its answer comes from.
struct Terminal {
  kelm::platform::process::LineReader& input;
  int output_fd;
  bool interactive;  // both ends are terminals

  // Standard input (the process's one reader) and standard error.
  static Terminal standard();
};

enum class Answer { Yes, No, Interrupted };

// "y" or "yes" once trimmed of Unicode white space and lower-cased in ASCII.
bool is_yes(std::string_view line);

// Writes `question` (no line break) in one write, reads one line. The end of input is a no; an
// interrupt while waiting is Interrupted. A write or read failure is returned as its text.
std::expected<Answer, std::string> ask(const Terminal& terminal, std::string_view question);

// Writes a whole line (a line break is added) to the terminal's output, ignoring failures.
void tell(const Terminal& terminal, std::string_view line);

}  // namespace kelm_cli::cli::handler::merge
