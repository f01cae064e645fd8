/*
 * Turns script text into the emitter's own rendering by parsing it first, so the caller gets
 * freshly emitted statements and not the text that went in. A user's fragment is wrapped in a
 * block and must come back from the parser as exactly that block, while generated text is parsed
 * as a whole file. Both routes end in the same check of statement shapes and keys before anything
 * is emitted. The first problem met ends the work and is returned as the error.
 */
#include "kelm_test/compile/native_script.h"

#include <fmt/format.h>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/util/assert.h"
#include "kelm/util/white_space.h"

namespace kelm_test::compile {

namespace {

namespace parser = kelm::game::eu4::script::parser;

// Reserved for the log lines of the protocol; a fragment holding it could fake a result.
constexpr std::string_view kReservedMarker = "KELM_TEST_";

// The code point starting at `i` and its length in bytes; a byte that starts no well-formed
// sequence stands for itself, which is never white space or a control character above 0x7F.
std::pair<std::uint32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // The high bits of the lead byte give the length: 0xC3 >> 5 is 0x6, so two bytes. A continuation
  // byte such as 0x80 matches no pattern and falls through to 1.
  const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  // A stray byte or a sequence cut off by the end of the text still reports length 1, so a
  // caller's loop moves on and never reads past the end.
  if (length == 1 || i + length > text.size()) return {lead < 0x80 ? lead : 0xFFFD, 1};
  // The shift leaves the payload bits of the lead byte. For 0xC3 0xA9 the mask is 0x1F, which
  // leaves 3, and the loop then makes (3 << 6) | 0x29 = 0xE9.
  std::uint32_t cp = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (next & 0x3F);
  }
  return {cp, length};
}

// A key the emitter writes bare and the game reads back as the same identifier.
bool native_key(std::string_view key) {
  if (key.empty()) return false;
  for (std::size_t i = 0; i < key.size();) {
    const auto [cp, length] = code_point_at(key, i);
    i += length;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || kelm::util::is_unicode_white_space(cp)) return false;
    // The bound on cp must come before the cast: U+0122 cut down to a char would be 0x22 and pass
    // for a quote.
    if (cp < 0x80 && std::string_view("\"#,=\\{}").find(static_cast<char>(cp)) != std::string_view::npos) return false;
  }
  return true;
}

bool native_keys(std::span<const parser::AstStatement> statements) {
  for (const parser::AstStatement& statement : statements) {
    if (statement.is_comment()) continue;
    if (statement.is_assignment() && !native_key(statement.key())) return false;
    // The descent does not depend on the statement being an assignment, so keys inside a bare
    // block are checked too.
    if (statement.value().is_block() && !native_keys(statement.value().items())) return false;
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> native_statements(std::span<const parser::AstStatement> statements) {
  bool assignment = false;
  for (const parser::AstStatement& statement : statements) {
    // Only the top level is searched for bare values; lists inside a block pass.
    if (statement.is_item()) return std::unexpected("script must contain native assignments");
    assignment = assignment || statement.is_assignment();
  }
  // Empty input and input of nothing but comments end here.
  if (!assignment) return std::unexpected("script must contain native assignments");
  if (!native_keys(statements)) return std::unexpected("assignment key cannot be emitted as a native identifier");
  return kelm::game::eu4::script::emit::emit_native_statements({statements.begin(), statements.end()});
}

std::expected<std::string, CompileError> compile_native(std::string_view text,
                                                        const kelm_annotation::source::SourceSpan& span) {
  const auto fail = [&](std::string message) { return std::unexpected(CompileError{std::move(message), span}); };
  // The raw text is searched before parsing, so the marker is refused inside comments and quoted
  // strings as well.
  if (text.find(kReservedMarker) != std::string_view::npos) return fail("script uses reserved test protocol markers");
  // The line feed after the text keeps a comment on its last line from swallowing the closing
  // brace.
  const std::string wrapper = fmt::format("kelm_validation = {{\n{}\n}}\n", text);
  const auto [file, diagnostics] = parser::parse_clausewitz_content("validation.txt", wrapper);
  if (!diagnostics.empty()) return fail(fmt::format("invalid script: {}", diagnostics.front().message));
  // A fragment such as "} other = {" balances its braces but yields two top-level statements, so
  // the count exposes it.
  if (file.statements.size() != 1 || !file.statements[0].is_assignment() || !file.statements[0].value().is_block())
    return fail("script escapes its native block");
  // The block must close with the wrapper's own brace, the byte before the final line feed.
  const parser::AstValue& block = file.statements[0].value();
  if (block.span().end.offset != wrapper.size() - 1) return fail("script contains unbalanced braces");
  auto rendered = native_statements(block.items());
  if (!rendered) return fail(std::move(rendered.error()));
  return std::move(*rendered);
}

std::expected<std::string, CompileError> validate_generated(std::string_view label, std::string_view text) {
  const std::string path = fmt::format("{}.txt", label);
  // A label that makes no valid path is a caller's mistake and asserts, whereas bad text is
  // returned as an error.
  KELM_ASSERT(kelm::model::game_path::GamePath::parse(path).has_value(), "valid game path label");
  const auto fail = [&](std::string_view problem) {
    // Generated text has no place in the user's sources, so the error carries no span.
    return std::unexpected(CompileError{fmt::format("invalid {}: {}", label, problem), std::nullopt});
  };
  const auto [file, diagnostics] = parser::parse_clausewitz_content(path, text);
  if (!diagnostics.empty()) return fail(diagnostics.front().message);
  auto rendered = native_statements(file.statements);
  if (!rendered) return fail(rendered.error());
  return std::move(*rendered);
}

}  // namespace kelm_test::compile
