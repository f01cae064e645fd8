/*
 * Lowers parsed script statements into node specs, and a whole file into a normalized tree with
 * its control-flow notes. Control runs from lower_statements through lower_next and
 * lower_statement to lower_value, which goes back to lower_statements for a nested block; a
 * statement that opens with `if` goes to the chain lowering instead. One Lowering record carries
 * the policy, the current key path, the notes and the error through the recursion, whose functions
 * return false on failure. The outer functions turn that into an expected value, and
 * TopLevelLowering runs the same step one top-level node at a time.
 */
#include "kelm/merge/kernel/tree/lowering.h"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <utility>

#include "kelm/game/eu4/script/parser/ast_view.h"
#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/structured/control_flow/chains.h"
#include "kelm/merge/transform/entity_transform.h"
#include "kelm/util/debug_quoted.h"

namespace kelm::merge::kernel::tree {

namespace {

// ItemKeys::next handles numbers before it asks for a word, so the default case serves identifiers
// there.
std::string_view item_kind_word(ast::ScalarKind kind) {
  switch (kind) {
    case ast::ScalarKind::String:
      return "string";
    case ast::ScalarKind::Bool:
      return "bool";
    default:
      return "identifier";
  }
}

}  // namespace

// The item keys of one statement list: numbers by position, other scalars by kind, text and
// occurrence, both counted only over items that received no policy key. Not in the anonymous
// namespace: the top-level lowering keeps one across its calls.
class ItemKeys {
 public:
  // A block gets no key and uses up no counter. The bare numbers 10 and 20 get the keys 0 and 1
  // whatever their values, while the identifier foo listed twice gets identifier:foo:0 and
  // identifier:foo:1.
  [[gnu::noinline]] std::optional<SemanticKey> next(const AstValue& value) {
    if (ast::is_block(value)) return std::nullopt;
    const ast::ScalarKind kind = ast::scalar_kind(value);
    if (kind == ast::ScalarKind::Number)
      return SemanticKey::scoped_owned(labels::kNumberItemNamespace, std::to_string(numbers_++));
    const std::string_view text = ast::scalar_as_text(value);
    // A new entry starts at zero and the old count is returned, so the first occurrence is 0. The
    // map holds views, so the text behind them must outlive this object.
    const std::uint32_t seen = scalars_[{static_cast<int>(kind), text}]++;
    return SemanticKey::scoped_owned(labels::kScalarItemNamespace,
                                     fmt::format("{}:{}:{}", item_kind_word(kind), text, seen));
  }

