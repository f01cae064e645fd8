#pragma once
// The error of the source-repair operations: one message text.

#include <string>

#include "kelm/platform/fs/error.h"
#include "kelm/platform/fs/io_error.h"

namespace kelm::repair {

struct RepairError {
  std::string message;

  // The I/O error's display text; the error itself is not kept.
  static RepairError from_io(const platform::fs::IoError& error) { return {error.display()}; }
  static RepairError from_io(const platform::fs::FsError& error) { return {error.display()}; }

  const std::string& display() const { return message; }
};

}  // namespace kelm::repair
