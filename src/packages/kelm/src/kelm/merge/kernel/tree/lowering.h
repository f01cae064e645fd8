#pragma once
// Lowering of script statements into normalized trees: every statement, value, list item and
// comment becomes a node labelled by the construct it stands for, holding its text, with the
// semantic keys and signatures that the tree policy gives. If/else_if/else chains are handed to
// the control-flow module.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/tree/ast_adapter_error.h"
#include "kelm/merge/kernel/tree/node_spec.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"
#include "kelm/merge/kernel/tree/tree_policy.h"

namespace kelm::merge::kernel::tree {

using game::eu4::script::parser::AstFile;
using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;

// The keys of the enclosing assignments, outermost first; handed to the entity transform.
using AssignmentPath = std::vector<std::string_view>;
// What the control-flow module keeps while one input is lowered: the review findings it appends,
// and its count of canonical chain lowerings against their budget (a failed attempt lowers the
// chain again as written, so nested failures would otherwise cost exponential time).
struct ControlFlowNotes {
  std::vector<std::string> findings;
  std::uint64_t attempts = 0;
  std::uint64_t budget = 64;
  // Depth of chain lowerings in progress; a chain lowered at depth 0 adds its own share.
  std::uint32_t depth = 0;
  bool exhausted = false;
};
using ParentKey = std::optional<std::string_view>;

struct LoweredFile {
  NormalizedTree tree;
  ControlFlowNotes notes;
};

std::expected<LoweredFile, AstAdapterError> normalize_file(const AstFile& file, const ClausewitzTreePolicy& policy);
std::expected<NormalizedTree, AstAdapterError> normalize_file_tree(const AstFile& file,
                                                                   const ClausewitzTreePolicy& policy);

std::expected<std::vector<NodeSpec>, AstAdapterError> normalize_statements(std::span<const AstStatement> statements,
                                                                           ParentKey parent_key, AssignmentPath& path,
                                                                           const ClausewitzTreePolicy& policy,
                                                                           ControlFlowNotes& notes);
std::expected<NodeSpec, AstAdapterError> normalize_statement(const AstStatement& statement, ParentKey parent_key,
                                                             AssignmentPath& path, const ClausewitzTreePolicy& policy,
                                                             std::optional<SemanticKey> item_key,
                                                             ControlFlowNotes& notes);
std::expected<NodeSpec, AstAdapterError> scalar_node(const AstValue& value, ParentKey parent_key, AssignmentPath& path,
                                                     const ClausewitzTreePolicy& policy, ControlFlowNotes& notes);
NodeSpec block_node(ParentKey key, std::vector<NodeSpec> children);

// Entry points with a fresh, empty assignment path.
std::expected<std::vector<NodeSpec>, AstAdapterError> normalize_statements_scoped(
    std::span<const AstStatement> statements, ParentKey parent_key, const ClausewitzTreePolicy& policy,
    ControlFlowNotes& notes);
std::expected<NodeSpec, AstAdapterError> normalize_statement_keyed(const AstStatement& statement, ParentKey parent_key,
                                                                   const ClausewitzTreePolicy& policy,
                                                                   ControlFlowNotes& notes);
std::expected<NodeSpec, AstAdapterError> normalize_statement_root(const AstStatement& statement,
                                                                  const ClausewitzTreePolicy& policy,
                                                                  ControlFlowNotes& notes);
std::expected<NodeSpec, AstAdapterError> normalize_scalar(const AstValue& value, ParentKey parent_key,
                                                          const ClausewitzTreePolicy& policy, ControlFlowNotes& notes);

// The top-level statements of a file lowered one node at a time, each node as `normalize_file`
// gives it to the file's root: a chain of if/else_if/else is one node, list items are numbered
// over the whole file and the chain budget is the whole file's. A caller comparing two files can
// so stop at the first definition that differs.
class TopLevelLowering {
 public:
  TopLevelLowering(std::span<const AstStatement> statements, const ClausewitzTreePolicy& policy);
  ~TopLevelLowering();
  TopLevelLowering(const TopLevelLowering&) = delete;
  TopLevelLowering& operator=(const TopLevelLowering&) = delete;

  bool done() const;
  // The statements still to lower.
  std::span<const AstStatement> rest() const;
  // The next node; only while not done. After an error the lowering is spent.
  std::expected<NodeSpec, AstAdapterError> next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The keys of the assignments above a node, outermost first; absent when the node is outside the
// tree, is the root, or lies under something other than assignments and blocks.
std::optional<std::vector<std::string>> ancestor_path(const NormalizedTree& tree, NodeId node);

}  // namespace kelm::merge::kernel::tree
