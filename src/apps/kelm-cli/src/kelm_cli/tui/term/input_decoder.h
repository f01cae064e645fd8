#pragma once
// Turns the bytes the terminal sends into events. Sequences may be split across reads: the
// unfinished end of one read waits for the next, except a lone ESC, which is the Esc key.

#include <string>
#include <string_view>
#include <vector>

#include "kelm_cli/tui/term/event.h"

namespace kelm_cli::tui::term {

class InputDecoder {
 public:
  // Decodes the bytes of one read, appending every complete event to `out`. Unknown sequences
  // are dropped whole, and a malformed one ends before the byte that breaks it.
  void feed(std::string_view bytes, std::vector<Event>& out);

 private:
  std::string pending_;
};

}  // namespace kelm_cli::tui::term
