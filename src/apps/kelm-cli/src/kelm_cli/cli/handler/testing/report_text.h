#pragma once
// The text a finished run and a `--no-run` print: one line per case with its failures, missing
// checks and notes, the summary, where the artifacts are; or the written bundle paths.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>

#include "kelm_test/report/report.h"

namespace kelm_cli::cli::handler::testing {

// Milliseconds as seconds with one decimal: 1549 gives "1.5".
std::string seconds_text(std::uint64_t ms);

// The case lines, the summary line and "Artifacts: {output}".
void print_text_report(const kelm_test::report::Report& report, const std::filesystem::path& output,
                       std::ostream& out);

// One path a line, in the given order.
void print_bundle_paths(std::span<const std::filesystem::path> paths, std::ostream& out);

}  // namespace kelm_cli::cli::handler::testing
