/*
 * Pins down what a host plan may contain, in two stages. HostPlan::from_json decides whether the
 * text has the right shape, as objects or as positional arrays, and validate then judges the
 * values. The helpers build a valid plan as JSON; the tables change it in small ways or spell out
 * raw text, and compare the exact message or "ok". The last test covers the rule for Windows
 * paths, which is decided from the text alone.
 */
#include "kelm/plugin/deployment/host_plan.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

namespace kelm::plugin::deployment {
namespace {

using nlohmann::ordered_json;

// A valid native entry. The DLL is named after the id, so entries with different ids do not clash
// by DLL name unless a case sets the path itself.
ordered_json plugin_json(const std::string& id) {
  return {{"id", id},
          {"version", "1.0.0"},
          {"kind", "native"},
          {"phase", "entry"},
          {"path", "C:\\game\\plugins\\" + id + ".dll"},
          {"sha256", std::string(64, 'a')},
          {"config_json", "{}"},
          {"dirs", ordered_json::object()},
          {"abi_major", 1}};
}

// Turns the native entry into a legacy one: abi_major goes and a status rule comes in. The extra
// braces around the value make `values` an array with one object in it, because nlohmann reads a
// list of string-keyed pairs as an object.
ordered_json legacy_json(const std::string& id) {
  ordered_json plugin = plugin_json(id);
  plugin["kind"] = "legacy";
  plugin.erase("abi_major");
  plugin["status"] = {{"export", "state"}, {"mode", "sync"}, {"values", {{{"value", 1}, {"state", "active"}}}}};
  return plugin;
}

ordered_json plan_json(std::vector<ordered_json> plugins = {plugin_json("a")}) {
  return {{"format", 1},
          {"run_id", "r1"},
          {"game_version", "1.37.0"},
          {"events", "C:/rt/kelm-host/events.jsonl"},
          {"plugins", plugins}};
}

// "ok", or the reader's or the validation's message.
std::string outcome(const std::string& text) {
  // Validation runs only on a plan that could be read, so a message from the reader means that the
  // values were not looked at.
  const auto plan = HostPlan::from_json(text);
  if (!plan) return plan.error();
  const auto valid = plan->validate();
  return valid ? "ok" : valid.error();
}

// Each case starts from a valid plan and changes it, so the message can be traced to that change.
// Faults of the plan itself share one text, while those of an entry begin with its id. When two
// entries conflict, the later one is blamed.
TEST(HostPlanValidate, ChecksInOrder) {
  using Edit = std::function<void(ordered_json&)>;
  // The entry is captured by value, so the returned edit still owns it after this call has ended.
  const auto second = [](ordered_json p) {
    return [p](ordered_json& plan) { plan["plugins"].push_back(p); };
  };
  const auto with = [](ordered_json p, const char* key, ordered_json value) {
    p[key] = std::move(value);
    return p;
  };
  const std::string format = "invalid host plan format, run identity or events path";
  const struct {
    std::string name;
    Edit edit;
    std::string expected;
  } cases[] = {
      {"a valid plan", [](ordered_json&) {}, "ok"},
      {"no plug-ins", [](ordered_json& p) { p["plugins"] = ordered_json::array(); }, "ok"},
      {"format 2", [](ordered_json& p) { p["format"] = 2; }, format},
      {"empty run id", [](ordered_json& p) { p["run_id"] = ""; }, format},
      {"257-byte run id", [](ordered_json& p) { p["run_id"] = std::string(257, 'r'); }, format},
      {"256-byte run id", [](ordered_json& p) { p["run_id"] = std::string(256, 'r'); }, "ok"},
      {"relative events path", [](ordered_json& p) { p["events"] = "events.jsonl"; }, format},
      {"one DLL name twice", [&](ordered_json& p) {
         // The directories and even the drives differ; the clash is between the bare file names,
         // compared without regard to case.
         p["plugins"] = {with(plugin_json("a"), "path", "C:\\a\\Foo.dll"), with(plugin_json("b"), "path", "D:/b/foo.DLL")};
       }, "b: invalid host plan entry"},
      {"one DLL name twice in full Unicode case", [&](ordered_json& p) {
         // These UTF-8 bytes are the capital and the small A with diaeresis, so folding only ASCII
         // letters would miss the clash.
         p["plugins"] = {with(plugin_json("a"), "path", "C:\\a\\\xC3\x84.dll"), with(plugin_json("b"), "path", "C:\\b\\\xC3\xA4.DLL")};
       }, "b: invalid host plan entry"},
      {"an id twice", second(plugin_json("a")), "a: invalid host plan entry"},
      {"empty id", [&](ordered_json& p) { p["plugins"] = {plugin_json("")}; }, ": invalid host plan entry"},
      {"empty version", [&](ordered_json& p) { p["plugins"][0]["version"] = ""; }, "a: invalid host plan entry"},
      {"path without .dll", [&](ordered_json& p) { p["plugins"][0]["path"] = "C:\\a\\x.exe"; }, "a: invalid host plan entry"},
      {"deferred before entry", [&](ordered_json& p) {
         // Entry plug-ins must all come before deferred ones. The fault is charged to b, the entry
         // plug-in that follows a deferred one, and the case with the two phases the other way
         // round passes.
         p["plugins"] = {with(plugin_json("a"), "phase", "deferred"), plugin_json("b")};
       }, "b: invalid host plan entry"},
      {"entry before deferred", second(with(plugin_json("b"), "phase", "deferred")), "ok"},
      {"process_attach", [&](ordered_json& p) { p["plugins"][0]["phase"] = "process_attach"; }, "a: invalid host plan entry"},
      {"native without abi", [&](ordered_json& p) { p["plugins"][0].erase("abi_major"); }, "a: invalid host plan entry"},
      {"native with abi null", [&](ordered_json& p) { p["plugins"][0]["abi_major"] = nullptr; }, "a: invalid host plan entry"},
      {"native with abi 2", [&](ordered_json& p) { p["plugins"][0]["abi_major"] = 2; }, "a: invalid host plan entry"},
      {"63 digits", [&](ordered_json& p) { p["plugins"][0]["sha256"] = std::string(63, 'a'); }, "a: invalid host plan entry"},
      {"a g", [&](ordered_json& p) { p["plugins"][0]["sha256"] = std::string(63, 'a') + "g"; }, "a: invalid host plan entry"},
      {"64 upper-case digits", [&](ordered_json& p) { p["plugins"][0]["sha256"] = std::string(64, 'F'); }, "ok"},
      {"config []", [&](ordered_json& p) { p["plugins"][0]["config_json"] = "[]"; }, "a: invalid host plan entry"},
      {"config {", [&](ordered_json& p) { p["plugins"][0]["config_json"] = "{"; }, "a: invalid host plan entry"},
      {"dirs key temp", [&](ordered_json& p) { p["plugins"][0]["dirs"] = {{"temp", "C:\\t"}}; }, "a: invalid host plan entry"},
      {"log dir on a share", [&](ordered_json& p) { p["plugins"][0]["dirs"] = {{"log", "\\\\server\\share\\logs"}}; }, "ok"},
      {"log dir on a server alone", [&](ordered_json& p) { p["plugins"][0]["dirs"] = {{"log", "\\\\server"}}; },
       "a: invalid host plan entry"},
      {"legacy with a status rule", [&](ordered_json& p) { p["plugins"] = {legacy_json("old")}; }, "ok"},
      {"native with a status rule", [&](ordered_json& p) {
         // The rule itself is valid in a legacy entry; on a native one its mere presence is
         // refused.
         p["plugins"][0]["status"] = legacy_json("x")["status"];
       }, "a: invalid host status rule"},
      {"empty export", [&](ordered_json& p) {
         // A legacy entry replaces the native one first, because a native entry would be refused
         // for having any status rule and the field under test would not be reached.
         p["plugins"] = {legacy_json("old")};
         p["plugins"][0]["status"]["export"] = "";
       }, "old: invalid host status rule"},
      {"export not ASCII", [&](ordered_json& p) {
         p["plugins"] = {legacy_json("old")};
         p["plugins"][0]["status"]["export"] = "\xC3\xA9";
       }, "old: invalid host status rule"},
      {"poll with timeout 0", [&](ordered_json& p) {
         // timeout_ms is left out and so counts as 0, which polling does not allow. The pending
         // list is filled in so that it cannot be the cause.
         p["plugins"] = {legacy_json("old")};
         p["plugins"][0]["status"]["mode"] = "poll";
         p["plugins"][0]["status"]["pending"] = {0};
       }, "old: invalid host status rule"},
      {"poll above 120000", [&](ordered_json& p) {
         p["plugins"] = {legacy_json("old")};
         // update merges these members into the rule and leaves its export and values as they
         // were. The timeout is one above 120000.
         p["plugins"][0]["status"].update({{"mode", "poll"}, {"pending", {0}}, {"timeout_ms", 120001}});
       }, "old: invalid host status rule"},
      {"poll without pending", [&](ordered_json& p) {
         // The timeout is 120000, not above the bound, so the missing pending list is what gets
         // the rule refused.
         p["plugins"] = {legacy_json("old")};
         p["plugins"][0]["status"].update({{"mode", "poll"}, {"timeout_ms", 120000}});
       }, "old: invalid host status rule"},
      {"poll within bounds", [&](ordered_json& p) {
         // One pending value and a timeout of 1 are enough for a poll rule.
         p["plugins"] = {legacy_json("old")};
         p["plugins"][0]["status"].update({{"mode", "poll"}, {"pending", {0}}, {"timeout_ms", 1}});
       }, "ok"},
      {"a value twice", [&](ordered_json& p) {
         // Value 1 already stands for active, so mapping it to failed as well would leave its
         // meaning open.
         p["plugins"] = {legacy_json("old")};
         p["plugins"][0]["status"]["values"].push_back({{"value", 1}, {"state", "failed"}});
       }, "old: invalid host status mapping"},
      {"an unknown state", [&](ordered_json& p) {
         p["plugins"] = {legacy_json("old")};
         p["plugins"][0]["status"]["values"][0]["state"] = "broken";
       }, "old: invalid host status mapping"},
  };
  for (const auto& c : cases) {
    // A fresh plan for each case, since the edit changes it in place. It is dumped to text so that
    // the case also goes through the reader.
    ordered_json plan = plan_json();
    c.edit(plan);
    EXPECT_EQ(outcome(plan.dump()), c.expected) << c.name;
  }
}

TEST(HostPlanJson, RecordsAreExactObjectsOrArrays) {
  // Cases below cut the closing brace off this text and append a member, which lets them add a
  // wrong status or repeat a key that a JSON object in memory could not hold twice.
  const std::string plugin = plugin_json("a").dump();
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {R"({"format":1,"format":1,"run_id":"r","game_version":"","events":"C:\\e","plugins":[]})",
       "duplicate field `format` in object /"},
      {R"({"format":1,"run_id":"r","game_version":"","events":"C:\\e","plugins":[],"x":1})", "unknown field `x`"},
      {R"({"format":1,"run_id":"r","game_version":"","events":"C:\\e"})", "missing field `plugins`"},
      {R"([1,"r","","C:\\e",[]])", "ok"},
      {R"([1,"r","","C:\\e"])", "invalid length 4, expected struct HostPlan with 5 elements"},
      {R"("plan")", "invalid type: string \"plan\", expected struct HostPlan"},
      {R"({"format":-1,"run_id":"r","game_version":"","events":"C:\\e","plugins":[]})",
       "invalid value: integer `-1`, expected u32"},
      {R"([1,"r","","C:\\e",[["a","1","native","entry","C:\\a.dll",")" + std::string(64, 'a') +
           R"(","{}",{},null,1]]])",
       "ok"},
      {R"([1,"r","","C:\\e",[["a","1","native","entry","C:\\a.dll","x","{}",{},null]]])",
       "invalid length 9, expected struct HostPlugin with 10 elements"},
      {R"([1,"r","","C:\\e",[)" + plugin.substr(0, plugin.size() - 1) + R"(,"status":7}]])",
       "invalid type: integer `7`, expected struct StatusRule"},
      {R"([1,"r","","C:\\e",[)" + plugin.substr(0, plugin.size() - 1) +
           R"(,"status":["e","sync",0,[],[[1,"active"]]]}]])",
       "invalid length 2, expected struct StatusValue with 3 elements"},
      {R"([1,"r","","C:\\e",[)" + plugin.substr(0, plugin.size() - 1) + R"(,"kind":"Native"}]])",
       "duplicate field `kind` in object /#/#"},
  };
  for (const auto& c : cases) {
    const auto plan = HostPlan::from_json(c.text);
    EXPECT_EQ(plan ? "ok" : plan.error(), c.expected) << c.text;
  }
  // Nothing but white space may follow the one value; that message is the JSON reader's own.
  EXPECT_TRUE(HostPlan::from_json(R"([1,"r","","C:\\e",[]]  )"));
  EXPECT_FALSE(HostPlan::from_json(R"([1,"r","","C:\\e",[]] x)"));
}

