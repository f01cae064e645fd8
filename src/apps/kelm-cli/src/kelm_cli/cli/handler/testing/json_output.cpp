/*
 * Writes finished text plus a line feed to a stream and flushes before testing it, so that a write
 * error held back by buffering still comes back as an error text.
 */
#include "kelm_cli/cli/handler/testing/json_output.h"

#include <nlohmann/json.hpp>

#include "kelm_test/model/json_text.h"

namespace kelm_cli::cli::handler::testing {

std::expected<void, std::string> print_document(std::string_view text, std::ostream& out) {
  out << text << '\n';
  out.flush();
  if (!out) return std::unexpected(std::string("cannot write to standard output"));
  return {};
}

std::expected<void, std::string> print_json(const nlohmann::json& value, std::ostream& out) {
  return print_document(kelm_test::model::pretty_json(value), out);
}

}  // namespace kelm_cli::cli::handler::testing
