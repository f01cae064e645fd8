#pragma once
// What the transform stage records of one transformation: the files it claims and emits, its
// notes for the plan, and the checks and entity transform it brings into the merge.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kelm/input/inventory/verified_ast_store.h"
#include "kelm/game/eu4/script/localisation/localisation_file.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/merge/analyze/merge_report.h"
#include "kelm/merge/transform/entity_transform.h"
#include "kelm/merge/transform/input/source_bindings.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::transform {

// The emitted files of a transformation, parsed so that they can be validated and merged like
// any other file.
struct EmittedTransformationOutput {
  struct Script {
    model::game_path::GamePathBuf path;  // its case kept
    game::eu4::script::parser::AstFile ast;
    std::vector<game::eu4::script::parser::ParseDiagnostic> diagnostics;
  };
  struct Localisation {
    model::game_path::GamePathBuf path;
    game::eu4::script::localisation::ParsedLocalisation file;
  };
  struct Other {
    model::game_path::GamePathBuf path;
    std::string sha256;  // 64 lowercase hex digits
    std::uint64_t size = 0;
  };
  std::vector<Script> scripts;
  std::vector<Localisation> localisation;
  std::vector<Other> others;
};

// The check a transformation brings for what it emitted: problem texts, none when acceptable.
class OutputValidation {
 public:
  virtual ~OutputValidation() = default;
  // What the check is, for debug output.
  virtual std::string describe() const = 0;
  virtual std::vector<std::string> validate_emitted(const EmittedTransformationOutput& output) const = 0;
};

// A file a transformation creates, with its whole content.
struct EmittedFile {
  model::game_path::GamePathBuf path;
  std::string content;
};
using GeneratedOutput = EmittedFile;

// A replacement for one verified document of the run: the document itself (contributor, path,
// tree), the bytes the merged output writes for it, and the document it was derived from, whose
// contributor and path name the document it replaces.
struct DerivedDocument {
  game::eu4::script::ParsedScriptFile file;
  std::vector<std::uint8_t> text;
  check::runtime::SharedAst parent;
};

struct PreparedTransformation {
  std::string name;
  std::string identity;  // may be empty
  // Copied into every affected plan entry, review messages first.
  std::vector<std::string> review;
  std::vector<std::string> notes;
  // Installed in the run's document store when the transformation registers (or dropped when
  // it is withheld): empty once registered.
  std::vector<DerivedDocument> documents;
  std::vector<GeneratedOutput> emitted;
  // The paths whose plan entries receive the review messages and notes.
  std::set<model::game_path::GamePathBuf> claimed_sources;
  std::shared_ptr<const EntityTransform> entity_transform;
  std::shared_ptr<const OutputValidation> validation;
  // The reviewed sources the transformation was prepared from.
  input::SourceBindings source_bindings;
  // The keys it renames, for the report when it is in force.
  std::vector<model::merge::MergeReportRename> renames;
};

}  // namespace kelm::merge::transform
