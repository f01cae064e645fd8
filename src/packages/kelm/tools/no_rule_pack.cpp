// An empty built-in rule pack for the pack's own generator. The generator links kelm_core, whose
// rule-pack reader refers to the embedded pack; the generator runs before that pack exists and
// never reads it.
#include <cstddef>

namespace kelm::game::eu4::cwt::embedded {

extern const unsigned char kBuiltinRulePack[];
extern const std::size_t kBuiltinRulePackSize;
extern const char kBuiltinRulePackSourceId[];

const char kBuiltinRulePackSourceId[] = "";
const std::size_t kBuiltinRulePackSize = 0;
const unsigned char kBuiltinRulePack[] = {0};

}  // namespace kelm::game::eu4::cwt::embedded
