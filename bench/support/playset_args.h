#pragma once
// The command line of the benchmarks that merge or diff a playset: GAME MOD [MOD...] with
// --threads T and, for some, --scale K.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelm::bench {

struct PlaysetArgs {
  std::vector<std::filesystem::path> roots;  // the game first, then the mods
  int threads = 1;
  int scale = 1;
};

// Prints what is wrong (or `usage`) and returns nothing when the command line is off: an unknown
// option, fewer than two roots, or a root that is not a directory.
inline std::optional<PlaysetArgs> parse_playset_args(int argc, char** argv, const char* usage, bool takes_scale) {
  PlaysetArgs args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (takes_scale && arg == "--scale" && i + 1 < argc) {
      args.scale = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--threads" && i + 1 < argc) {
      args.threads = std::max(1, std::atoi(argv[++i]));
    } else if (arg.starts_with("--")) {
      std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
      return std::nullopt;
    } else {
      args.roots.emplace_back(arg);
    }
  }
  if (args.roots.size() < 2) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return std::nullopt;
  }
  for (const std::filesystem::path& root : args.roots)
    if (!std::filesystem::is_directory(root)) {
      std::fprintf(stderr, "not a directory: %s\n", root.c_str());
      return std::nullopt;
    }
  return args;
}

}  // namespace kelm::bench
