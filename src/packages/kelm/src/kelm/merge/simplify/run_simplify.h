#pragma once
// Simplify: a copy of one mod of a playset without the definitions that the playset's runtime
// overlap marks as discardable (equal to what is in effect anyway), and a report that lists every
// definition of the mod once, with what became of it. The source mods and the game are only read.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "kelm/input/base_game_data.h"
#include "kelm/input/request/input_request.h"

namespace kelm::merge::simplify {

struct SimplifyOptions {
  std::string target;  // mod id of the mod to simplify
  std::filesystem::path out;
  bool no_game_base = false;
};

struct SimplifyOutcome {
  std::filesystem::path report_path;
  std::filesystem::path output_dir;
  std::uint64_t removed_definitions = 0;
  std::uint64_t removed_files = 0;
  std::uint64_t copied_files = 0;
  // Definitions that could not be removed and files left unchanged, for standard error.
  std::vector<std::string> warnings;
};

std::expected<SimplifyOutcome, std::string> run_simplify_with_options(
    const input::request::InputRequest& request, const SimplifyOptions& options,
    const input::BaseGameData& base_data = input::default_base_game_data());

}  // namespace kelm::merge::simplify
