/*
 * Erases from a semantic index the records of files that a ReplacedFiles set names. The
 * one-argument form derives that set from the order of the index's own documents and passes it on;
 * the other erases in place, one record list after another, with a single shared predicate.
 */
#include "kelm/game/eu4/analysis/replaced_files.h"

namespace kelm::game::eu4::analysis {

bool lies_under(std::string_view path, std::string_view directory) {
  // The size test keeps path[directory.size()] in range and asks for at least one character after
  // the slash. For "common", "common/" (7 characters) fails, "common/a" passes, and "commons/a"
  // fails the slash test.
  if (directory.empty() || path.size() <= directory.size() + 1 || path[directory.size()] != '/') return false;
  return util::ascii_iequal(path.substr(0, directory.size()), directory);
}

void drop_replaced_file_records(model::semantic::SemanticIndex& index) {
  drop_replaced_file_records(index, replaced_files_of_index(index));
}

void drop_replaced_file_records(model::semantic::SemanticIndex& index, const ReplacedFiles& replaced) {
  if (replaced.empty()) return;
  // The records of one file share one copy of its texts and mostly lie together: the answer for
  // the last file asked about is kept, by the texts' addresses.
  const char* last_mod = nullptr;
  const char* last_path = nullptr;
  bool last_answer = false;
  const auto dropped = [&](const auto& record) {
    const std::string_view mod = record.mod_id.view();
    const std::string_view path = record.path.view();
    // Equal texts at different addresses only cost another lookup.
    if (mod.data() != last_mod || path.data() != last_path) {
      last_mod = mod.data();
      last_path = path.data();
      last_answer = replaced.contains(mod, path);
    }
    return last_answer;
  };
  std::erase_if(index.symbol_definitions, dropped);
  std::erase_if(index.symbol_references, dropped);
  std::erase_if(index.alias_usages, dropped);
  std::erase_if(index.key_usages, dropped);
  std::erase_if(index.scalar_assignments, dropped);
  std::erase_if(index.localisation_definitions, dropped);
  std::erase_if(index.localisation_duplicates, dropped);
  std::erase_if(index.ui_definitions, dropped);
  std::erase_if(index.resource_references, dropped);
  std::erase_if(index.json_properties, dropped);
  std::erase_if(index.csv_rows, dropped);
  std::erase_if(index.parse_issues, dropped);
}

}  // namespace kelm::game::eu4::analysis
