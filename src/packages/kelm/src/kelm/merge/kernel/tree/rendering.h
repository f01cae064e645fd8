#pragma once
// Rendering of normalized trees back into script statements, from labels and values alone. Every
// span of a rendered statement is zero; control-flow chains are expanded by the control-flow
// module.

#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/tree/ast_adapter_error.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::tree {

std::expected<game::eu4::script::parser::AstFile, AstAdapterError> render_file(std::string path,
                                                                               const NormalizedTree& tree);
// Nodes written as given statements rather than rendered: chains that the merge left as the base
// wrote them.
using KeptStatements = std::map<NodeId, std::span<const game::eu4::script::parser::AstStatement>>;
std::expected<game::eu4::script::parser::AstFile, AstAdapterError> render_file(std::string path,
                                                                               const NormalizedTree& tree,
                                                                               const KeptStatements& kept);
// The file rendered one top-level node at a time: a node that cannot be rendered is left out of
// `file` and listed with its error, so that one definition the merge got wrong does not cost the
// file's others. Fails only for a root that is no file.
struct RenderedNodes {
  game::eu4::script::parser::AstFile file;
  // Where each failed node's statements would stand in `file`, and why it failed.
  struct Failure {
    NodeId node;
    std::size_t position;
    AstAdapterError error;
  };
  std::vector<Failure> failed;
};
std::expected<RenderedNodes, AstAdapterError> render_file_by_node(std::string path, const NormalizedTree& tree,
                                                                  const KeptStatements& kept);
std::expected<std::vector<game::eu4::script::parser::AstStatement>, AstAdapterError> render_children(
    const NormalizedTree& tree, std::span<const NodeId> children);
// An assignment, item or comment.
std::expected<game::eu4::script::parser::AstStatement, AstAdapterError> render_assignment(const NormalizedTree& tree,
                                                                                          NodeId node);
// A scalar or block value.
std::expected<game::eu4::script::parser::AstValue, AstAdapterError> render_node(const NormalizedTree& tree,
                                                                                NodeId node);

}  // namespace kelm::merge::kernel::tree
