#pragma once
// Background threads of the browser: started detached, since nothing ever waits for them, with an
// optional name and stack size. A thread that cannot be started throws `failure_text`, so the
// terminal loop unwinds and restores the terminal before the message shows.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kelm_cli::tui::browser::session {

struct ThreadOptions {
  std::optional<std::string> name;        // at most 15 bytes, as the system allows
  std::optional<std::size_t> stack_size;  // the platform default when none
  std::string failure_text;
};

void spawn_detached(const ThreadOptions& options, std::function<void()> body);

}  // namespace kelm_cli::tui::browser::session
