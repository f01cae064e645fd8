#pragma once
// Test helper: a contributor's parsed script file, built from text, as the backend looks it up.

#include <memory>
#include <string>
#include <string_view>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::merge::backend::testing {

inline std::unique_ptr<game::eu4::script::ParsedScriptFile> parsed_file(std::string id, std::string_view path,
                                                                        std::string_view text) {
  auto file = std::make_unique<game::eu4::script::ParsedScriptFile>();
  file->mod_id = std::move(id);
  file->source = std::string(text);
  file->ast = game::eu4::script::parser::parse_clausewitz_content(path, file->source).first;
  return file;
}

}  // namespace kelm::merge::backend::testing
