#pragma once
// The error of reading playset files, launcher descriptors and mod descriptors: the file
// concerned, what went wrong, and whether it was the reading, the format or a replace_path
// value.

#include <cstdint>
#include <filesystem>
#include <string>

#include "kelm/platform/fs/error.h"

namespace kelm::playset {

struct ParseError {
  enum class Kind : std::uint8_t { Io = 0, Format = 1, ReplacePath = 2 };

  std::filesystem::path path;
  std::string message;
  Kind kind = Kind::Io;

  // An I/O error whose message is the system's text for `error`.
  static ParseError io(std::filesystem::path path, const platform::fs::FsError& error);
  static ParseError io(std::filesystem::path path, std::string message);
  static ParseError format(std::filesystem::path path, std::string message);

  // "{path}: {message}"
  std::string display() const;
};

}  // namespace kelm::playset
