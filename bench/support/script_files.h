#pragma once
// What the parse benchmarks share: the script files of a game or mod root, read into memory in
// path order, and the process's peak resident memory for their report lines.

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kelm/util/ascii.h"

namespace kelm::bench {

inline constexpr const char* kContentFolders[] = {
    "common", "customizable_localization", "decisions", "events", "gfx",   "history",
    "hints",  "interface",                 "map",       "missions", "music", "sound", "tutorial",
};

inline bool is_script_extension(const std::filesystem::path& p) {
  const std::string ext = util::ascii_lowercase(p.extension().string());
  return ext == ".txt" || ext == ".gui" || ext == ".gfx" || ext == ".lua";
}

struct SourceFile {
  std::string relative;
  std::string bytes;
};

// The relative paths of every script file (.txt, .gui, .gfx, .lua) under the content folders of
// `root`, sorted.
inline std::vector<std::string> list_script_files(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  for (const auto& top : fs::directory_iterator(root)) {
    if (!top.is_directory()) continue;
    const std::string name = util::ascii_lowercase(top.path().filename().string());
    if (std::find(std::begin(kContentFolders), std::end(kContentFolders), name) == std::end(kContentFolders)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(top.path()))
      if (entry.is_regular_file() && is_script_extension(entry.path()))
        out.push_back(fs::relative(entry.path(), root).generic_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every script file under the content folders of `root`, read, sorted by relative path.
inline std::vector<SourceFile> read_script_files(const std::filesystem::path& root) {
  std::vector<SourceFile> files;
  for (std::string& relative : list_script_files(root)) {
    std::string bytes = read_bytes(root / relative);
    files.push_back({std::move(relative), std::move(bytes)});
  }
  return files;
}

inline std::size_t total_bytes(const std::vector<SourceFile>& files) {
  std::size_t bytes = 0;
  for (const auto& f : files) bytes += f.bytes.size();
  return bytes;
}

inline double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace kelm::bench
