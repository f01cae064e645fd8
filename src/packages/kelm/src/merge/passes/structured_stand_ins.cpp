#include "merge/passes/structured_stand_ins.h"

#include <sstream>
#include <vector>

#include "game/eu4/script/canonical_encoding.h"
#include "merge/kernel/tree/lowering.h"
#include "merge/structured/trivia/statement_equality.h"
#include "util/debug_quoted.h"

namespace kelm::merge::passes {

std::ostream& operator<<(std::ostream& os, const Partition& partition) {
  if (partition.kind == Partition::Kind::FileNode) return os << "FileNode";
  return os << "Definition(" << util::debug_quoted(partition.name) << ")";
}

std::string debug_partition_set(const std::set<Partition>& partitions) {
  std::ostringstream os;
  os << "{";
  const char* separator = "";
  for (const Partition& p : partitions) {
    os << separator << p;
    separator = ", ";
  }
  os << "}";
  return os.str();
}

std::map<Partition, std::vector<AstStatement>> partition_statements(std::string_view,
                                                                     std::span<const AstStatement> statements) {
  std::map<Partition, std::vector<AstStatement>> out;
  for (const AstStatement& s : statements) {
    if (!s.is_item()) continue;
    out[Partition::file_node()].assign(statements.begin(), statements.end());
    return out;
  }
  for (const AstStatement& s : statements)
    if (s.is_assignment()) out[Partition::definition(std::string(s.key()))].push_back(s);
  return out;
}

std::expected<NormalizedTree, kernel::tree::AstAdapterError> normalize_partition(
    std::span<const AstStatement> statements, const NormalizationContext& context) {
  game::eu4::script::parser::AstFile file;
  file.statements.assign(statements.begin(), statements.end());
  structured::trivia::strip_comments(file.statements);
  return kernel::tree::normalize_file_tree(file, *context.policy);
}

std::expected<bool, std::string> compare_review_sources(std::string_view, const AstStatement& base,
                                                        const AstStatement& merged,
                                                        const game::eu4::content::MergePolicies&) {
  std::vector<std::uint8_t> a, b;
  encode_statement(base, a);
  encode_statement(merged, b);
  return a == b;
}

}  // namespace kelm::merge::passes
