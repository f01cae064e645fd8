// The host directory of a prepared runtime, placed below a folder named "C:" in the working
// directory so that the plan's Windows events path resolves here.

#include "kelm/plugin/deployment/host_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "testing/scoped_cwd.h"
#include "testing/temp_dir.h"

namespace kelm::plugin::deployment {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Has the form of a SHA-256 digest, 64 hexadecimal digits. The DLLs named in the plan are not
// created, so there is nothing for it to match.
const std::string kSha(64, 'a');

// The events path uses forward slashes so that it can be followed here as C:, rt, kelm-host below
// the working directory. Plug-ins a and b need different DLL names as well as different ids, or
// the plan would not validate.
std::string plan_text(const std::string& events = "C:/rt/kelm-host/events.jsonl") {
  ordered_json plugin = {{"id", "a"},        {"version", "1.0.0"}, {"kind", "native"},       {"phase", "entry"},
                         {"path", "C:\\p\\a.dll"}, {"sha256", kSha}, {"config_json", "{}"}, {"dirs", ordered_json::object()},
                         {"abi_major", 1}};
  ordered_json second = plugin;
  second["id"] = "b";
  second["path"] = "C:\\p\\b.dll";
  return ordered_json{{"format", 1}, {"run_id", "r1"}, {"game_version", "1.37.0"}, {"events", events},
                      {"plugins", {plugin, second}}}
      .dump();
}

// The default run r1 is the run_id of plan_text, so the record counts for that plan. The line feed
// matters too, since a last line without one is not taken as a record.
std::string record(const std::string& plugin, const std::string& state, const std::string& run = "r1") {
  return ordered_json{{"run_id", run}, {"event", "state"}, {"plugin_id", plugin}, {"state", state}}.dump() + "\n";
}

// A record line of exactly `size` bytes, its line feed included.
std::string record_of_size(std::size_t size) {
  std::string line = record("a", "active");
  // The line ends in a brace and a line feed, so two from the end is just before the brace, where
  // a new member can go.
  line.insert(line.size() - 2, ",\"pad\":\"\"");
  // Now the line ends in quote, brace, line feed, and three from the end is inside the empty pad
  // string. Filling in the missing bytes there keeps the record valid JSON at any length.
  line.insert(line.size() - 3, std::string(size - line.size(), 'x'));
  return line;
}

// A prepared runtime with a plan of plug-ins a and b, in a fresh working directory.
class Runtime {
 public:
  Runtime() : cwd_(dir_.path()) {
    fs::create_directories(host());
    write(runtime() / "kelm-runtime", "1\n");
    write(host() / "plan.json", plan_text());
  }
  fs::path runtime() const { return dir_ / "C:" / "rt"; }
  fs::path host() const { return runtime() / "kelm-host"; }
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  // The state text of each plug-in, or the error.
  std::string states_text() const {
    // Takes the same two steps as a status query: the plan is read and checked first, then the
    // events file it names. A failure of either comes back as its text, so a table can hold
    // results and errors in one column. Each plug-in's entry ends in a space, which the expected
    // strings repeat.
    auto plan = read_plan(runtime());
    if (!plan) return plan.error().display();
    auto map = states(*plan, runtime());
    if (!map) return map.error().display();
    std::string out;
    for (const auto& [id, state] : *map) out += id + "=" + state.dump() + " ";
    return out;
  }

  // Must stay declared before cwd_: members are built in this order, and cwd_ needs the directory
  // to exist. They are destroyed in reverse, so cwd_ goes before the directory does. It is public
  // so that cases can put files outside the runtime.
  kelm::testing::TempDir dir_;

