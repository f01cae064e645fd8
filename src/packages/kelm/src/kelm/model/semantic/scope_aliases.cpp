/*
 * Supplies the text for a newly inserted alias, reusing four process-wide values for the common
 * ones.
 */
#include "kelm/model/semantic/scope_aliases.h"

namespace kelm::model::semantic {

util::SharedText ScopeAliases::shared_alias(std::string_view alias) {
  static const util::SharedText kThis = util::SharedText::lasting("THIS");
  static const util::SharedText kRoot = util::SharedText::lasting("ROOT");
  static const util::SharedText kFrom = util::SharedText::lasting("FROM");
  static const util::SharedText kPrev = util::SharedText::lasting("PREV");
  // Matching is case-sensitive: "this" falls through and gets a text of its own.
  if (alias == "THIS") return kThis;
  if (alias == "ROOT") return kRoot;
  if (alias == "FROM") return kFrom;
  if (alias == "PREV") return kPrev;
  return util::SharedText(alias);
}

}  // namespace kelm::model::semantic
