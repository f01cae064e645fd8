/*
 * Opens the two log files and writes formatted lines to them. Event lines first pass through the
 * behaviours, which can drop a line or swap its run id; error entries are written unchanged.
 */
#include "game_logs.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

namespace kelm_fake_game {

namespace {

constexpr std::string_view kMarker = "KELM_TEST_V2 ";
constexpr std::string_view kForeignRunId = "foreign-run";

void write_line(std::FILE* file, std::string_view line) {
  // A log that was not opened is null, so under no-error-log error() quietly drops its entries.
  if (file == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file);
  std::fputc('\n', file);
  std::fflush(file);
}

}  // namespace

// The behaviours are kept by reference and must outlive this object.
GameLogs::GameLogs(const std::filesystem::path& user_dir, const Behaviours& behaviours) : behaviours_(behaviours) {
  const auto dir = user_dir / "logs";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  game_ = std::fopen((dir / "game.log").c_str(), "wb");
  if (!behaviours.no_error_log) errors_ = std::fopen((dir / "error.log").c_str(), "wb");
}

GameLogs::~GameLogs() {
  if (game_ != nullptr) std::fclose(game_);
  if (errors_ != nullptr) std::fclose(errors_);
}

void GameLogs::event_line(Date date, std::string_view text) {
  if (behaviours_.no_end && text.ends_with(" END")) return;
  const std::string shown = behaviours_.foreign_marker ? with_foreign_marker(text) : std::string(text);
  write_line(game_, fmt::format("[effectimplementation.cpp:1]: EVENT [{}]: {}", format_date(date), shown));
}

void GameLogs::error(std::string_view message) { write_line(errors_, fmt::format("[fake_eu4]: {}", message)); }

std::string with_foreign_marker(std::string_view text) {
  const auto at = text.find(kMarker);
  if (at == std::string_view::npos) return std::string(text);
  const auto id_begin = at + kMarker.size();
  // When the id is the last word, find gives npos and min turns it into the text's end.
  // `KELM_TEST_V2 abc END` becomes `KELM_TEST_V2 foreign-run END`.
  const auto id_end = std::min(text.find(' ', id_begin), text.size());
  return fmt::format("{}{}{}", text.substr(0, id_begin), kForeignRunId, text.substr(id_end));
}

}  // namespace kelm_fake_game
