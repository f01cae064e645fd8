/*
 * Checks, proposes and serializes text edits to mod script files, each entry tied to a hash of the
 * file's raw bytes. Validation takes entries in order and stops at the first failure: the fields,
 * then uniqueness, then the edits. A proposal turns a parser-level repair into a one-edit entry
 * without running that validation. The TOML output keeps the input order, while the digest sorts
 * copies of the entries and edits before hashing.
 */
#include "kelm/project/repairs/source_repair.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/game/eu4/script/parser/repair_text_edit.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/platform/hash/blake3.h"
#include "kelm/platform/hash/hex.h"
#include "kelm/platform/hash/sha256.h"
#include "kelm/platform/toml/writer.h"
#include "kelm/project/repairs/entry_checks.h"
#include "kelm/util/ascii.h"
#include "kelm/util/assert.h"
#include "kelm/util/json_string.h"
#include "kelm/util/white_space.h"

namespace kelm::project::repairs {
namespace {

using transform::SourceEdit;

std::expected<void, std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

bool is_clausewitz_script(std::string_view file) {
  const auto family = game::eu4::script::documents::classify_document_family(file);
  if (family != model::semantic::DocumentFamily::Clausewitz) return false;
  const auto dot = file.rfind('.');
  const auto slash = file.rfind('/');
  // A dot counts only after the last slash: in `a.lua/b` the dot is at 1 and the slash at 5, so
  // the name has no extension and is not taken for Lua.
  const bool has_extension = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  return !(has_extension && util::ascii_iequal(file.substr(dot + 1), "lua"));
}

// Reports the first fault of the entry's own fields. The path is validated before it is
// classified, and the edits are left to `validate_edits`.
std::expected<void, std::string> check_entry(const SourceRepairEntry& e) {
  if (!is_contributor_identity(e.mod)) return fail("mod must be a nonempty contributor identity");
  if (auto valid = model::game_path::validate(e.file); !valid)
    return fail(fmt::format("file `{}`: {}", e.file, model::game_path::GamePathError{e.file, valid.error()}.display()));
  if (!is_clausewitz_script(e.file))
    return fail(fmt::format("file `{}` must be a Clausewitz script: not Lua, localisation, CSV or JSON", e.file));
  if (!is_sha256_text(e.sha256)) return fail("sha256 must contain 64 lowercase hexadecimal digits");
  return {};
}

}  // namespace

bool is_contributor_identity(std::string_view mod) {
  // Equal sizes mean that trimming removed nothing. White space inside passes: `My Mod` is
  // accepted, while `My Mod ` shrinks from 7 bytes to 6 and is refused.
  return !mod.empty() && util::trim_unicode_white_space(mod).size() == mod.size();
}

bool is_sha256_text(std::string_view text) { return platform::hash::is_lower_hex(text, 64); }

std::expected<void, std::string> validate_repairs(std::span<const SourceRepairEntry> entries) {
  const auto prefixed = [](std::string message) {
    return std::unexpected(fmt::format("invalid repair configuration: {}", message));
  };
  // The key leaves out the hash, so two entries for the same mod and file are duplicates even when
  // their sha256 differ.
  std::set<std::pair<std::string, std::string>> seen;
  for (const SourceRepairEntry& e : entries) {
    if (auto ok = check_entry(e); !ok) return prefixed(std::move(ok).error());
    if (!seen.emplace(e.mod, e.file).second) return prefixed(fmt::format("duplicate repair entry for {}:{}", e.mod, e.file));
    if (auto ok = validate_edits(e.edits); !ok) return prefixed(std::move(ok).error());
  }
  return {};
}

std::expected<void, std::string> validate_edits(std::span<const SourceEdit> edits) {
  if (edits.empty()) return fail("a repair must contain at least one edit");
  // The edits may come in any order; once sorted, comparing neighbours is enough to find every
  // overlap.
  const auto sorted = transform::sorted_by_range(edits);
  for (const SourceEdit& e : sorted) {
    // The order test comes first because the subtraction is unsigned and would wrap for a start
    // past the end. Lengths are bytes: replacing `é` needs a range of 2.
    if (e.start > e.end || e.end - e.start != e.expected.size())
      return fail("repair range must match the UTF-8 byte length of expected text");
  }
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    // Ranges that touch pass: 2..5 and 5..8. Two insertions at 5..5 do not overlap, yet they are
    // refused because their shared start would leave the order of the inserted texts open.
    if (sorted[i].start < sorted[i - 1].end || sorted[i].start == sorted[i - 1].start)
      return fail("repair edits overlap or share an insertion position");
  }
  return {};
}

