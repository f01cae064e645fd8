#pragma once
// Applying a validated culture mapping to one file: in a culture definition file the definition
// keys of the renamed cultures, checked again as a hierarchy; in any other file every literal
// culture reference the rules prove, with refusals where a rename would collide with a sibling
// key or a culture-looking value cannot be proved to be one.

#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/cultures/culture_finding.h"
#include "kelm/game/eu4/cultures/culture_mapping.h"
#include "kelm/game/eu4/cultures/culture_references.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::game::eu4::cultures {

struct CultureRenameSite {
  std::string from;
  std::string to;
  model::game_path::GamePathBuf relative_path;
  script::parser::SpanRange span;  // of the renamed key or value in the input text
  bool definition = false;         // a definition key of a culture file

  friend bool operator==(const CultureRenameSite&, const CultureRenameSite&) = default;
};

struct CultureDocumentRewrite {
  script::parser::AstFile file;  // the rewritten copy
  std::vector<CultureRenameSite> renames;  // in walk order
  std::vector<CultureFinding> findings;
  std::vector<CultureReference> group_references;
  std::vector<CultureReference> culture_references;  // with the renamed names
};

// The file with `mapping` applied; the input is left as it is. A culture file whose renamed
// hierarchy would not hold comes back unchanged, with the hierarchy's findings.
CultureDocumentRewrite rewrite_culture_document(const script::parser::AstFile& file, model::game_path::GamePath path,
                                                const CultureMapping& mapping);

// Rewrites `statements`, standing at `chain` in the file at `path`, in place, and appends to the
// result's lists. `chain` is as it was on return.
void rewrite_culture_references(std::vector<script::parser::AstStatement>& statements, model::game_path::GamePath path,
                                std::vector<std::string>& chain, const CultureMapping& mapping,
                                CultureDocumentRewrite& result);

}  // namespace kelm::game::eu4::cultures
