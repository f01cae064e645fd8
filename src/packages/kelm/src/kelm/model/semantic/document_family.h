#pragma once
// The text-document families. A file of no family is not a text document.

#include <cstdint>
#include <string_view>

namespace kelm::model::semantic {

enum class DocumentFamily : std::uint8_t { Clausewitz = 0, Localisation = 1, Csv = 2, Json = 3 };

// The value name: "Clausewitz", "Localisation", "Csv", "Json".
std::string_view document_family_name(DocumentFamily family);

}  // namespace kelm::model::semantic
