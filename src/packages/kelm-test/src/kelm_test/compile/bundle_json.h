#pragma once
// The JSON value of a compiled session, as bundle.json holds it: every object sorted by key.

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

#include "kelm_test/compile/bundle.h"

namespace kelm_test::compile {

// {"check": "scope" | "fixture" | "invoked" | "expect"} with the variant's indexes (and fixture
// name) beside the tag.
void to_json(nlohmann::ordered_json& out, const CheckKind& kind);

// The bundle's thirteen members; the writer adds "source_root".
nlohmann::json bundle_json(const Bundle& bundle);

// The text of bundle.json: the bundle's members with "source_root", pretty, without a final
// line feed.
std::string bundle_file_text(const Bundle& bundle, std::string_view source_root);

}  // namespace kelm_test::compile
