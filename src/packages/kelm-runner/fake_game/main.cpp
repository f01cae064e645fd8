// kelm_fake_eu4: a stand-in for the game's executable, so that test sessions run where the game
// cannot. It takes what the runner gives the game (the user directory, the console command file,
// the mods enabled in dlc_load.json), runs the queued country events with a handful of effects
// and triggers, and writes the two logs the runner and the judge read. It also writes a trace of
// what it was given, for the tests to compare with what the runner promises.
//
//   kelm_fake_eu4 -userdir=U -auto_run=commands.txt
//
// Test-only behaviours come from the variable KELM_FAKE_GAME (see behaviours.h).

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "behaviours.h"
#include "calendar.h"
#include "event_table.h"
#include "game_logs.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "interpreter.h"
#include "kelm_runner/lib/game_contract.h"
#include "kelm/platform/fs/file.h"
#include "kelm/playset/descriptor/load_descriptor.h"

namespace kelm_fake_game {
namespace {

namespace fs = std::filesystem;
namespace parser = kelm::game::eu4::script::parser;

// The game runs until it is killed; this bound keeps a process that nobody killed from
// outliving a test run.
constexpr std::chrono::minutes kLifetime{10};
// Standard signals sent before the previous one was delivered merge into one, so the
// interrupts are spaced just enough for a parent to see each of them.
constexpr std::chrono::milliseconds kInterruptSpacing{100};

struct Arguments {
  std::vector<std::string> all;
  std::optional<fs::path> user_dir;
  std::optional<std::string> auto_run;
};

Arguments parse_arguments(int argc, char** argv) {
  Arguments out;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    out.all.emplace_back(arg);
    if (arg.starts_with("-userdir=")) out.user_dir = fs::path(arg.substr(9));
    else if (arg.starts_with("-auto_run=")) out.auto_run = std::string(arg.substr(10));
  }
  return out;
}

// Lines appended to U/fake-game-trace.txt as the run goes, flushed each, so that a process
// killed or exiting early leaves what it had done.
class Trace {
 public:
  explicit Trace(const fs::path& path) : out_(path, std::ios::binary | std::ios::trunc) {}
  void line(std::string_view key, std::string_view value) { out_ << key << ": " << value << '\n' << std::flush; }

 private:
  std::ofstream out_;
};

// The folder the program was started from, where the runner puts the files beside the game:
// argv[0] as given, since the layer links the program and resolving the link would lead out.
fs::path program_dir(const char* argv0) {
  const fs::path program(argv0);
  return program.has_parent_path() ? program.parent_path() : fs::current_path();
}

void trace_start(Trace& trace, const Arguments& args, const char* argv0) {
  for (const auto& arg : args.all) trace.line("argument", arg);
  trace.line("working directory", fs::current_path().string());
  for (const auto name : kelm_runner::kSteamEnvironment) {
    const char* value = std::getenv(std::string(name).c_str());
    trace.line(name, value != nullptr ? value : "(unset)");
  }
  const fs::path dir = program_dir(argv0);
  for (const auto name : {kelm_runner::kUserDirFile, kelm_runner::kSteamAppIdFile}) {
    std::error_code ec;
    trace.line(name, fs::exists(dir / name, ec) ? "present" : "absent");
  }
}

void touch_profile(const fs::path& dir) {
  const auto settings = kelm::platform::fs::read_file_text(dir / "settings.txt");
  std::ofstream(dir / "settings.txt", std::ios::binary | std::ios::trunc)
      << (settings ? *settings : std::string()) << "fake_game_touched=yes\n";
  std::ofstream(dir / "game_data.json", std::ios::binary | std::ios::trunc) << "{}\n";
}

void interrupt_parent(unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    if (i > 0) std::this_thread::sleep_for(kInterruptSpacing);
    ::kill(::getppid(), SIGINT);
  }
}

