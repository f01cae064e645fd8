// A small program that puts one fixed conflict to the terminal dialog twice, as the merge would,
// for the terminal tests that run it inside tmux. It prints each answer on the main screen with
// whether the terminal is back in cooked mode, and between the two questions waits for a line.
//
//   kelm_conflict_driver [--wait-ms N] [--one-candidate]
//     --wait-ms N       waits N ms after printing "ready" before the first question
//     --one-candidate   asks about a key one mod added inside a definition of the base game

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "kelm_cli/tui/conflict_handler/interactive_tui_handler.h"

namespace view = kelm::merge::resolution::conflict_view;

namespace {

view::ConflictView fixed_conflict() {
  view::ConflictView v;
  v.file = "common/ideas/00_ideas.txt";
  v.address_path = {"my_ideas"};
  v.address_key = "category";
  v.conflict_id = "c1";
  v.reason = "two mods changed it differently";
  v.candidates = {{"alpha", "Alpha Mod", {}, "category = DIP", 1},
                  {"beta", "Beta Mod", {}, "category = MIL", 2},
                  {"gamma", "Gamma Mod", {}, "category = ADM", 3}};
  v.vanilla = "category = ADM";
  return v;
}

// One mod renamed a key of a base game definition that another mod removed: only one mod's
// version is there to keep, and the base game has nothing at the place itself.
view::ConflictView one_candidate_conflict() {
  view::ConflictView v;
  v.file = "common/event_modifiers/zzz_kelm_event_modifiers.txt";
  v.source_files = {"common/event_modifiers/01_mission_modifiers.txt"};
  v.address_path = {"horn_modifier"};
  v.address_key = "global_unrest";
  v.conflict_id = "c2";
  v.reason = "policy: definition `horn_modifier`: live class 25 is unreachable from the merged root";
  v.nature = view::ConflictNature::ChangeInRemoved;
  v.candidates = {{"fixes", "Fixes", {}, "global_unrest = -2", 3}};
  v.vanilla_around = "horn_modifier = {\n\tlocal_unrest = -2\n\tdevelopment_cost = -0.05\n}";
  return v;
}

std::string answer_text(const view::ConflictResolution& answer) {
  if (const auto* p = std::get_if<view::PreferCandidate>(&answer)) return fmt::format("PreferCandidate {}", p->index);
  if (const auto* f = std::get_if<view::UseLiveFile>(&answer)) return fmt::format("UseLiveFile [{}]", f->path);
  if (const auto* f = std::get_if<view::UseFile>(&answer)) return fmt::format("UseFile [{}]", f->path);
  if (std::holds_alternative<view::KeepExisting>(answer)) return "KeepExisting";
  if (std::holds_alternative<view::Defer>(answer)) return "Defer";
  return "Abort";
}

std::string cooked_text() {
  struct termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0) return "no terminal";
  const bool cooked = (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0 && (mode.c_lflag & ISIG) != 0;
  return cooked ? "cooked" : "raw";
}

}  // namespace

int main(int argc, char** argv) {
  int wait_ms = 0;
  bool one_candidate = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--wait-ms") == 0 && i + 1 < argc) wait_ms = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--one-candidate") == 0) one_candidate = true;
  }
  std::cout << "ready" << std::endl;
  std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  kelm_cli::tui::conflict_handler::InteractiveTuiHandler handler;
  const view::ConflictView conflict = one_candidate ? one_candidate_conflict() : fixed_conflict();
  for (int round = 1; round <= 2; ++round) {
    handler.set_position(static_cast<std::size_t>(round), 2);
    const view::ConflictResolution answer = handler.on_conflict(conflict);
    std::cout << fmt::format("answer {}: {} ({})", round, answer_text(answer), cooked_text()) << std::endl;
    if (round == 1) {
      std::string line;
      std::getline(std::cin, line);
    }
  }
  return 0;
}
