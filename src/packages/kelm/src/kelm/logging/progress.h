#pragma once
// How much progress a command shows on standard error, and under which name. The command line
// sets both once, before its handler runs: `-q` shows none, the default shows the stage lines a
// user follows (a few per stage), `-v` adds the detail lines, `-vv` a line per file. Until it is set, every line shows
// under "merge", so that library callers and tests see what they always saw.

#include <string>
#include <string_view>

namespace kelm::logging {

enum class ProgressDetail {
  Stage,   // a stage of the command starts or ends, or something went wrong in it
  Detail,  // per mod, per sub-stage figures
  File,    // one line per file read
};

// `command` names the lines ("check", "graph", "merge"); `verbosity` is times -v minus times -q.
void configure_progress(std::string_view command, int verbosity);

bool progress_shown(ProgressDetail detail);

// "[check]", "[graph]", "[merge]": the prefix of the running command's progress lines.
const std::string& progress_prefix();

}  // namespace kelm::logging
