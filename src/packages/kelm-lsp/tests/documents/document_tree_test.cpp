// The parse an open document keeps between requests: a request after an edit, or for another
// reading of the file, must see the tree of what it asks for, never the one kept before.
#include "kelm_lsp/documents/document_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm_lsp::document_tree_tests {
namespace {

// The top-level keys of a tree, and "#" for a comment.
std::string keys_of(const DocumentTree::Tree& tree) {
  std::string out;
  for (const auto& statement : tree->statements) {
    if (!out.empty()) out += ' ';
    out += statement.is_comment() ? std::string("#") : std::string(statement.key());
  }
  return out;
}

struct Ask {
  enum Reading { Path, Annotations } reading;
  std::string game_path;
  std::string text;
  std::string keys;
  bool same_tree_as_before;
};

TEST(DocumentTree, EachRequestSeesTheTreeOfItsTextAndReading) {
  const std::vector<Ask> asks = {
      {Ask::Path, "events/a.txt", "a = 1\nb = 2\n", "a b", false},
      {Ask::Path, "events/a.txt", "a = 1\nb = 2\n", "a b", true},
      {Ask::Path, "events/a.txt", "a = 1\nc = 2\n", "a c", false},  // an edit
      {Ask::Annotations, "", "a = 1\nc = 2\n", "a c", false},        // the other reading, same text
      {Ask::Annotations, "", "a = 1\nc = 2\n", "a c", true},
      {Ask::Path, "events/a.txt", "a = 1\nc = 2\n", "a c", false},  // kept beside the other reading
      {Ask::Path, "events/b.txt", "a = 1\nc = 2\n", "a c", false},  // another path
      {Ask::Annotations, "", "# note\nd = 3\n", "# d", false},
      {Ask::Path, "events/b.txt", "a = 1\nc = 2\n", "a c", false},  // back to a text dropped since
  };
  const DocumentTree cell;
  DocumentTree::Tree before;
  for (std::size_t i = 0; i < asks.size(); ++i) {
    const Ask& ask = asks[i];
    const auto tree = ask.reading == Ask::Path ? cell.for_path(ask.game_path, ask.text) : cell.for_annotations(ask.text);
    EXPECT_EQ(keys_of(tree), ask.keys) << "ask " << i;
    EXPECT_EQ(tree == before, ask.same_tree_as_before) << "ask " << i;
    before = tree;
  }
}

}  // namespace
}  // namespace kelm_lsp::document_tree_tests
