#pragma once
// A playset whose one file is large: mod "big" overrides the base game's event modifiers file
// with a copy that changes one value and ends in one line of MB megabytes of new modifier
// definitions; mod "small" changes another value of the same file, so that the two merge.

#include <fmt/format.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::bench::large_file {

namespace fs = std::filesystem;

inline constexpr std::string_view kModifiersFile = "common/event_modifiers/00_event_modifiers.txt";

// Replaces the first `from` of `text`; a game file without it is left unchanged.
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
  if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// At least `bytes` of definitions on one line.
inline std::string one_line_of_definitions(std::size_t bytes) {
  std::string line;
  line.reserve(bytes + 128);
  for (std::size_t i = 0; line.size() < bytes; ++i)
    line += fmt::format("kelm_bench_{} = {{ tax_income = 0.{} global_unrest = -1 land_morale = 0.05 }} ", i, i % 10);
  line += '\n';
  return line;
}

inline void write_mod(const fs::path& root, std::string_view name, const std::string& text) {
  fs::create_directories((root / kModifiersFile).parent_path());
  std::ofstream(root / kModifiersFile, std::ios::binary) << text;
  std::ofstream(root / "descriptor.mod") << fmt::format("name=\"{}\"\nsupported_version=\"1.36.*\"\n", name);
}

// Writes the two mods below `dir`, in playset order.
inline std::vector<fs::path> write_large_file_playset(const fs::path& game, const fs::path& dir, std::size_t megabytes) {
  std::ifstream in(game / kModifiersFile, std::ios::binary);
  const std::string base((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const fs::path big = dir / "big";
  const fs::path small = dir / "small";
  write_mod(big, "big", replaced(base, "interest = -0.5", "interest = -0.6") + "\n" +
                            one_line_of_definitions(megabytes << 20));
  write_mod(small, "small", replaced(base, "inflation_reduction = 0.05", "inflation_reduction = 0.07"));
  return {big, small};
}

}  // namespace kelm::bench::large_file
