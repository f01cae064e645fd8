// The rule-file reader: line endings, text decoding, parsing, compiling into a schema graph and
// into a rule pack, which must survive its own encoding.

#include "fuzz_check.h"
#include "kelm/game/schema/compile/rule_compiler.h"
#include "kelm/game/schema/compile/rule_pack.h"
#include "kelm/game/schema/compile/schema_loader.h"
#include "kelm/game/schema/source/rule_source.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace compile = kelm::game::schema::compile;
namespace source = kelm::game::schema::source;
using kelm::fuzz::check;

// Text that does not load as rules ends the run early; only a loaded graph reaches the round trip.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = source::decode_rule_text(source::normalize_line_endings(std::move(bytes)));
  compile::SchemaGraph graph;
  if (!compile::load_rule_text(graph, "fuzz.cwt", text)) return 0;
  // The graph is moved into finish_schema_graph, so from here on it is read through pack.graph.
  const compile::SchemaPack pack = compile::finish_schema_graph(std::move(graph), source::CwtSchemaId{});
  const auto compiled = compile::CompiledRulePack::from_graph(*pack.graph);
  const auto encoded = compiled.encode();
  check(encoded.has_value(), "a compiled pack encodes");
  // Dereferencing encoded relies on the check above, which aborts when encoding failed. The
  // decoded pack is compared with compiled, so a field lost in encoding shows up as long as
  // equality covers it.
  const auto decoded = compile::CompiledRulePack::decode(*encoded);
  check(decoded.has_value() && *decoded == compiled, "a compiled pack decodes to itself");
  return 0;
}
