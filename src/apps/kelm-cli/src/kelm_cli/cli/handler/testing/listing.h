#pragma once
// The listing of a plan: printed instead of running for `--collect-only`, when findings block
// the run and when nothing is selected.

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <ostream>
#include <string>
#include <vector>

#include "kelm_cli/cli/arg/value_enums.h"
#include "kelm_test/diagnostic/diagnostic.h"
#include "kelm_test/plan/group.h"

namespace kelm_cli::cli::handler::testing {

// {"cases", "diagnostics", "not_run"}, every object sorted by key.
nlohmann::json listing_document(const kelm_test::plan::Plan& plan,
                                const std::vector<kelm_test::diagnostic::Diagnostic>& diagnostics);

// "Deselected", "Skipped { message: None }", "Ignored { message: Some(\"slow\") }".
std::string not_run_debug_text(const kelm_test::plan::NotRunReason& reason);

// Text: one line per case and per left-out case on `out`, the diagnostics on `err`. JSON: the
// listing document on `out`. In both, a plan without cases ends with the hint on `err`.
std::expected<void, std::string> print_test_listing(const kelm_test::plan::Plan& plan,
                                                    const std::vector<kelm_test::diagnostic::Diagnostic>& diagnostics,
                                                    arg::OutputFormatArg format, std::ostream& out, std::ostream& err);

}  // namespace kelm_cli::cli::handler::testing
