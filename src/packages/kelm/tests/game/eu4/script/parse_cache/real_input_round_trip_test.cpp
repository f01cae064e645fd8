// Parse, encode, decode and emit every script file of the real inputs under $KELM_REALDATA
// (skipped when unset), and compare digests of the entry bytes and emitted texts with those the
// tree gave when these figures were recorded: a change of how trees are stored must leave every
// byte the same.

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/game/eu4/script/parse_cache/entry.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/script/parser/script_syntax.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/platform/hash/blake3.h"
#include "../../../../../../../../bench/support/script_files.h"

namespace kelm::game::eu4::script::parse_cache {
namespace {

namespace fs = std::filesystem;

struct Digests {
  std::size_t files = 0;
  std::string entries;  // of every file's path and cache entry bytes, in path order
  std::string emitted;  // of every file's path and emitted text, in path order
};

Digests round_trip(const fs::path& root) {
  Digests out;
  platform::hash::Blake3Hasher entries;
  platform::hash::Blake3Hasher emitted;
  for (const auto& file : bench::read_script_files(root)) {
    const auto text = text::decode_paradox_bytes(file.bytes);
    const parser::ParsedStatements parsed =
        parser::parse_clausewitz_statements(parser::script_syntax_for_path_text(file.relative), text.view());
    const auto bytes = encode_parse_cache_entry("round-trip", file.relative, parsed);
    const auto decoded = decode_parse_cache_entry(bytes);
    const std::string emitted_text = emit::emit_statements(parsed.statements);
    EXPECT_TRUE(decoded.has_value()) << file.relative;
    if (decoded) {
      EXPECT_EQ(decoded->result, parsed) << file.relative;
      EXPECT_EQ(emit::emit_statements(decoded->result.statements), emitted_text) << file.relative;
    }
    entries.update(file.relative).update(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    emitted.update(file.relative).update(emitted_text);
    ++out.files;
  }
  out.entries = entries.finalize_hex();
  out.emitted = emitted.finalize_hex();
  return out;
}

TEST(RealInputRoundTrip, EntryBytesAndEmittedTextsAreUnchanged) {
  struct Case {
    const char* name;
    Digests expected;
  };
  const Case cases[] = {
      {"eu4-vanilla-1.36",
       {8268, "4eadcee66ae762c83c7317cf47e3638af21e28d19f88a1745013c239b592fd8c",
        "55717cd834ffc83ca8e9fe2ab003dd549dcc87d378328a111bbd7c1bdddc0adb"}},
      {"missions-expanded-vu",
       {1257, "86342d7f2d40992d9c79059af1affb8fa9c1872254f356ea43d672b97f94869f",
        "43953db6ec06f3140bfe32465fb33119894dadb0e1664dee2a3003d4f304e120"}},
      {"national-ideas-revised",
       {19, "1360f66c6856ab0a67debd84293b11a0543190cffcec21d15b7ca3ff99335bb4",
        "5822f2bf2add729f0bd21b654c515cbdc30c918b30381f1a90d810e2ace52c85"}},
  };
  const char* realdata = std::getenv("KELM_REALDATA");
  if (realdata == nullptr || *realdata == '\0') GTEST_SKIP() << "KELM_REALDATA not set";
  std::size_t present = 0;
  for (const Case& c : cases) {
    const fs::path root = fs::path(realdata) / c.name;
    if (!fs::is_directory(root)) continue;
    ++present;
    const Digests got = round_trip(root);
    EXPECT_EQ(got.files, c.expected.files) << c.name;
    EXPECT_EQ(got.entries, c.expected.entries) << c.name;
    EXPECT_EQ(got.emitted, c.expected.emitted) << c.name;
  }
  if (present == 0) GTEST_SKIP() << "none of the real inputs is present";
}

}  // namespace
}  // namespace kelm::game::eu4::script::parse_cache
