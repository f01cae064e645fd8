/*
 * Rebuilds a statement list so that an assignment whose key has an entry in the contributors map
 * is preceded by a one-line comment naming that key and its mods.
 */
#include "kelm/merge/backend/provenance_comments.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <string_view>

namespace kelm::merge::backend {
namespace {

using game::eu4::script::parser::AstStatement;

// A display name may carry any byte; a comment line must not end early or carry control bytes.
std::string comment_safe(std::string_view text) {
  std::string out(text);
  // The cast matters where char is signed: bytes from 0x80 up would be negative, count as below
  // 0x20 and blank out UTF-8 letters.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

}  // namespace

void insert_contributor_comments(std::vector<AstStatement>& statements,
                                 const structured::tree_kernel::ContributorsByKey& contributors, const ModNames& names) {
  std::vector<AstStatement> out;
  out.reserve(statements.size());
  for (AstStatement& statement : statements) {
    if (statement.is_assignment()) {
      if (const auto found = contributors.find(statement.key()); found != contributors.end()) {
        // These views point into `contributors` and `names`, so neither may change before the join
        // below has copied the text.
        std::vector<std::string_view> shown;
        for (const std::string& id : found->second) {
          const auto name = names.find(id);
          shown.push_back(name == names.end() ? std::string_view(id) : std::string_view(name->second));
        }
        out.push_back(AstStatement::comment(comment_safe(fmt::format("kelm: {} from {}", found->first, fmt::join(shown, ", "))), {}));
      }
    }
    out.push_back(std::move(statement));
  }
  statements = std::move(out);
}

}  // namespace kelm::merge::backend