 private:
  kelm::testing::ScopedCurrentDir cwd_;
};

TEST(HostFiles, PlanIsReadUpToOneMebibyte) {
  const Runtime t;
  std::string text = plan_text();
  // Trailing spaces are allowed after a JSON value, so the padding changes nothing but the size.
  // The limit itself is still accepted, and the write below goes one byte past it.
  Runtime::write(t.host() / "plan.json", text + std::string(kHostFileLimit - text.size(), ' '));
  const auto plan = read_plan(t.runtime());
  ASSERT_TRUE(plan) << plan.error().display();
  EXPECT_EQ(plan->plugins.size(), 2u);
  Runtime::write(t.host() / "plan.json", text + std::string(kHostFileLimit - text.size() + 1, ' '));
  EXPECT_EQ(read_plan(t.runtime()).error().display(), "host plan exceeds the 1 MiB limit");
  // The text lacks fields and has a wrong format as well. The missing field is reported, because
  // reading the record comes before checking its values.
  Runtime::write(t.host() / "plan.json", "{\"format\":2}");
  EXPECT_EQ(read_plan(t.runtime()).error().display(), "missing field `run_id`");
  // The same wrong format in an otherwise complete plan gets through the reader and is refused by
  // the validation.
  ordered_json invalid = ordered_json::parse(plan_text());
  invalid["format"] = 2;
  Runtime::write(t.host() / "plan.json", invalid.dump());
  EXPECT_EQ(read_plan(t.runtime()).error().display(), "invalid host plan format, run identity or events path");
}

TEST(HostFiles, RuntimeAndHostFilesMustBeWhatALaunchPlaced) {
  struct Case {
    std::string name;
    std::function<void(const Runtime&)> spoil;
    std::string message;  // empty: the system's not-found error
  };
  // In the cases with a link the content reachable through it is still the valid plan, so reading
  // alone would succeed; the refusal has to come from looking at the files and directories
  // themselves. A missing marker is the system's error, while a marker of the wrong type has a
  // message of its own.
  const Case cases[] = {
      {"a hard-linked plan", [](const Runtime& t) { fs::create_hard_link(t.host() / "plan.json", t.dir_ / "copy"); },
       "host file cannot be linked"},
      {"a plan that is a link",
       [](const Runtime& t) {
         // The plan moves out of the runtime and a link takes its place, so the bytes read through
         // it would be unchanged.
         fs::rename(t.host() / "plan.json", t.dir_ / "plan.json");
         fs::create_symlink(t.dir_ / "plan.json", t.host() / "plan.json");
       },
       "installed artifact links are not supported"},
      {"a plan that is a directory",
       [](const Runtime& t) {
         fs::remove(t.host() / "plan.json");
         fs::create_directory(t.host() / "plan.json");
       },
       "host file is not a regular file"},
      {"a runtime without marker", [](const Runtime& t) { fs::remove(t.runtime() / "kelm-runtime"); }, ""},
      {"a marker that is a directory",
       [](const Runtime& t) {
         fs::remove(t.runtime() / "kelm-runtime");
         fs::create_directory(t.runtime() / "kelm-runtime");
       },
       "status requires a prepared runtime layer"},
      {"a host directory that is a file",
       [](const Runtime& t) {
         fs::remove_all(t.host());
         Runtime::write(t.host(), "");
       },
       "host directory is not ordinary"},
      {"a host directory that is a link",
       [](const Runtime& t) {
         fs::rename(t.host(), t.dir_ / "elsewhere");
         fs::create_directory_symlink(t.dir_ / "elsewhere", t.host());
       },
       "installed artifact links are not supported"},
      {"a runtime that is a link",
       [](const Runtime& t) {
         fs::rename(t.runtime(), t.dir_ / "real");
         fs::create_directory_symlink(t.dir_ / "real", t.runtime());
       },
       "installed artifact links are not supported"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, since spoiling changes the files on disk.
    const Runtime t;
    c.spoil(t);
    const auto plan = read_plan(t.runtime());
    ASSERT_FALSE(plan) << c.name;
    // The text of a system error is not this program's to fix, so only its kind is checked.
    if (c.message.empty()) EXPECT_TRUE(plan.error().not_found()) << c.name << ": " << plan.error().display();
    else EXPECT_EQ(plan.error().display(), c.message) << c.name;
  }
}

TEST(HostFiles, TheLastRecordOfThisRunWins) {
  const Runtime t;
  struct Case {
    std::string name;
    std::optional<std::string> events;  // none: no events file
    std::string expected;
  };
  // This is what a plug-in shows when no record of it counts; otherwise its state is the whole
  // record, with the keys in the order written.
  const std::string not_loaded = R"({"state":"not_loaded"})";
  const std::string active = R"({"run_id":"r1","event":"state","plugin_id":"a","state":"active"})";
  const std::string failed = R"({"run_id":"r1","event":"state","plugin_id":"a","state":"failed"})";
  const std::string too_long = "host event record exceeds the 1 MiB limit";
  const std::string big = record_of_size(kHostFileLimit);
  // The limit counts the line feed: a line of exactly kHostFileLimit bytes is read, one byte more
  // fails the whole query, even for plug-ins with good records. In the unfinished case substr cuts
  // just the line feed from a line of limit + 2 bytes, leaving limit + 1 bytes with no end. An
  // unfinished line is otherwise ignored, but not when it is that long.
  const Case cases[] = {
      {"no events file", std::nullopt, "a=" + not_loaded + " b=" + not_loaded + " "},
      {"active then failed", record("a", "active") + record("a", "failed"), "a=" + failed + " b=" + not_loaded + " "},
      {"another run", record("a", "active") + record("a", "failed", "r0"), "a=" + active + " b=" + not_loaded + " "},
      {"other events, unknown plug-ins, not objects",
       "[1]\n\"x\"\n" + record("zz", "active") +
           R"({"run_id":"r1","event":"log","plugin_id":"a","state":"failed"})" "\n",
       "a=" + not_loaded + " b=" + not_loaded + " "},
      {"an unfinished last line, valid JSON all the same", record("a", "active") + R"({"run_id":"r1","event":"state","plugin_id":"a","state":"failed"})",
       "a=" + active + " b=" + not_loaded + " "},
      {"a line of the limit", big, "a=" + ordered_json::parse(big).dump() + " b=" + not_loaded + " "},
      {"a line past the limit", record_of_size(kHostFileLimit + 1), too_long},
      {"an unfinished last line past the limit", record("b", "active") + record_of_size(kHostFileLimit + 2).substr(0, kHostFileLimit + 1), too_long},
      {"a complete line that is not JSON", record("a", "active") + "{\n", "[json.exception.parse_error"},
  };
  for (const Case& c : cases) {
    // One runtime serves all cases, so the file of the previous one must go first; removing a file
    // that is not there is no error.
    fs::remove(t.host() / "events.jsonl");
    if (c.events) Runtime::write(t.host() / "events.jsonl", *c.events);
    const std::string got = t.states_text();
    // The rest of the parser's message belongs to the JSON library, so only its beginning is
    // compared. The other branch avoids EXPECT_EQ, which would print a record of 1 MiB on failure.
    if (c.expected.starts_with("[json")) EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
    else EXPECT_TRUE(got == c.expected) << c.name << ": " << got.substr(0, 300);
  }
}

TEST(HostFiles, EventsMustBeThisHostsFile) {
  const Runtime t;
  const struct {
    std::string events;
    bool accepted;
  } cases[] = {
      {"C:/rt/kelm-host/events.jsonl", true},
      {"C:/rt/kelm-host/EVENTS.JSONL", true},
      {"C:/rt/events.jsonl", false},
      {"C:/rt/kelm-host/other.jsonl", false},
      {"C:/missing/events.jsonl", false},
      {"C:\\rt\\kelm-host\\events.jsonl", false},  // a Windows plan cannot be resolved here
  };
  // With a record in place an accepted path yields the state of a, which tells it apart from a
  // path that was accepted but led to no events.
  Runtime::write(t.host() / "events.jsonl", record("a", "active"));
  for (const auto& c : cases) {
    Runtime::write(t.host() / "plan.json", plan_text(c.events));
    const std::string got = t.states_text();
    if (c.accepted) EXPECT_TRUE(got.starts_with("a={\"run_id\"")) << c.events << ": " << got;
    else EXPECT_EQ(got, "status events must belong to the prepared runtime") << c.events;
  }
}

}  // namespace
}  // namespace kelm::plugin::deployment
