/*
 * Turns raw text into the model's checked names, reporting each refusal as a message inside
 * std::expected. RunId and FixtureName keep their constructors private, so the text behind them
 * has gone through parse or make; mod and test names stay plain strings that are only validated.
 * Both validators use one scan over UTF-8 text that counts characters and spots controls, whereas
 * the limits of the two typed names are in bytes.
 */
#include "kelm_test/model/names.h"

#include <fmt/format.h>

#include <algorithm>

#include "kelm/util/debug_quoted.h"
#include "kelm/util/white_space.h"
#include "kelm_annotation/value/game_scalars.h"

namespace kelm_test::model {
namespace {

constexpr std::size_t kMaxRunIdBytes = 64;
constexpr std::size_t kMaxFixtureNameBytes = 128;
constexpr std::size_t kMaxTestNameChars = 128;

struct CharacterScan {
  std::size_t scalars = 0;
  bool has_control = false;
};

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence at `i`: its lead byte's length when every continuation byte is
// there, otherwise 1.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative and match none of
  // the patterns below. The caller must pass `i` below text.size().
  const auto lead = static_cast<unsigned char>(text[i]);
  // For example 0xE2 >> 4 is 0xE, so three bytes are expected; a stray continuation byte such as
  // 0x82 fits no pattern and counts as 1.
  const std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 1;
  // Must come before the loop, which reads up to text[i + length - 1]. A text ending in 0xE2 0x82
  // yields 1 here.
  if (i + length > text.size()) return 1;
  for (std::size_t k = 1; k < length; ++k)
    if (!is_continuation(static_cast<unsigned char>(text[i + k]))) return 1;
  return length;
}

// Counts the scalar values and looks for a control character (U+0000-U+001F, U+007F-U+009F;
// the upper ones are the two-byte sequences 0xC2 0x80..0x9F). A byte that starts no complete
// sequence counts as one character and is no control.
CharacterScan scan_characters(std::string_view text) {
  CharacterScan scan;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = sequence_length(text, i);
    const auto lead = static_cast<unsigned char>(text[i]);
    // A broken lead byte also has length 1, but it is at least 0x80 and so matches neither test.
    // 0xC2 0x85 is a control, 0xC2 0xA0 is not.
    if ((length == 1 && (lead < 0x20 || lead == 0x7F)) ||
        (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F))
      scan.has_control = true;
    ++scan.scalars;
    i += length;
  }
  return scan;
}

bool is_run_id_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::expected<RunId, std::string> RunId::parse(std::string_view text) {
  // The explicit empty test is needed because all_of is true for an empty range.
  if (text.empty() || text.size() > kMaxRunIdBytes || !std::ranges::all_of(text, is_run_id_byte))
    return std::unexpected("run ID must contain 1..=64 ASCII letters, digits, underscores or hyphens");
  return RunId(std::string(text));
}

std::expected<FixtureName, std::string> FixtureName::make(std::string_view text) {
  if (!kelm_annotation::value::identifier(text) || text.size() > kMaxFixtureNameBytes)
    return std::unexpected(
        fmt::format("invalid fixture name {}; expected an identifier", kelm::util::debug_quoted(text)));
  return FixtureName(std::string(text));
}

std::expected<std::vector<FixtureName>, std::string> make_fixture_names(const std::vector<std::string>& texts) {
  std::vector<FixtureName> names;
  names.reserve(texts.size());
  for (const std::string& text : texts) {
    auto name = FixtureName::make(text);
    // Names converted so far are dropped with the vector.
    if (!name) return std::unexpected(std::move(name.error()));
    names.push_back(std::move(*name));
  }
  return names;
}

std::expected<void, std::string> validate_mod_name(std::string_view name) {
  // Trimming only serves the emptiness test: " a " passes, and the caller's string keeps its
  // blanks.
  if (kelm::util::trim_unicode_white_space(name).empty() || name.find("::") != std::string_view::npos ||
      scan_characters(name).has_control)
    return std::unexpected(fmt::format(R"(invalid mod name {}; it must be nonempty without "::" or control characters)",
                                       kelm::util::debug_quoted(name)));
  return {};
}

std::expected<void, std::string> validate_test_name(std::string_view name) {
  // The limit counts characters, so 128 four-byte characters, 512 bytes, still pass.
  const CharacterScan scan = scan_characters(name);
  if (kelm::util::trim_unicode_white_space(name).empty() || scan.scalars > kMaxTestNameChars || scan.has_control ||
      name.find("::") != std::string_view::npos || name.find_first_of("[]") != std::string_view::npos ||
      name.starts_with('#'))
    return std::unexpected(
        R"(test name must contain 1..=128 characters, without control characters, "::", brackets or a leading #)");
  return {};
}

}  // namespace kelm_test::model
