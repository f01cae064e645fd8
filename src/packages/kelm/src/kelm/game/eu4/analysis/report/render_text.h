#pragma once
// The human-readable check report: header, counters, analysis figures, fatal errors, one line
// per listed finding and a table of findings by rule.

#include <string>

#include "kelm/model/analysis/check_result.h"

namespace kelm::game::eu4::analysis::report {

// The report for `result`; `include_advisory` lists all findings, else the strict ones only.
// Severities are coloured when `colour` is set and standard output is a colour terminal.
std::string render_text(const model::analysis::CheckResult& result, bool colour, bool include_advisory);

// The same with the terminal test already made: `styled` writes the escape sequences.
std::string format_report(const model::analysis::CheckResult& result, bool styled, bool include_advisory);

// Whether standard output takes colour: a terminal, and NO_COLOR not turning it off.
bool stdout_takes_colour();

}  // namespace kelm::game::eu4::analysis::report
