#include "kelm/logging/progress.h"

#include <atomic>

#include <fmt/format.h>

namespace kelm::logging {
namespace {

// Written once by the command line before any other thread starts, read from any thread after.
std::atomic<int> g_progress_verbosity{1};

std::string& prefix_text() {
  static std::string prefix = "[merge]";
  return prefix;
}

}  // namespace

void configure_progress(std::string_view command, int verbosity) {
  prefix_text() = fmt::format("[{}]", command);
  g_progress_verbosity.store(verbosity, std::memory_order_release);
}

bool progress_shown(ProgressDetail detail) {
  const int verbosity = g_progress_verbosity.load(std::memory_order_acquire);
  if (verbosity < 0) return false;
  switch (detail) {
    case ProgressDetail::Stage: return true;
    case ProgressDetail::Detail: return verbosity > 0;
    case ProgressDetail::File: return verbosity > 1;
  }
  return false;
}

const std::string& progress_prefix() { return prefix_text(); }

}  // namespace kelm::logging