// The mods dlc_load.json enables, in its order, each through its descriptor's `path`; a
// relative path lies in the user directory, as the launcher writes local mods.
void load_mods(const fs::path& user_dir, EventTable& events, Trace& trace) {
  const auto text = kelm::platform::fs::read_file_text(user_dir / "dlc_load.json");
  const auto doc = nlohmann::json::parse(text ? *text : std::string(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("enabled_mods") || !doc["enabled_mods"].is_array()) {
    trace.line("mods", "no readable dlc_load.json");
    return;
  }
  for (const auto& entry : doc["enabled_mods"]) {
    if (!entry.is_string()) continue;
    const std::string name = entry.get<std::string>();
    auto descriptor = kelm::playset::descriptor::load_launcher_descriptor(user_dir / name);
    if (!descriptor || !descriptor->path) {
      trace.line("mod not loaded", name);
      continue;
    }
    const fs::path dir = user_dir / *descriptor->path;
    trace.line("mod", fmt::format("{} ({})", descriptor->name, dir.string()));
    events.add_mod(dir);
  }
}

// A run file: each top-level `TAG = { country_event = { id = X } }` queues X for TAG.
void run_file(const fs::path& path, Interpreter& interpreter, GameLogs& logs) {
  const auto text = kelm::platform::fs::read_file_text(path);
  if (!text) {
    logs.error(fmt::format("cannot read run file {}", path.string()));
    return;
  }
  const std::string name = path.filename().string();
  const auto parsed = parser::parse_clausewitz_content(name, *text);
  for (const auto& country : parsed.first.statements) {
    if (!country.is_assignment()) continue;
    for (const auto& effect : country.value().items()) {
      if (!effect.is_assignment()) continue;
      const auto& items = effect.value().items();
      const auto id = std::ranges::find_if(items, [](const auto& s) { return s.key() == "id"; });
      if (effect.key() != "country_event" || id == items.end() || !id->value().is_scalar()) {
        logs.error(fmt::format("unknown key `{}` in {} line {}", effect.key(), name, effect.span().start.line));
        continue;
      }
      interpreter.queue(kStartDate, std::string(country.key()), id->value().scalar().as_text());
    }
  }
}

// The console command file: `ai`, `speed N` and `run FILE` are known; every line is traced.
void run_commands(const fs::path& path, Interpreter& interpreter, GameLogs& logs, Trace& trace) {
  const auto text = kelm::platform::fs::read_file_text(path);
  if (!text) {
    trace.line("commands", fmt::format("cannot read {}", path.string()));
    return;
  }
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty()) continue;
    trace.line("command", line);
    if (line.starts_with("run ")) run_file(line.substr(4), interpreter, logs);
  }
}

void stay_up(std::chrono::steady_clock::time_point started) {
  while (std::chrono::steady_clock::now() - started < kLifetime) std::this_thread::sleep_for(std::chrono::seconds(1));
}

int run(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  const char* list = std::getenv(std::string(kBehavioursVariable).c_str());
  const auto behaviours = parse_behaviours(list != nullptr ? list : "");
  if (!behaviours) {
    std::fprintf(stderr, "kelm_fake_eu4: %s: %s\n", std::string(kBehavioursVariable).c_str(), behaviours.error().c_str());
    return 2;
  }
  const Arguments args = parse_arguments(argc, argv);
  if (!args.user_dir) {
    std::fprintf(stderr, "kelm_fake_eu4: -userdir= is required\n");
    return 2;
  }

  if (behaviours->pid_file) std::ofstream(*behaviours->pid_file) << ::getpid() << '\n';
  if (behaviours->touch_profile) touch_profile(*behaviours->touch_profile);
  interrupt_parent(behaviours->interrupt_parent);
  if (behaviours->hang && !behaviours->exit_code) {
    stay_up(started);
    return 0;
  }

  Trace trace(*args.user_dir / "fake-game-trace.txt");
  trace_start(trace, args, argv[0]);
  GameLogs logs(*args.user_dir, *behaviours);
  if (behaviours->exit_code) return *behaviours->exit_code;

  EventTable events;
  load_mods(*args.user_dir, events, trace);
  Interpreter interpreter(events, logs);
  if (args.auto_run) run_commands(*args.auto_run, interpreter, logs, trace);
  interpreter.run();
  // What a test waits for before it looks at a run that never ends by itself.
  trace.line("queue", "empty");
  stay_up(started);
  return 0;
}

}  // namespace
}  // namespace kelm_fake_game

int main(int argc, char** argv) { return kelm_fake_game::run(argc, argv); }
