#pragma once
// `--api`: the annotation language described for authors and tools, straight from the
// annotation catalogue, without reading a mod or a game.

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_annotation/catalogue/catalogue.h"

namespace kelm_cli::cli::handler::testing {

using kelm_annotation::catalogue::AnnotationSpec;

// In catalogue order, every annotation named `name` or having a parameter of that name (byte
// for byte); every annotation for an empty name.
std::vector<AnnotationSpec> select_annotation_specs(std::span<const AnnotationSpec> specs, std::string_view name);

// {"annotations": [...]}, every object sorted by key.
nlohmann::json annotation_document(std::span<const AnnotationSpec> specs);

// Each annotation's heading and description, its parameters (only the one named `name` when
// `name` names a parameter rather than the annotation), its positional argument, and a blank line.
void print_api_text(std::span<const AnnotationSpec> specs, std::string_view name, std::ostream& out);

}  // namespace kelm_cli::cli::handler::testing
