#pragma once
// The full screen of the user's terminal: frames drawn into a buffer of the screen's size and
// sent as the changes since the frame before.

#include <expected>
#include <functional>

#include "kelm_cli/tui/term/buffer.h"
#include "kelm_cli/tui/term/frame_writer.h"
#include "kelm_cli/tui/term/term_error.h"
#include "kelm_cli/tui/term/terminal_size.h"

namespace kelm_cli::tui::term {

class Terminal {
 public:
  // A terminal over a descriptor (standard output), sized as the kernel reports, in colour unless
  // NO_COLOR asks otherwise.
  static std::expected<Terminal, TermError> open(int fd);

  // Paints a frame over a cleared buffer of the whole screen and writes what changed.
  std::expected<void, TermError> draw(const std::function<void(Buffer&)>& paint);
  // Takes the new size of a resize event; the next frame is written whole.
  void resize(TerminalSize size) { size_ = size; }

 private:
  Terminal(int fd, TerminalSize size, ColourMode mode) : fd_(fd), size_(size), writer_(mode) {}

  int fd_;
  TerminalSize size_;
  FrameWriter writer_;
};

}  // namespace kelm_cli::tui::term
