// The provenance hover. Everything it reads may be stale, foreign or hostile: the sidecar must
// stay inside the mod, both files are size-capped on the opened descriptor and read no further
// than the cap, and the record is trusted only for the very bytes it was written for (the
// digest) or, in the older shape without one, only when it is not older than the file.

#include "kelm/editor/hover/provenance_hover.h"

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/merge/output/sources_artifact.h"
#include "kelm/platform/fs/canonical.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/hash/blake3.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <tuple>
#include <variant>
#include <vector>

namespace kelm::game::eu4::editor::hover {
namespace {

namespace fs = std::filesystem;
using script::parser::AstStatement;
using script::parser::AstValue;

constexpr std::size_t kSidecarLimit = 16 * 1024 * 1024;
constexpr std::size_t kDocumentLimit = 32 * 1024 * 1024;

struct FileBytes {
  std::string bytes;
  std::timespec modified{};
};

// A regular file of at most `limit` bytes, read through one descriptor opened for reading.
// A file that grows past the limit while it is read is given up.
std::optional<FileBytes> read_capped(const fs::path& path, std::size_t limit) {
  const auto fd = kelm::platform::fs::open_read(path, kelm::platform::fs::Links::Follow, true);
  if (!fd) return std::nullopt;
  struct stat st{};
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::size_t>(st.st_size) > limit)
    return std::nullopt;
  FileBytes out{std::string(static_cast<std::size_t>(st.st_size) + 1, '\0'), st.st_mtim};
  std::size_t length = 0;
  for (;;) {
    if (length == out.bytes.size()) {
      if (length > limit) return std::nullopt;
      out.bytes.resize(std::min(limit + 1, length * 2));
    }
    const auto n = ::read(fd->get(), out.bytes.data() + length, out.bytes.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  if (length > limit) return std::nullopt;
  out.bytes.resize(length);
  return out;
}

bool keyed_by_assignment(model::game_path::GamePath path) {
  const auto* family = content::families::eu4().family_for_path(path);
  return family && family->merge_key_source &&
         std::holds_alternative<content::key_source::AssignmentKey>(*family->merge_key_source);
}

// Every block ends with its "}" and holds its children inside it: a block the parser closed at
// the end of the text is not a definition the merge wrote.
bool blocks_closed(std::string_view text, const AstValue& value) {
  if (!value.is_block()) return true;
  const auto end = value.span().end.offset;
  if (end == 0 || end > text.size() || text[end - 1] != '}') return false;
  return std::all_of(value.items().begin(), value.items().end(), [&](const AstStatement& child) {
    return child.span().end.offset < end && blocks_closed(text, child.value());
  });
}

// The top-level definition around the offset, when its key is the only one of its name.
const AstStatement* definition_at(std::span<const AstStatement> statements, std::size_t offset) {
  const auto it = std::find_if(statements.begin(), statements.end(), [&](const AstStatement& s) {
    return s.is_assignment() && s.value().is_block() && s.span().start.offset <= offset &&
           offset < s.span().end.offset;
  });
  if (it == statements.end()) return nullptr;
  const auto same_key = std::count_if(statements.begin(), statements.end(), [&](const AstStatement& s) {
    return s.is_assignment() && s.key() == it->key();
  });
  return same_key == 1 ? &*it : nullptr;
}

bool usable_ids(const std::vector<std::string>& ids) {
  return !ids.empty() && std::all_of(ids.begin(), ids.end(), [](const std::string& id) {
    return id.find_first_not_of(" \t\n\r\f\v") != std::string::npos;
  });
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos; }

bool not_older(const std::timespec& sidecar, const std::timespec& document) {
  return std::tie(sidecar.tv_sec, sidecar.tv_nsec) >= std::tie(document.tv_sec, document.tv_nsec);
}

// The mods of the definition as the sidecar records them, as the hover's text.
std::optional<std::string> sources_text(const kelm::merge::output::SourcesArtifact& sidecar,
                                        model::game_path::GamePathBuf const& path, std::string_view key,
                                        const FileBytes& document, const FileBytes& sidecar_file) {
  if (const auto* artifact = std::get_if<kelm::model::merge::MergeProvenanceArtifact>(&sidecar.value)) {
    if (artifact->version != 1) return std::nullopt;
    const auto file = artifact->files.find(path);
    if (file == artifact->files.end() || file->second.content_hash != kelm::platform::hash::blake3_hex(document.bytes))
      return std::nullopt;
    const auto ids = file->second.definitions.find(key);
    if (ids == file->second.definitions.end() || !usable_ids(ids->second)) return std::nullopt;
    std::vector<std::string> entries;
    for (const auto& id : ids->second) {
      const auto name = artifact->mod_names.find(id);
      if (name != artifact->mod_names.end() && !blank(name->second) && name->second != id)
        entries.push_back(fmt::format("{} ({})", escape_markdown(name->second), escape_markdown(id)));
      else
        entries.push_back(escape_markdown(id));
    }
    return fmt::format("**Merge sources**\n\nMerged from {}", fmt::join(entries, ", "));
  }
  const auto& bare = std::get<kelm::merge::output::BareSources>(sidecar.value);
  if (!not_older(sidecar_file.modified, document.modified)) return std::nullopt;
  const auto file = bare.find(path);
  if (file == bare.end()) return std::nullopt;
  const auto ids = file->second.find(key);
  if (ids == file->second.end() || !usable_ids(ids->second)) return std::nullopt;
  std::vector<std::string> entries;
  for (const auto& id : ids->second) entries.push_back(escape_markdown(id));
  return fmt::format(
      "**Recorded merge sources**\n\nMod IDs: {}\n\nFrom the last merge; the current file's content is not verified "
      "by this record.",
      fmt::join(entries, ", "));
}

}  // namespace

std::string escape_markdown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // U+0080 to U+009F are the two bytes C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += ' ';
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      out += ' ';
    } else if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126)) {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<schema::EditorHover> provenance_hover(const ModRoot& root, std::string_view text,
                                                    std::size_t byte_offset) {
  if (!keyed_by_assignment(root.game_path)) return std::nullopt;
  const auto [parsed, diagnostics] = script::parse_cache::parse_clausewitz_for_path(root.game_path.as_str(), text);
  const std::span<const AstStatement> statements = parsed.statements;
  if (!diagnostics.empty() || !std::all_of(statements.begin(), statements.end(), [&](const AstStatement& s) {
        return blocks_closed(text, s.value());
      }))
    return std::nullopt;
  const auto* definition = definition_at(statements, byte_offset);
  if (!definition) return std::nullopt;

  const auto sidecar_path = kelm::platform::fs::canonical_path(root.canonical_root / ".kelm" / "kelm-provenance.json");
  if (!sidecar_path || !kelm::platform::fs::path_within(*sidecar_path, root.canonical_root)) return std::nullopt;
  const auto document = read_capped(root.canonical_document, kDocumentLimit);
  if (!document || kelm::game::eu4::text::decode_paradox_bytes(document->bytes).view() != text) return std::nullopt;
  const auto sidecar_file = read_capped(*sidecar_path, kSidecarLimit);
  if (!sidecar_file) return std::nullopt;
  const auto sidecar = kelm::merge::output::read_sources_artifact(sidecar_file->bytes);
  if (!sidecar) return std::nullopt;

  auto markdown = sources_text(*sidecar, root.game_path, definition->key(), *document, *sidecar_file);
  if (!markdown) return std::nullopt;
  return schema::EditorHover{std::move(*markdown), definition->span()};
}

}  // namespace kelm::game::eu4::editor::hover