 private:
  std::uint64_t numbers_ = 0;
  std::map<std::pair<int, std::string_view>, std::uint32_t> scalars_;
};

namespace {

using Specs = std::expected<std::vector<NodeSpec>, AstAdapterError>;
using Spec = std::expected<NodeSpec, AstAdapterError>;

// The recursion below runs once per nesting level, up to the parser's cap, on pool threads:
// its functions keep only references and small values in their frames and leave building texts
// and asking the policy to helpers that are not inlined.

struct Lowering {
  const ClausewitzTreePolicy& policy;
  AssignmentPath& path;
  ControlFlowNotes& notes;
  // Set by fail() before false travels up; result() dereferences it without a test, so a new
  // failure path must set it too.
  std::optional<AstAdapterError> error;
};

bool lower_statements(Lowering& lw, std::span<const AstStatement> statements, ParentKey parent_key,
                      std::vector<NodeSpec>& out);
bool lower_statement(Lowering& lw, const AstStatement& statement, ParentKey parent_key, std::optional<SemanticKey>* item_key,
                     NodeSpec& out);
bool lower_value(Lowering& lw, const AstValue& value, ParentKey parent_key, NodeSpec& out);

[[gnu::noinline]] bool fail(Lowering& lw, AstAdapterError error) {
  lw.error = std::move(error);
  return false;
}

[[gnu::noinline]] void set_leaf(NodeSpec& out, std::string_view label, std::string_view value) {
  out.label = label;
  out.value = std::string(value);
}

// A label made of a prefix and a key, built in one allocation.
std::string prefixed(std::string_view prefix, std::string_view key) {
  std::string out;
  out.reserve(prefix.size() + key.size());
  out.append(prefix).append(key);
  return out;
}

// Key OR gives the label clausewitz.block:OR and commutative children; the comparison is
// case-sensitive. Without a key the label is plain and the order is kept.
[[gnu::noinline]] void set_block(NodeSpec& out, ParentKey key) {
  out.label = key ? prefixed(labels::kBlockPrefix, *key) : std::string(labels::kBlock);
  // Only a disjunction's members may stand in any order.
  out.child_order = key == "OR" ? ChildOrder::Commutative : ChildOrder::Ordered;
}

// Label, value, cardinality and, from the entity transform, the identity of an assignment node.
[[gnu::noinline]] bool start_assignment(Lowering& lw, std::string_view key, const AstValue& value, NodeSpec& out) {
  // Runs before the caller pushes this key, so the transform sees the path of the enclosing
  // assignments. Without a transform no assignment becomes an entity.
  if (const auto* transform = lw.policy.entity_transform()) out.semantic_key = transform->entity_identity(lw.path, key, value);
  const bool entity = out.semantic_key.has_value();
  out.label = entity ? std::string(labels::kEntityAssignment) : prefixed(labels::kAssignmentPrefix, key);
  out.value = std::string(key);
  out.child_cardinality = ChildCardinality::ExactlyOne;
  // The single child is made here so that lower_value can fill it and finish_assignment can
  // relabel it, both through children[0].
  out.children.emplace_back();
  return entity;
}

// Must run after lower_value, which sets the child's label itself and would overwrite the entity
// label. An entity keeps the identity found by start_assignment; other assignments take whatever
// anchor the policy gives, and both kinds get a signature.
[[gnu::noinline]] void finish_assignment(Lowering& lw, ParentKey parent_key, std::string_view key,
                                         const AstValue& value, bool entity, NodeSpec& out) {
  if (entity)
    out.children[0].label = labels::kEntityBlock;
  else
    out.semantic_key = lw.policy.assignment_anchor(parent_key, key, value);
  out.signature = lw.policy.assignment_signature(key, value);
}

[[gnu::noinline]] bool lower_chain(Lowering& lw, std::span<const AstStatement> statements, std::size_t& at,
                                   NodeSpec& out) {
  auto chain = structured::control_flow::lower_control_flow_chains(statements, statements.size(), at, lw.policy,
                                                                    lw.notes);
  if (!chain) return fail(lw, std::move(chain).error());
  out = std::move(chain->first);
  // The second half of the result is the index to go on from, because a chain can take several
  // statements.
  at = chain->second;
  return true;
}

[[gnu::noinline]] std::optional<SemanticKey> item_key_of(Lowering& lw, ParentKey parent_key, const AstValue& value,
                                                        ItemKeys& keys) {
  auto key = lw.policy.item_anchor(parent_key, value);
  // Asking for a key advances a counter, so it happens only when the policy gave none; an early
  // call would shift the keys of later items.
  if (!key) key = keys.next(value);
  return key;
}

// The node of the statement at `at` (of a whole chain when one starts there); `at` moves past
// what it took.
bool lower_next(Lowering& lw, std::span<const AstStatement> statements, std::size_t& at, ParentKey parent_key,
                ItemKeys& item_keys, NodeSpec& node) {
  const AstStatement& s = statements[at];
  // Tested first, since an `if` block is also an ordinary assignment. It returns directly because
  // lower_chain has already moved `at`.
  if (ast::is_block_assignment(s, "if")) return lower_chain(lw, statements, at, node);
  if (ast::is_item(s)) {
    std::optional<SemanticKey> item_key = item_key_of(lw, parent_key, ast::value(s), item_keys);
    if (!lower_statement(lw, s, parent_key, &item_key, node)) return false;
  } else if (!lower_statement(lw, s, parent_key, nullptr, node)) {
    return false;
  }
  ++at;
  return true;
}

bool lower_statements(Lowering& lw, std::span<const AstStatement> statements, ParentKey parent_key,
                      std::vector<NodeSpec>& out) {
  out.reserve(out.size() + statements.size());
  // Counters belong to one list, so numbering starts again in each nested block.
  ItemKeys item_keys;
  // The header has no increment because lower_next moves i, by one or past a whole chain. The node
  // is added before it is lowered, so a failure leaves a partial node in out, which the callers
  // drop with the rest of the result.
  for (std::size_t i = 0; i < statements.size();)
    if (!lower_next(lw, statements, i, parent_key, item_keys, out.emplace_back())) return false;
  return true;
}

// item_key is null when the statement is not an item; otherwise its content is moved out, so the
// caller must not use it again. Comments and items return early, so the code after them deals with
// assignments.
bool lower_statement(Lowering& lw, const AstStatement& statement, ParentKey parent_key, std::optional<SemanticKey>* item_key,
                     NodeSpec& out) {
  if (ast::is_comment(statement)) {
    set_leaf(out, labels::kComment, ast::comment_text(statement));
    return true;
  }
  if (ast::is_item(statement)) {
    out.label = labels::kItem;
    if (item_key != nullptr) out.semantic_key = std::move(*item_key);
    out.child_cardinality = ChildCardinality::ExactlyOne;
    // An item has no key to hand down, so a block standing as an item gets the plain block label
    // and its statements see no parent key.
    return lower_value(lw, ast::value(statement), std::nullopt, out.children.emplace_back());
  }
  const std::string_view key = ast::key(statement);
  const AstValue& value = ast::value(statement);
  const bool entity = start_assignment(lw, key, value, out);
  lw.path.push_back(key);
  const bool lowered = lower_value(lw, value, key, out.children[0]);
  // Popped before the result is tested, so the path is back to its entry state on failure as well.
  lw.path.pop_back();
  if (!lowered) return false;
  finish_assignment(lw, parent_key, key, value, entity, out);
  return true;
}

bool lower_value(Lowering& lw, const AstValue& value, ParentKey parent_key, NodeSpec& out) {
  if (ast::is_block(value)) {
    set_block(out, parent_key);
    // The key that labels the block also becomes the parent key of its statements. This is the one
    // branch that can fail; a scalar returns true.
    return lower_statements(lw, ast::statements(value), parent_key, out.children);
  }
  switch (ast::scalar_kind(value)) {
    case ast::ScalarKind::Identifier:
      set_leaf(out, labels::kIdentifier, ast::scalar_text(value));
      break;
    case ast::ScalarKind::String:
      set_leaf(out, labels::kString, ast::scalar_text(value));
      break;
    case ast::ScalarKind::Number:
      set_leaf(out, labels::kNumber, ast::scalar_text(value));
      break;
    case ast::ScalarKind::Bool:
      set_leaf(out, labels::kBool, ast::scalar_flag(value) ? "true" : "false");
      break;
  }
  return true;
}

// Moves the error out of lw, so the record is spent once this has returned a failure.
template <typename T>
std::expected<T, AstAdapterError> result(Lowering& lw, bool ok, T value) {
  if (!ok) return std::unexpected(std::move(*lw.error));
  return value;
}

// Debug form of an optional text: Some("…") or None.
std::string debug_optional(std::optional<std::string_view> text) {
  return text ? "Some(" + util::debug_quoted(*text) + ")" : "None";
}

// Two entity assignments of one file may not share an identity.
std::optional<AstAdapterError> check_entities(const NormalizedTree& tree) {
  // The keys refer into the tree, which therefore has to stay in place while the map is in use.
  std::map<SemanticKeyRef, NodeId> seen;
  // Walks all nodes and not just siblings, so two entities at different depths or under different
  // parents clash too. The error names the one with the lower id first.
  for (NodeId id = 0; id < tree.size(); ++id) {
    if (tree.label(id) != labels::kEntityAssignment) continue;
    const auto key = tree.semantic_key(id);
    if (!key) continue;
    const auto [it, inserted] = seen.emplace(*key, id);
    if (inserted) continue;
    return AstAdapterError::invalid_tree(fmt::format(
        "entity assignments {} and {} share canonical identity {}:{}; correspondence needs review",
        debug_optional(tree.value(it->second)), debug_optional(tree.value(id)), key->namespace_, key->value));
  }
  return std::nullopt;
}

}  // namespace

// A path that already holds keys gives the entity transform the outer context of these statements;
// it is returned with the same keys.
Specs normalize_statements(std::span<const AstStatement> statements, ParentKey parent_key, AssignmentPath& path,
                           const ClausewitzTreePolicy& policy, ControlFlowNotes& notes) {
  Lowering lw{policy, path, notes, std::nullopt};
  std::vector<NodeSpec> out;
  const bool ok = lower_statements(lw, statements, parent_key, out);
  return result(lw, ok, std::move(out));
}

// Chains are recognised in lower_next, so an `if` block passed here becomes a plain assignment
// node. No ItemKeys is involved either: an item given no key stays without one.
Spec normalize_statement(const AstStatement& statement, ParentKey parent_key, AssignmentPath& path,
                         const ClausewitzTreePolicy& policy, std::optional<SemanticKey> item_key,
                         ControlFlowNotes& notes) {
  Lowering lw{policy, path, notes, std::nullopt};
  NodeSpec out;
  // A comment or an assignment discards a given item key.
  const bool ok = lower_statement(lw, statement, parent_key, &item_key, out);
  return result(lw, ok, std::move(out));
}

// Takes a block as well as a scalar; for a block, parent_key sets its label, child order and the
// parent key of its statements.
Spec scalar_node(const AstValue& value, ParentKey parent_key, AssignmentPath& path, const ClausewitzTreePolicy& policy,
                 ControlFlowNotes& notes) {
  Lowering lw{policy, path, notes, std::nullopt};
  NodeSpec out;
  const bool ok = lower_value(lw, value, parent_key, out);
  return result(lw, ok, std::move(out));
}

// Wraps children that are already lowered, sharing set_block so that label and order match those
// of a block lowered from source.
NodeSpec block_node(ParentKey key, std::vector<NodeSpec> children) {
  NodeSpec out;
  set_block(out, key);
  out.children = std::move(children);
  return out;
}

// Starts from an empty path, so the entity transform sees just the keys opened inside these
// statements.
Specs normalize_statements_scoped(std::span<const AstStatement> statements, ParentKey parent_key,
                                  const ClausewitzTreePolicy& policy, ControlFlowNotes& notes) {
  AssignmentPath path;
  return normalize_statements(statements, parent_key, path, policy, notes);
}

Spec normalize_statement_keyed(const AstStatement& statement, ParentKey parent_key, const ClausewitzTreePolicy& policy,
                               ControlFlowNotes& notes) {
  AssignmentPath path;
  return normalize_statement(statement, parent_key, path, policy, std::nullopt, notes);
}

Spec normalize_statement_root(const AstStatement& statement, const ClausewitzTreePolicy& policy,
                              ControlFlowNotes& notes) {
  AssignmentPath path;
  return normalize_statement(statement, std::nullopt, path, policy, std::nullopt, notes);
}

Spec normalize_scalar(const AstValue& value, ParentKey parent_key, const ClausewitzTreePolicy& policy,
                      ControlFlowNotes& notes) {
  AssignmentPath path;
  return scalar_node(value, parent_key, path, policy, notes);
}

std::expected<LoweredFile, AstAdapterError> normalize_file(const AstFile& file, const ClausewitzTreePolicy& policy) {
  ControlFlowNotes notes;
  AssignmentPath path;
  auto children = normalize_statements(file.statements, std::nullopt, path, policy, notes);
  if (!children) return std::unexpected(std::move(children).error());
  auto tree = NormalizedTree::from_root(NodeSpec::make(labels::kFile, std::nullopt, std::nullopt, ChildOrder::Ordered,
                                                       ChildCardinality::Any, std::move(*children)));
  if (!tree) return std::unexpected(AstAdapterError::from_tree(std::move(tree).error()));
  // Needs the finished tree, because the check goes by node id and reads labels and keys from it.
  if (auto clash = check_entities(*tree)) return std::unexpected(std::move(*clash));
  return LoweredFile{std::move(*tree), std::move(notes)};
}

std::expected<NormalizedTree, AstAdapterError> normalize_file_tree(const AstFile& file,
                                                                   const ClausewitzTreePolicy& policy) {
  auto lowered = normalize_file(file, policy);
  if (!lowered) return std::unexpected(std::move(lowered).error());
  return std::move(lowered->tree);
}

// Keeps what must last between next() calls: the position, the collected notes and the item
// counters, without which repeated items would get the same key. The statements and the policy are
// not owned and must outlive it.
struct TopLevelLowering::State {
  std::span<const AstStatement> statements;
  std::size_t at = 0;
  AssignmentPath path;
  ControlFlowNotes notes;
  ItemKeys item_keys;
  const ClausewitzTreePolicy& policy;