std::optional<SourceRepairEntry> proposed_repair_entry(std::string_view mod, std::string_view file,
                                                       std::string_view bytes,
                                                       model::document::SourceRepairEdit edit, std::size_t offset) {
  // Offsets refer to the decoded text, whereas the hash below is taken over the undecoded bytes.
  const auto decoded = game::eu4::text::decode_paradox_bytes(bytes);
  const std::string_view text = decoded.view();
  const auto text_edit = game::eu4::script::parser::repair_text_edit(text, edit, offset);
  if (!text_edit) return std::nullopt;
  const std::uint64_t start = text_edit->start;
  // Tested before the addition, so that the end cannot wrap round to a small value.
  if (text_edit->length > UINT64_MAX - start) return std::nullopt;
  const std::uint64_t end = start + text_edit->length;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so a position on one would split it: in
  // `é` (C3 A9) position 1 is refused. The end of the text is a valid position and is tested
  // before the byte is read.
  const auto on_boundary = [&](std::uint64_t at) {
    return at <= text.size() && (at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
  };
  if (!on_boundary(start) || !on_boundary(end)) return std::nullopt;
  SourceRepairEntry entry{std::string(mod), std::string(file), platform::hash::sha256_hex(bytes), {}};
  // The expected text is cut from the same range, so its size equals end minus start, as
  // `validate_edits` demands.
  entry.edits.push_back({start, end, std::string(text.substr(start, end - start)), text_edit->replacement});
  return entry;
}

std::string repairs_toml(std::span<const SourceRepairEntry> entries) {
  namespace toml = platform::toml;
  toml::Array list;
  for (const SourceRepairEntry& e : entries) {
    toml::Array edits;
    for (const SourceEdit& edit : e.edits) {
      // The positions are cast to signed 64-bit integers below; a larger value would come out
      // negative.
      KELM_ASSERT(edit.start <= INT64_MAX && edit.end <= INT64_MAX, "repairs serialize as TOML");
      edits.emplace_back(toml::Table{{"start", static_cast<std::int64_t>(edit.start)},
                                     {"end", static_cast<std::int64_t>(edit.end)},
                                     {"expected", edit.expected},
                                     {"replacement", edit.replacement}});
    }
    list.emplace_back(toml::Table{{"mod", e.mod}, {"file", e.file}, {"sha256", e.sha256}, {"edits", std::move(edits)}});
  }
  // An empty list is still the key `repairs`, written inline.
  return toml::write_document(toml::Table{{"repairs", std::move(list)}});
}

std::string repairs_digest(std::span<const SourceRepairEntry> entries) {
  std::vector<SourceRepairEntry> sorted(entries.begin(), entries.end());
  // Among validated entries mod and file are already unique, so this order is total and the input
  // order cannot reach the digest.
  std::stable_sort(sorted.begin(), sorted.end(), [](const SourceRepairEntry& a, const SourceRepairEntry& b) {
    return std::tie(a.mod, a.file, a.sha256) < std::tie(b.mod, b.file, b.sha256);
  });
  // The key order and the absence of spaces are part of the hashed text; changing either changes
  // the digest of unchanged repairs. No entries hash as `[]`.
  std::string json = "[";
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const SourceRepairEntry& e = sorted[i];
    if (i > 0) json += ',';
    json += "{\"mod\":";
    util::append_json_string(json, e.mod);
    json += ",\"file\":";
    util::append_json_string(json, e.file);
    json += ",\"sha256\":";
    util::append_json_string(json, e.sha256);
    json += ",\"edits\":[";
    const auto edits = transform::sorted_by_range(e.edits);
    for (std::size_t j = 0; j < edits.size(); ++j) {
      if (j > 0) json += ',';
      // Doubled braces are fmt's escape for a literal brace.
      json += fmt::format("{{\"start\":{},\"end\":{},\"expected\":", edits[j].start, edits[j].end);
      util::append_json_string(json, edits[j].expected);
      json += ",\"replacement\":";
      util::append_json_string(json, edits[j].replacement);
      json += '}';
    }
    json += "]}";
  }
  json += ']';
  return platform::hash::blake3_hex(json);
}

}  // namespace kelm::project::repairs
