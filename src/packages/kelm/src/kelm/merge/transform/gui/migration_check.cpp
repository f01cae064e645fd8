/*
 * Checks merged output against two lists fixed at construction: the hidden button names and the
 * generated paths. validate_emitted first collects the output's paths and looks up each generated
 * one, then searches the emitted scripts for each hidden name. It changes nothing and returns its
 * problems as messages, so an empty list means the check passed.
 */
#include "kelm/merge/transform/gui/migration_check.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>
#include <span>

#include "kelm/game/eu4/gui/migrated_buttons.h"

namespace kelm::merge::transform::gui {
namespace {

using game::eu4::script::parser::AstStatement;

// Joins the three output lists, so a generated path counts as present whichever of them holds it.
std::set<std::string, std::less<>> emitted_paths(const EmittedTransformationOutput& output) {
  std::set<std::string, std::less<>> paths;
  for (const auto& file : output.scripts) paths.emplace(file.path.as_str());
  for (const auto& file : output.localisation) paths.emplace(file.path.as_str());
  for (const auto& file : output.others) paths.emplace(file.path.as_str());
  return paths;
}

// The blocks of the emitted top-level custom definitions with a non-empty block named `name`.
std::vector<std::span<const AstStatement>> migrated_button_definitions(const EmittedTransformationOutput& output,
                                                                      std::string_view name) {
  // The spans point into the trees of `output` and are valid only while it lives.
  std::vector<std::span<const AstStatement>> found;
  for (const auto& file : output.scripts) {
    for (const AstStatement& statement : file.ast.statements) {
      const auto defined = game::eu4::gui::custom_definition_name(statement);
      // Skipping empty blocks means that a button left with only `{ }` is reported as having no
      // definition.
      if (defined && *defined == name && !statement.value().items().empty()) found.push_back(statement.value().items());
    }
  }
  return found;
}

}  // namespace

MigrationCheck::MigrationCheck(std::vector<std::string> hidden, std::vector<std::string> generated)
    : hidden_(std::move(hidden)), generated_(std::move(generated)) {}

std::string MigrationCheck::describe() const {
  return fmt::format("MigrationCheck {{ hidden: [{}], generated: [{}] }}", fmt::join(hidden_, ", "), fmt::join(generated_, ", "));
}

std::vector<std::string> MigrationCheck::validate_emitted(const EmittedTransformationOutput& output) const {
  std::vector<std::string> problems;
  const auto paths = emitted_paths(output);
  for (const std::string& path : generated_)
    if (!paths.contains(path)) problems.push_back(fmt::format("generated `{}` is not in the output", path));
  for (const std::string& name : hidden_) {
    // Each definition found is tested: three definitions of which two are visible give two
    // messages. When none is found the inner loop does not run, so one name is not reported as
    // both missing and visible.
    const auto definitions = migrated_button_definitions(output, name);
    if (definitions.empty()) problems.push_back(fmt::format("migrated button `{}` has no definition in the output", name));
    for (const auto& definition : definitions)
      if (!game::eu4::gui::is_hidden(definition))
        problems.push_back(fmt::format("migrated button `{}` is still visible in the output", name));
  }
  return problems;
}

}  // namespace kelm::merge::transform::gui