TEST(HostPlanJson, ArrayFormsReadLikeObjects) {
  ordered_json object_plan = plan_json({legacy_json("old")});
  const auto from_object = HostPlan::from_json(object_plan.dump());
  // The same plan in positional form. What the object leaves out has to be written here: a timeout
  // of 0, an empty pending list, and null both for the third element of the status value and for
  // the ABI.
  const auto from_array = HostPlan::from_json(
      R"([1,"r1","1.37.0","C:/rt/kelm-host/events.jsonl",[["old","1.0.0","legacy","entry","C:\\game\\plugins\\old.dll",")" +
      std::string(64, 'a') + R"(","{}",{},["state","sync",0,[],[[1,"active",null]]],null]]])");
  ASSERT_TRUE(from_object) << from_object.error();
  ASSERT_TRUE(from_array) << from_array.error();
  ASSERT_EQ(from_array->plugins.size(), 1u);
  // Equality shows that a member missing from an object and its 0, empty list or null in an array
  // are read as the same value.
  EXPECT_EQ(from_array->plugins[0].status, from_object->plugins[0].status);
  // The name is the last piece of the path, without its directories.
  EXPECT_EQ(from_array->plugins[0].dll_name(), "old.dll");
  EXPECT_EQ(from_array->run_id, "r1");
}

// A path needs a drive letter followed by a separator, or a server with a share. C:x.dll is
// refused because Windows takes it relative to the current directory of that drive. Either slash
// will do and doubled ones are accepted, but . and .. as pieces are not. The case with a NUL gives
// its length of 6, because a string built from the bare literal would end at the NUL and become
// the acceptable C:\a.
TEST(WindowsPath, DrivesAndSharesWithoutRelativePieces) {
  const struct {
    std::string path;
    bool safe;
  } cases[] = {
      {"C:\\a\\x.dll", true},     {"c:/a/x.dll", true},        {"C:\\a\\\\x.dll", true},
      {"\\\\?\\C:\\x.dll", false}, {"C:\\a\\..\\x.dll", false}, {"C:\\a\\.\\x.dll", false},
      {"C:", false},              {"C:x.dll", false},          {"1:\\x.dll", false},
      {"\\\\server\\share", true}, {"\\\\server", false},       {"//server//share", true},
      {"", false},                {std::string("C:\\a\0b", 6), false}, {"/a/x.dll", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_windows_path(c.path), c.safe) << c.path;
}

}  // namespace
}  // namespace kelm::plugin::deployment
