#pragma once
// The session compiler: one planned game session of a test run becomes a `Bundle`. Compiling is
// a pure function of the plan, the session index and the context, so that the judge can compile
// a session again and compare.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kelm_test/compile/bundle.h"
#include "kelm_test/model/capabilities.h"
#include "kelm_test/plan/group.h"

namespace kelm_test::compile {

std::expected<Bundle, CompileError> compile(const plan::Plan& plan, std::uint64_t session,
                                            const CompileContext& context);

// Every reason the runner cannot run the bundle: the start date, AI off, a shared session.
std::expected<void, Unsupported> check_capabilities(const Bundle& bundle,
                                                    const kelm_runner::RunnerCapabilities& capabilities);

// "tests/events/" dropped from the front, then every "/" as "_".
std::string flatten_helper_path(std::string_view path);

// Backslashes and double quotes escaped, between double quotes.
std::string quote_descriptor_value(std::string_view value);

// The event namespace: "kelm_test_", the mod name's slug and "_" when it has one, then `digits`.
std::string session_namespace(std::string_view mod_name, std::string_view digits);

}  // namespace kelm_test::compile
