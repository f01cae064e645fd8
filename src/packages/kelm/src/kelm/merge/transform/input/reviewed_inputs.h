#pragma once
// Decisions a user reviewed and recorded in the project file (reviewed sources, reviewed text
// repairs), loaded before the merge plan is built: every named file must be an input of the run
// with the reviewed content; repairs are applied, must parse and pass the policy's check, and
// then stand in for the contributor's file for the rest of the run.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/transform/input/source_bindings.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/project/repairs/source_repair.h"
#include "kelm/project/transform/source_edit.h"

namespace kelm::merge::transform::input {

struct ReviewedSource {
  std::string mod;
  std::string file;    // the game path as written in the project file
  std::string sha256;  // 64 lowercase hexadecimal digits, of the raw bytes
};

struct ReviewedRepair {
  std::string mod;
  std::string file;
  std::string sha256;
  std::vector<project::transform::SourceEdit> edits;
};

// The policy's own check of a repaired file: a message refuses it.
using ReviewedPolicyCheck = std::function<std::optional<std::string>(const model::game_path::GamePathBuf& path,
                                                                     const game::eu4::script::parser::AstFile& ast)>;

// The reviewed input of one transformation policy.
struct ReviewedInputs {
  std::vector<ReviewedSource> sources;
  std::vector<ReviewedRepair> repairs;
  std::string policy;  // "syntax", "culture", …
  ReviewedPolicyCheck validate;
};

// The project's [[repairs]] entries as the "syntax" policy's input, without a check.
ReviewedInputs syntax_repair_inputs(std::span<const project::repairs::SourceRepairEntry> repairs);

struct ReviewedInputReport {
  std::vector<std::string> lines;
  SourceBindings bindings;
};

// A repaired file ready to replace the contributor's: its parse, and the bytes a copy writes
// (the repaired text after the automatic fixes, in the encoding the file was read in).
struct ReplacementDocument {
  game::eu4::script::ParsedScriptFile file;
  std::vector<std::uint8_t> final_bytes;
};

struct LoadedReviewedInputs {
  std::vector<ReviewedInputReport> reports;  // one per input, in the order given
  std::vector<ReplacementDocument> documents;  // by (mod, file)
};

// Loads and checks every input; the first failure ends it with nothing loaded.
std::expected<LoadedReviewedInputs, error::MergeError> load_reviewed_inputs(const kelm::input::resolve::InputInventory& inventory,
                                                                            std::span<const ReviewedInputs> inputs);

// Moves the replacement documents into the inventory's override layer and hands back the
// per-input reports.
std::vector<ReviewedInputReport> install_reviewed_overrides(LoadedReviewedInputs loaded,
                                                            kelm::input::resolve::InputInventory& inventory);

// The stage "apply_reviewed_inputs": load, then install.
std::expected<std::vector<ReviewedInputReport>, error::MergeError> apply_reviewed_inputs(
    kelm::input::resolve::InputInventory& inventory, std::span<const ReviewedInputs> inputs);

}  // namespace kelm::merge::transform::input
