#include "kelm/merge/transform/derived_document.h"

#include <string_view>
#include <utility>

#include "kelm/game/eu4/text/paradox_text.h"

namespace kelm::merge::transform {

DerivedDocument derive_transformed_document(const check::runtime::SharedAst& parent,
                                            game::eu4::script::parser::AstFile tree, std::vector<std::uint8_t> text) {
  DerivedDocument derived{*parent, std::move(text), parent};
  derived.file.ast = std::move(tree);
  // The document's own text is the one its tree was read from: the bytes decoded.
  const std::string_view bytes(reinterpret_cast<const char*>(derived.text.data()), derived.text.size());
  derived.file.source = game::eu4::text::decode_paradox_bytes(bytes).into_string();
  return derived;
}

}  // namespace kelm::merge::transform
