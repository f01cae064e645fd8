/*
 * Renders the steps of a case as text and condenses cases and sessions into SHA-256 digests.
 * Step::text() feeds assign_content_id(), and the resulting content ids feed session_digest(), so
 * ids must be assigned before a session is digested.
 */
#include "kelm_test/model/test_case.h"

#include <fmt/format.h>

#include <algorithm>

#include "kelm_test/model/canonical_json.h"
#include "kelm/platform/hash/sha256.h"

namespace kelm_test::model {

// Render needs an overload for each alternative, or the visit does not compile. Changing a word
// here changes the content id of every case with such a step.
std::string Step::text() const {
  struct Render {
    std::string operator()(const Effect& step) const { return "effect " + step.script; }
    std::string operator()(const Fire& step) const { return "fire " + step.event.display(); }
    std::string operator()(const Advance& step) const { return fmt::format("advance {}", step.days); }
    std::string operator()(const Expect& step) const {
      std::string out = "expect ";
      for (std::size_t i = 0; i < step.conditions.size(); ++i) {
        if (i > 0) out += '\n';
        out += step.conditions[i].text;
      }
      return out;
    }
  };
  return std::visit(Render{}, action);
}

bool TestCase::is_smoke() const {
  return std::ranges::none_of(steps, [](const Step& step) { return std::holds_alternative<Step::Expect>(step.action); });
}

// Spans, marks, skip, ignore, xfail, session and player stay out of the hash, so editing only
// those keeps the id. Uses and steps are hashed in order, so reordering them changes it.
void TestCase::assign_content_id() {
  CanonicalJson json;
  json.begin_object().key("node").string(node.display());
  json.key("start").begin_object().key("date").string(start.date.display()).key("tag").string(start.tag).end_object();
  json.key("ai").string(ai == AiMode::on ? "on" : "off");
  json.key("uses").begin_array();
  for (const FixtureName& name : uses) json.string(name.display());
  json.end_array().key("steps").begin_array();
  for (const Step& step : steps) json.string(step.text());
  json.end_array().end_object();
  content_id = kelm::platform::hash::sha256_hex(json.text());
}

std::string session_digest(const RunId& run, std::uint64_t session, const std::vector<std::string>& content_ids) {
  CanonicalJson json;
  json.begin_object().key("run").string(run.display()).key("session").number(session).key("cases").begin_array();
  for (const std::string& id : content_ids) json.string(id);
  json.end_array().end_object();
  return kelm::platform::hash::sha256_hex(json.text());
}

}  // namespace kelm_test::model
