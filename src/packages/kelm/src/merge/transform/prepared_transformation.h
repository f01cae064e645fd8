#pragma once
// What the transform stage records of one transformation: the files it claims and emits, its
// notes for the plan, and the checks and entity transform it brings into the merge.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/eu4/script/localisation/localisation_file.h"
#include "game/eu4/script/parser/ast.h"
#include "game/eu4/script/parser/parser.h"
#include "merge/transform/entity_transform.h"
#include "model/game_path/game_path.h"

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
  virtual std::vector<std::string> validate_emitted(const EmittedTransformationOutput& output) const = 0;
};

struct EmittedFile {
  model::game_path::GamePathBuf path;
  std::string content;
};

struct PreparedTransformation {
  std::string name;
  std::string identity;  // may be empty
  // Copied into every affected plan entry, review messages first.
  std::vector<std::string> review;
  std::vector<std::string> notes;
  std::vector<EmittedFile> emitted;
  std::set<model::game_path::GamePathBuf> claimed_sources;
  std::shared_ptr<const EntityTransform> entity_transform;
  std::shared_ptr<const OutputValidation> validation;
};

}  // namespace kelm::merge::transform
