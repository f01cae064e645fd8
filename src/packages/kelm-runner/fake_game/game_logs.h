#pragma once
// The two logs the game keeps in its user directory: "logs/game.log", where the `log` effect
// writes, and "logs/error.log", where script it does not understand is reported. Every line is
// flushed at once, because the runner reads game.log while the game runs and kills the game as
// soon as every test case has logged its end.

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "behaviours.h"
#include "calendar.h"

namespace kelm_fake_game {

class GameLogs {
 public:
  // Creates the logs folder and both files, empty (error.log not under no-error-log).
  GameLogs(const std::filesystem::path& user_dir, const Behaviours& behaviours);
  ~GameLogs();
  GameLogs(const GameLogs&) = delete;
  GameLogs& operator=(const GameLogs&) = delete;

  // One `log` effect's line, changed or dropped as the behaviours ask.
  void event_line(Date date, std::string_view text);
  // One error.log entry, after the "[fake_eu4]: " source marker.
  void error(std::string_view message);

 private:
  std::FILE* game_ = nullptr;
  std::FILE* errors_ = nullptr;
  const Behaviours& behaviours_;
};

// The text with the run id of its test marker (the word after "KELM_TEST_V2") replaced, so that
// it reads as a record of another run; other texts are returned unchanged.
std::string with_foreign_marker(std::string_view text);

}  // namespace kelm_fake_game
