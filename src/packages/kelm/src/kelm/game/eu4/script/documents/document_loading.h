#pragma once
// Loading discovered documents on the data-parallel pool, one task per file. Results are
// collected in input order, so documents, digests and statistics are the same for any number
// of threads.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/game/eu4/script/documents/text_document.h"
#include "kelm/game/eu4/script/parsed_script_file.h"

namespace kelm::game::eu4::script::documents {

// Reads and parses one script file (mod id, root, relative path); called from worker threads.
using ScriptParseFn = std::function<std::pair<ParsedScriptFile, std::optional<ScriptFileDigest>>(
    std::string_view mod_id, const std::filesystem::path& root, std::string_view relative_path)>;

// Which documents get a digest: the script files, or every document that could be read.
enum class DocumentDigests { Clausewitz, Every };

struct LoadedTextDocuments {
  std::vector<TextDocument> documents;  // in input order
  std::vector<DocumentDigest> digests;  // in input order, for the files that could be read
  DocumentParseStats stats;
};

[[nodiscard]] LoadedTextDocuments parse_text_documents(std::string_view mod_id, const std::filesystem::path& root,
                                                       const std::vector<DiscoveredDocument>& documents,
                                                       const ScriptParseFn& parse,
                                                       DocumentDigests digests = DocumentDigests::Clausewitz);

}  // namespace kelm::game::eu4::script::documents
