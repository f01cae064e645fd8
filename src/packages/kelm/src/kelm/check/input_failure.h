#pragma once
// How a check reports that its input could not be resolved: a failure to read or parse the
// input file itself is a finding of the check ("playset-parse-error"); every other failure stops
// the check as a fatal error.

#include <filesystem>
#include <string>

#include "kelm/input/request/input_request.h"
#include "kelm/input/resolve/input_resolve_error.h"

namespace kelm::check {

struct InputFailure {
  std::filesystem::path path;
  std::string message;
  bool resolution_failure = true;  // false: the input file itself could not be read or parsed
  bool project_file = false;       // the input was read as a TOML project file, not a JSON playset
};

// The input file's own failures are the format errors that name it and the read failures
// ("failed to read Playset: ...") of it; everything else is a resolution failure.
InputFailure classify_input_failure(const input::resolve::InputResolveError& error,
                                    const input::request::InputSource& source);

// What failed to parse, saying how the file was read: "failed to parse project file (read as
// TOML)" or "failed to parse Playset JSON".
std::string input_failure_headline(const InputFailure& failure);

}  // namespace kelm::check
