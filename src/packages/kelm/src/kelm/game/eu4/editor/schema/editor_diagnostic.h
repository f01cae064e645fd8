#pragma once
// A finding of the editor's schema services, and the order and de-duplication every list of
// them gets before it leaves the services.

#include "kelm/game/eu4/editor/position/position.h"
#include "kelm/game/eu4/script/parser/span.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelm::game::eu4::editor::schema {

enum class EditorSeverity : std::uint8_t { Error = 0, Warning = 1, Information = 2 };

struct EditorDiagnostic {
  std::string message;
  std::optional<std::string> code;
  std::optional<std::string> source;  // "cwtools", "kelm-cwtools" or "kelm-detect"
  position::Range range;               // zero-based lines; characters count bytes
  EditorSeverity severity = EditorSeverity::Error;

  friend bool operator==(const EditorDiagnostic&, const EditorDiagnostic&) = default;
};

// The parser's one-based lines and byte columns, each minus one and never below zero. Conversion
// to the editor's position encoding happens where findings are published.
position::Range zero_based_range(const script::parser::SpanRange& span);

// Sorts stably by start line, start character and message (bytes), then drops each finding
// equal to its predecessor in range, code and message; source and severity are not compared.
void sort_and_deduplicate(std::vector<EditorDiagnostic>& findings);

}  // namespace kelm::game::eu4::editor::schema
