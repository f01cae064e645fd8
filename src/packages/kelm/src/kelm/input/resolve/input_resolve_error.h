#pragma once
// The error of input resolution, the inventory and the summaries: the file or directory it is
// about and the message; `PlaylistFormat` for errors in the content of an input file.

#include <filesystem>
#include <string>

#include "kelm/playset/parse_error.h"

namespace kelm::input::resolve {

enum class InputResolveErrorKind { PlaylistFormat, Io };

struct InputResolveError {
  InputResolveErrorKind kind = InputResolveErrorKind::Io;
  std::filesystem::path path;
  std::string message;

  static InputResolveError io(std::filesystem::path path, std::string message) {
    return {InputResolveErrorKind::Io, std::move(path), std::move(message)};
  }
  static InputResolveError format(std::filesystem::path path, std::string message) {
    return {InputResolveErrorKind::PlaylistFormat, std::move(path), std::move(message)};
  }
  // A format error keeps its file and message; any other becomes "failed to read Playset: {}".
  static InputResolveError from_playset_error(const playset::ParseError& error);

  // "{path}: {message}"
  std::string display() const;
  // InputResolveError { kind: Io, path: "…", message: "…" }
  std::string debug() const;

  friend bool operator==(const InputResolveError&, const InputResolveError&) = default;
};

}  // namespace kelm::input::resolve