  State(std::span<const AstStatement> list, const ClausewitzTreePolicy& given) : statements(list), policy(given) {}
};

TopLevelLowering::TopLevelLowering(std::span<const AstStatement> statements, const ClausewitzTreePolicy& policy)
    : state_(std::make_unique<State>(statements, policy)) {}

// Defined after State because unique_ptr needs the complete type to delete it.
TopLevelLowering::~TopLevelLowering() = default;

bool TopLevelLowering::done() const { return state_->at == state_->statements.size(); }

std::span<const AstStatement> TopLevelLowering::rest() const { return state_->statements.subspan(state_->at); }

// Call only while done() is false, since lower_next indexes the list at the current position
// without a bounds test. One call can take several statements when a chain starts there.
Spec TopLevelLowering::next() {
  State& st = *state_;
  Lowering lw{st.policy, st.path, st.notes, std::nullopt};
  NodeSpec out;
  const bool ok = lower_next(lw, st.statements, st.at, std::nullopt, st.item_keys, out);
  return result(lw, ok, std::move(out));
}

// Gives the keys of the assignments around a node, outermost first and without the node itself.
// For c in a = { b = { c = 1 } } the walk collects b, then a, and returns a, b. A direct child of
// the root gives an empty path, while the root itself or an unknown node gives nullopt.
std::optional<std::vector<std::string>> ancestor_path(const NormalizedTree& tree, NodeId node) {
  if (!tree.contains(node)) return std::nullopt;
  auto at = tree.parent(node);
  if (!at) return std::nullopt;
  std::vector<std::string> path;
  for (; *at != tree.root(); at = tree.parent(*at)) {
    const std::string_view label = tree.label(*at);
    if (labels::is_assignment(label)) {
      const auto key = tree.value(*at);
      if (!key) return std::nullopt;
      path.emplace_back(*key);
    } else if (!labels::is_block(label)) {
      // Blocks add nothing, since their assignment supplies the key. An item or a chain on the way
      // up has no such key, so the whole path is refused instead of being returned with a gap.
      return std::nullopt;
    }
    // The loop condition dereferences the next parent, so a missing one has to end the walk here.
    if (!tree.parent(*at)) return std::nullopt;
  }
  return std::vector<std::string>(path.rbegin(), path.rend());
}

}  // namespace kelm::merge::kernel::tree
