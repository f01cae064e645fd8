#pragma once
// The syntax trees of an open document, parsed when a request first needs them and kept while
// the text stays the same: completion asks many times between two edits, and each request would
// otherwise parse the whole document twice (for the rules and for annotations) to find the
// cursor's place.

#include "kelm/game/eu4/script/parser/ast.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kelm_lsp {

class DocumentTree {
 public:
  using Tree = std::shared_ptr<const kelm::game::eu4::script::parser::AstFile>;

  // The tree of `text` read as the file at `game_path`: its extension picks the syntax, its
  // folder the repair scoring.
  Tree for_path(std::string_view game_path, std::string_view text) const;
  // The tree of `text` that annotations are found in.
  Tree for_annotations(std::string_view text) const;

 private:
  // The trees are kept for one text; another text drops them, so a cell that missed an edit
  // costs a parse, never a wrong answer.
  void keep_text(std::string_view text) const;

  mutable std::mutex mutex_;
  mutable std::string text_;
  mutable Tree path_tree_;
  mutable Tree annotation_tree_;
};

}  // namespace kelm_lsp
