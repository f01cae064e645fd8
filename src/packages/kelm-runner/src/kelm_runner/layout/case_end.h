#pragma once
// Recognising in the game log that every case of a session has logged its end record, the
// line ending in "{case prefix} END".

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_test/compile/bundle.h"

namespace kelm_runner::layout {

// True when, for every case of the bundle, some line of `log` ends with that case's end
// record once trailing white space is removed. A bundle without cases has ended.
bool all_cases_ended(std::string_view log, const kelm_test::compile::Bundle& bundle);

// The same answer for a log that grows while the game runs, reading only what was added since
// the last look: complete lines are tested once, the unfinished last line at every look.
class CaseEndWatcher {
 public:
  CaseEndWatcher(const kelm_test::compile::Bundle& bundle, std::filesystem::path log);

  // Reads what the log gained; a log that cannot be read, or that holds bytes that are not
  // UTF-8, says false, as a whole read of it would.
  bool all_ended();

 private:
  std::filesystem::path log_;
  std::string marker_prefix_;
  std::vector<std::string> end_records_;
  std::vector<bool> seen_;
  std::uint64_t offset_ = 0;  // bytes of complete lines already tested
  bool invalid_ = false;      // a complete line was not UTF-8
};

}  // namespace kelm_runner::layout
