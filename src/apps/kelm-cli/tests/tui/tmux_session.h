#pragma once
// Test helper: a program running in a real terminal emulator, tmux, on a tmux server of its own.
// Tests read the screen as text or with its styles, send raw input bytes and pastes, resize the
// window and query the emulator's modes. Every wait polls for a condition until a deadline.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelm_cli::tui::testing {

struct ProgramResult {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;
};

// Runs a program (found on PATH) with its standard output captured; standard error is dropped.
ProgramResult run_program(const std::vector<std::string>& argv);

bool tmux_available();

class TmuxSession {
 public:
  // Starts a detached session of `columns` × `rows` whose one pane runs `command` through the
  // shell, with `environment` ("NAME=value") added. The pane stays after the command ends, so
  // the emulator's state can still be read; destroying the session kills its server.
  TmuxSession(const std::filesystem::path& dir, std::uint16_t columns, std::uint16_t rows, const std::string& command,
              const std::vector<std::string>& environment = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Runs a tmux command on this session's server and answers its output.
  ProgramResult tmux(std::vector<std::string> args) const;
  std::vector<std::string> screen_lines() const;  // the pane as text, one entry per row
  std::string styled_screen() const;              // the pane with its SGR sequences
  std::string format(const std::string& text) const;  // a #{...} format expanded for the pane
  void send_bytes(std::string_view bytes) const;      // written to the program's terminal as they are
  void paste(const std::string& text) const;          // pasted, bracketed when the program asked for it
  void resize(std::uint16_t columns, std::uint16_t rows) const;

  // Polls until `ready` holds for the screen lines; false when the deadline passed first.
  bool wait_for_screen(const std::function<bool(const std::vector<std::string>&)>& ready,
                       std::chrono::seconds deadline = std::chrono::seconds(30)) const;
  bool wait_for_text(const std::string& text, std::chrono::seconds deadline = std::chrono::seconds(30)) const;

 private:
  std::filesystem::path socket_;
};

// Polls `ready` every few milliseconds until it holds or the deadline passes.
bool poll_until(const std::function<bool()>& ready, std::chrono::seconds deadline = std::chrono::seconds(30));

}  // namespace kelm_cli::tui::testing
