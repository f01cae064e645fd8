// Build-time compiler of the built-in rule pack: compiles a directory of .cwt rule files with
// the program's own rule compiler and writes a C++ source that embeds the encoded pack and its
// source id. The output is rewritten only when its content changes, so an unchanged rule set
// does not rebuild anything downstream.

#include "kelm/game/schema/compile/rule_pack.h"
#include "kelm/game/schema/compile/schema_loader.h"
#include "kelm/game/schema/source/rule_source.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string embed_source(const std::vector<std::uint8_t>& bytes, const std::string& id) {
  std::string out;
  out.reserve(bytes.size() * 2 + 1024);
  out +=
      "// Generated at build time by kelm_rule_pack_gen from the rule directory given in\n"
      "// KELM_RULES_DIR. Do not edit.\n"
      "#include <cstddef>\n\n"
      "namespace kelm::game::eu4::cwt::embedded {\n\n"
      "extern const unsigned char kBuiltinRulePack[];\n"
      "extern const std::size_t kBuiltinRulePackSize;\n"
      "extern const char kBuiltinRulePackSourceId[];\n\n";
  out += "const char kBuiltinRulePackSourceId[] = \"" + id + "\";\n";
  out += "const std::size_t kBuiltinRulePackSize = " + std::to_string(bytes.size()) + ";\n";
  out += "alignas(16) const unsigned char kBuiltinRulePack[] =\n\"";
  std::size_t line = 0;
  for (const auto b : bytes) {
    if (line >= 120) {
      out += "\"\n\"";
      line = 0;
    }
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
      out.push_back(static_cast<char>(b));
      ++line;
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", b);
      out += esc;
      line += 4;
    }
  }
  out += "\";\n\n}  // namespace kelm::game::eu4::cwt::embedded\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelm::game::schema;
  if (argc != 3) {
    std::cerr << "usage: kelm_rule_pack_gen <rules-dir> <output.cpp>\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::filesystem::path output = argv[2];
  const auto id = source::compute_schema_id(root);
  if (!id) {
    std::cerr << "kelm_rule_pack_gen: " << root.string() << ": " << id.error().display() << "\n";
    return 1;
  }
  const auto loaded = compile::load_schema_pack(root, *id);
  if (!loaded) {
    std::cerr << "kelm_rule_pack_gen: " << root.string() << ": " << loaded.error().display() << "\n";
    return 1;
  }
  const auto pack = compile::CompiledRulePack::from_schema_pack(*loaded);
  const auto bytes = pack.encode();
  if (!bytes) {
    std::cerr << "kelm_rule_pack_gen: " << bytes.error().display() << "\n";
    return 1;
  }
  const auto text = embed_source(*bytes, id->to_hex());
  {
    std::ifstream existing(output, std::ios::binary);
    if (existing) {
      std::ostringstream current;
      current << existing.rdbuf();
      if (current.str() == text) return 0;
    }
  }
  std::filesystem::create_directories(output.parent_path());
  const auto tmp = output.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
      std::cerr << "kelm_rule_pack_gen: cannot write " << tmp << "\n";
      return 1;
    }
  }
  std::filesystem::rename(tmp, output);
  return 0;
}
