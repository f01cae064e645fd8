/*
 * Maps each document family to its fixed name.
 */
#include "kelm/model/semantic/document_family.h"

#include "kelm/util/assert.h"

namespace kelm::model::semantic {

std::string_view document_family_name(DocumentFamily family) {
  // Without a default case, compilers can warn about an unhandled enumerator; a value outside the
  // four reaches the assertion below.
  switch (family) {
    case DocumentFamily::Clausewitz: return "Clausewitz";
    case DocumentFamily::Localisation: return "Localisation";
    case DocumentFamily::Csv: return "Csv";
    case DocumentFamily::Json: return "Json";
  }
  KELM_ASSERT(false, "a document family is one of four variants");
}

}  // namespace kelm::model::semantic
