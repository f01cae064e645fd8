/*
 * Sorts one entry of the game's root into copy, link or leave out, by its lower-cased name and
 * whether it is a directory.
 */
#include "kelm_runner/layout/classify_entry.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "kelm/plugin/store/package_file.h"
#include "kelm/util/ascii.h"

namespace kelm_runner::layout {
namespace {

constexpr std::array<std::string_view, 4> kOwnNames = {"plugins", "kelm-host", "kelm-runtime",
                                                       "kelm-player-runtime"};
constexpr std::array<std::string_view, 3> kLeftOutFiles = {"userdir.txt", "console_history.txt",
                                                           "universal-checksum-patcher.exe"};

bool one_of(std::string_view name, std::span<const std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

EntryTreatment classify_entry(std::string_view name, bool is_directory) {
  const std::string lower = kelm::util::ascii_lowercase(name);
  // Tested before the directory rule: a directory "Plugins" becomes "plugins" and is left out,
  // where the next line would have linked it.
  if (one_of(lower, kOwnNames) || kelm::plugin::store::is_proxy_name(lower)) return EntryTreatment::LeaveOut;
  if (is_directory) return EntryTreatment::Link;
  // Reached by non-directories only, so a directory that bears one of these names is linked.
  if (one_of(lower, kLeftOutFiles)) return EntryTreatment::LeaveOut;
  return EntryTreatment::Copy;
}

}  // namespace kelm_runner::layout
