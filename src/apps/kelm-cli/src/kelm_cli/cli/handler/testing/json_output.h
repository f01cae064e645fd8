#pragma once
// Printing a test document on standard output: its pretty text and one line feed.

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <ostream>
#include <string>
#include <string_view>

namespace kelm_cli::cli::handler::testing {

// `text` and a line feed; "cannot write to standard output" when the stream fails.
std::expected<void, std::string> print_document(std::string_view text, std::ostream& out);

// A document built as a value (keys in byte order), pretty, with a line feed.
std::expected<void, std::string> print_json(const nlohmann::json& value, std::ostream& out);

}  // namespace kelm_cli::cli::handler::testing
