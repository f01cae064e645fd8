#pragma once
// Interactive answers written into the project file as `[[resolutions]]` (or culture parameter)
// entries, so the next merge of the playset applies them without asking. The file's existing text is kept byte for
// byte: the entry is appended.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kelm/merge/resolution/conflict_view.h"
#include "kelm/project/cultures/culture_config.h"

namespace kelm::merge::resolution::persisted_resolution {

// Appends the entry for `answer` (`Defer` and `Abort` write nothing). Concurrent callers, in
// this process or another, are serialised by an advisory lock on the project file, so none of
// their entries is lost. The error text is for the user.
// `comment`, when given, goes on a line of its own above the entry. Without a `conflict_id` a
// file (`use_file`) or "keep" is kept for every conflict of `file`; a candidate needs the id.
std::expected<void, std::string> persist_interactive_resolution(const std::filesystem::path& project_file,
                                                                std::string_view file, std::string_view conflict_id,
                                                                const conflict_view::ConflictResolution& answer,
                                                                std::string_view comment = {});

// Appends the entry of a whole-definition answer: a `match` of the file and the definition's
// address with `prefer_mod`, which later merges of the playset apply to the whole definition.
std::expected<void, std::string> persist_definition_choice(const std::filesystem::path& project_file,
                                                           std::string_view file,
                                                           const conflict_view::DefinitionChoice& choice,
                                                           std::string_view comment = {});

// The text `persist_definition_choice` appends, for a review to print ready to paste.
std::string definition_choice_text(std::string_view file, const conflict_view::DefinitionChoice& choice,
                                   std::string_view comment = {});

// The entry that takes one mod's version wherever the mods conflict in `file` (`file` with
// `prefer_mod`), for a review to print.
std::string file_choice_text(std::string_view file, std::string_view mod_id, std::string_view comment = {});

// Appends a `[[cultures.parameters]]` entry: the answer about a renamed culture handed to a
// parameter of a scripted effect or trigger.
std::expected<void, std::string> persist_culture_parameter_decision(
    const std::filesystem::path& project_file, const project::cultures::CultureParameterDecision& decision,
    std::string_view comment);

}  // namespace kelm::merge::resolution::persisted_resolution
