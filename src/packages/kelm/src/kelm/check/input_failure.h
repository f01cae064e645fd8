#pragma once
// How a check reports that its input could not be resolved: a failure to read or parse the
// input file itself is a finding of the check ("playset-parse-error"); every other failure stops
// the check as a fatal error.

#include <filesystem>
#include <string>

#include "kelm/input/resolve/input_resolve_error.h"

namespace kelm::check {

struct InputFailure {
  std::filesystem::path path;
  std::string message;
  bool resolution_failure = true;  // false: the input file itself could not be read or parsed
};

// The input file's own failures are the format errors that name it and the read failures
// ("failed to read Playset: ...") of it; everything else is a resolution failure. The message of
// an own failure of a `.toml` file other than kelm.toml adds "; project files are named kelm.toml".
InputFailure classify_input_failure(const input::resolve::InputResolveError& error,
                                    const std::filesystem::path& input_path);

}  // namespace kelm::check
