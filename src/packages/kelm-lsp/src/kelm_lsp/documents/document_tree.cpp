/*
 * Caches two parses of one text, one by game path and one for annotations, under a single mutex.
 * Callers share ownership of a tree, so it stays valid after a later text drops it here.
 */
#include "kelm_lsp/documents/document_tree.h"

#include "kelm_annotation/editor/annotation_cursor.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"

namespace kelm_lsp {

using kelm::game::eu4::script::parser::AstFile;

// Call with `mutex_` held.
void DocumentTree::keep_text(std::string_view text) const {
  if (text_ == text) return;
  text_.assign(text);
  path_tree_.reset();
  annotation_tree_.reset();
}

DocumentTree::Tree DocumentTree::for_path(std::string_view game_path, std::string_view text) const {
  std::lock_guard lock(mutex_);
  keep_text(text);
  // The path is compared too, because the same text may parse differently under another one.
  if (!path_tree_ || path_tree_->path != game_path)
    path_tree_ = std::make_shared<const AstFile>(
        kelm::game::eu4::script::parse_cache::parse_clausewitz_for_path(game_path, text).first);
  return path_tree_;
}

DocumentTree::Tree DocumentTree::for_annotations(std::string_view text) const {
  std::lock_guard lock(mutex_);
  keep_text(text);
  if (!annotation_tree_)
    annotation_tree_ = std::make_shared<const AstFile>(kelm_annotation::editor::annotation_statements(text));
  return annotation_tree_;
}

}  // namespace kelm_lsp
