// The rule-file reader: line endings, text decoding, parsing and compiling into a schema graph.

#include "game/schema/compile/schema_loader.h"
#include "game/schema/source/rule_source.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace schema = kelm::game::schema;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = schema::source::decode_rule_text(schema::source::normalize_line_endings(std::move(bytes)));
  schema::compile::SchemaGraph graph;
  (void)schema::compile::load_rule_text(graph, "fuzz.cwt", text);
  return 0;
}
