// Drives the built `kelm lsp` as an editor would, over pipes, on a game and mods written as the
// playset of a kelm.toml in the workspace folder it opens, with an empty cache root; the last
// mod is a copy, which the saves write to. Cold run: initialize and initialized, open the
// largest events file of the last root and wait for the workspace snapshot; save that file
// unchanged and wait for the refresh, then ten times add a comment line to it, save, and wait;
// shut down. Warm run: a second server on the same cache root.
// The last line reads
//   files=N diagnostics=D candidates=C first_diag_ms=… snapshot_ms=… warm_snapshot_ms=… refresh_ms=… save_ms=…
//   save_max_ms=… save_published=… snapshot_peak_mb=… saves_peak_mb=… peak_rss_mb=… cold_cpu_s=… warm_cpu_s=… threads=T
// where refresh_ms is the unchanged save's, save_ms the median and save_max_ms the slowest of
// the ten changed saves, save_published the documents the first changed save published, and
// the two peaks the cold server's high-water mark right after its first snapshot and after
// the ten saves.
// where the peak is the larger of the two servers' own, read when they end, and each CPU time is
// the user and system time of one server's whole run: on a shared machine it moves less than the
// wall times do.
// Usage: kelm_bench_lsp GAME [MOD...]

#include "kelm/game/eu4/editor/position/position.h"
#include "kelm/game/eu4/script/build_semantic_index.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/model/game_path/game_path.h"
#include "support/scripted_client.h"
#include "kelm_lsp/uri/file_uri.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using kelm_lsp::testing::Json;
using kelm_lsp::testing::ScriptedClient;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kLoaded = "kelm lsp workspace snapshot loaded: ";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The server process with its pipes; its peak memory is read when it is reaped.
class Server {
 public:
  Server(const fs::path& program, const std::vector<std::string>& env) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      ::execl(program.c_str(), program.c_str(), "lsp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    client_.emplace(in[1], out[0]);
  }
  ScriptedClient& client() { return *client_; }
  // The process's resident high-water mark so far.
  long peak_mb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6)) / 1024;
    return 0;
  }
  struct Ending {
    int status = -1;
    long peak_mb = 0;
    double cpu_s = 0;  // user and system time of the whole server run
  };
  Ending reap() {
    client_->close_input();
    int status = 0;
    struct rusage usage {};
    ::wait4(pid_, &status, 0, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss / 1024,
            seconds(usage.ru_utime) + seconds(usage.ru_stime)};
  }

 private:
  pid_t pid_ = -1;
  std::optional<ScriptedClient> client_;
};

fs::path largest_events_file(const fs::path& root) {
  fs::path best;
  std::uintmax_t best_size = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root / "events", ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    if (const auto size = it->file_size(); size > best_size) {
      best = it->path();
      best_size = size;
    }
  }
  return best;
}

std::size_t count_loaded(ScriptedClient& client) {
  std::size_t n = 0;
  for (const Json& m : client.messages())
    if (m.value("method", "") == "window/logMessage" && m["params"]["message"].get<std::string>().starts_with(kLoaded)) ++n;
  return n;
}

// Waits for the `n`-th snapshot line and returns it. Polls: a condition given to the client
// runs under its lock and must not read its messages again.
std::string wait_loaded(ScriptedClient& client, std::size_t n) {
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  while (count_loaded(client) < n) {
    if (Clock::now() > deadline) throw std::runtime_error("no workspace snapshot within ten minutes");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // each look copies every message
  }
  std::size_t seen = 0;
  for (const Json& m : client.messages())
    if (m.value("method", "") == "window/logMessage" && m["params"]["message"].get<std::string>().starts_with(kLoaded) &&
        ++seen == n)
      return m["params"]["message"];
  return {};
}

// Completion and symbol requests on the warm snapshot.
struct RequestTimes {
  std::vector<double> completion_ms;
  std::vector<double> symbols_ms;
};

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(samples.size())));
  return samples[std::min(samples.size(), std::max<std::size_t>(rank, 1)) - 1];
}

// Answers request `id` and returns how long it took.
double timed_request(ScriptedClient& client, int id, std::string_view method, Json params) {
  const auto start = Clock::now();
  client.request(id, method, std::move(params));
  if (!client.wait_for_response(id)) throw std::runtime_error(std::string("no answer to ") + std::string(method));
  return ms_since(start);
}

RequestTimes time_completion_and_symbols(ScriptedClient& client, const std::string& uri, const std::string& text) {
  RequestTimes times;
  int id = 100;
  // Every twentieth line holding an assignment: at its key, and right after its "= ".
  static const std::regex assignment(R"(^([ \t]*)[A-Za-z0-9_.:@$-]+[ \t]*= ?)");
  std::istringstream lines(text);
  std::string line;
  std::size_t assignments = 0;
  for (int number = 0; std::getline(lines, line); ++number) {
    std::smatch m;
    if (!std::regex_search(line, m, assignment) || assignments++ % 20 != 0) continue;
    for (const std::size_t character : {m[1].length(), m[0].length()})
      times.completion_ms.push_back(timed_request(
          client, id++, "textDocument/completion",
          {{"textDocument", {{"uri", uri}}}, {"position", {{"line", number}, {"character", character}}}}));
  }
  std::smatch event;
  std::string namespace_query = "namespace";
  if (std::regex_search(text, event, std::regex(R"(\bid[ \t]*=[ \t]*([A-Za-z0-9_]+)\.)"))) namespace_query = event[1];
  for (const std::string& query : {std::string(), std::string("effect"), std::string("a"), namespace_query}) {
    times.symbols_ms.push_back(timed_request(client, id++, "workspace/symbol", {{"query", query}}));
    std::fprintf(stderr, "symbols \"%s\": %.1f ms\n", query.c_str(), times.symbols_ms.back());
  }
  return times;
}

// Position requests on the open file ------------------------------------------------------------

namespace position = kelm::game::eu4::editor::position;

struct NavigationFigures {
  double hover_p95_ms = 0;
  double definition_p95_ms = 0;
  double references_p95_ms = 0;
  std::size_t hovers = 0;
  std::size_t lookups = 0;
};

struct NavigationPlaces {
  std::vector<position::Position> keys;     // every twentieth assignment's key
  std::vector<position::Position> lookups;  // event id values and symbol calls
};

// An index record's place (line and byte column from 1) as an editor counts it (UTF-16).
std::optional<position::Position> editor_place(std::string_view text, std::uint64_t line, std::uint64_t column) {
  const auto offset = position::byte_offset(text, static_cast<std::uint32_t>(line - 1),
                                            static_cast<std::uint32_t>(column - 1), position::PositionEncoding::Utf8);
  if (!offset) return std::nullopt;
  return position::position_at(text, *offset);
}

NavigationPlaces navigation_places(const fs::path& root, const fs::path& opened, std::string_view text) {
  using kelm::model::semantic::SymbolKind;
  NavigationPlaces places;
  const auto game_path = kelm::model::game_path::GamePathBuf::from_physical(root, opened);
  if (!game_path) return places;
  std::vector<kelm::game::eu4::script::ParsedScriptFile> files;
  files.push_back(kelm::game::eu4::script::parse_script_file("bench", root, game_path->as_str()));
  const auto index = kelm::game::eu4::script::build_semantic_index(std::move(files));
  for (std::size_t i = 0; i < index.key_usages.size(); i += 20)
    if (auto at = editor_place(text, index.key_usages[i].line, index.key_usages[i].column)) places.keys.push_back(*at);
  for (const auto& assignment : index.scalar_assignments) {
    if (assignment.key != "id") continue;
    // The value's first byte: after the "=" that follows the key.
    const auto line_start = position::byte_offset(text, static_cast<std::uint32_t>(assignment.line - 1), 0,
                                                  position::PositionEncoding::Utf8);
    if (!line_start) continue;
    const std::size_t equals = text.find('=', *line_start + assignment.column - 1);
    const std::size_t value = equals == std::string_view::npos ? equals : text.find(assignment.value.view(), equals);
    if (value == std::string_view::npos) continue;
    if (const auto place = position::position_at(text, value)) places.lookups.push_back(*place);
  }
  for (const auto& reference : index.symbol_references)
    if (reference.kind == SymbolKind::ScriptedEffect || reference.kind == SymbolKind::ScriptedTrigger)
      if (auto at = editor_place(text, reference.line, reference.column)) places.lookups.push_back(*at);
  return places;
}

NavigationFigures measure_navigation(ScriptedClient& client, const std::string& uri, const NavigationPlaces& places) {
  int id = 1000;
  const auto timed = [&](const char* method, position::Position at, Json extra) {
    Json params = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", at.line}, {"character", at.character}}}};
    params.update(extra);
    const auto start = Clock::now();
    client.request(++id, method, params);
    if (!client.wait_for_response(id)) throw std::runtime_error(std::string("no answer to ") + method);
    return ms_since(start);
  };
  std::vector<double> hover;
  std::vector<double> definition;
  std::vector<double> references;
  for (const auto& at : places.keys) hover.push_back(timed("textDocument/hover", at, Json::object()));
  for (const auto& at : places.lookups) {
    definition.push_back(timed("textDocument/definition", at, Json::object()));
    references.push_back(timed("textDocument/references", at, {{"context", {{"includeDeclaration", true}}}}));
  }
  return {percentile(hover, 0.95), percentile(definition, 0.95), percentile(references, 0.95), hover.size(),
          definition.size()};
}

// -----------------------------------------------------------------------------------------------

struct Run {
  double first_diag_ms = 0;
  double snapshot_ms = 0;
  double refresh_ms = 0;
  std::vector<double> save_ms;  // the changed saves'
  std::size_t save_published = 0;
  long snapshot_peak_mb = 0;
  long saves_peak_mb = 0;
  std::size_t files = 0;
  std::string loaded;
  long peak_mb = 0;
  double cpu_s = 0;
  std::optional<NavigationFigures> navigation;
  RequestTimes requests;
};

// `navigation_root`, when given, is the root of the opened file: the run then measures the
// position requests after its snapshot.
Run run_server(const fs::path& program, const std::vector<std::string>& env, const fs::path& workspace,
               const fs::path& opened, bool save, const std::optional<fs::path>& navigation_root = std::nullopt) {
  Server server(program, env);
  auto& client = server.client();
  const std::string uri = kelm_lsp::file_path_to_uri(opened);
  std::string text;
  {
    std::ifstream in(opened, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
  }
  Run run;
  const auto start = Clock::now();
  client.request(1, "initialize",
                 {{"processId", nullptr},
                  {"rootUri", nullptr},
                  {"capabilities", Json::object()},
                  {"workspaceFolders", {{{"uri", kelm_lsp::file_path_to_uri(workspace)}, {"name", "bench"}}}}});
  if (!client.wait_for_response(1)) throw std::runtime_error("no answer to initialize");
  client.notify("initialized");
  client.notify("textDocument/didOpen",
                {{"textDocument", {{"uri", uri}, {"languageId", "paradox"}, {"version", 1}, {"text", text}}}});
  client.wait_for([&](const Json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri;
  });
  run.first_diag_ms = ms_since(start);
  run.loaded = wait_loaded(client, 1);
  run.snapshot_ms = ms_since(start);
  std::set<std::string> published;
  for (const Json& m : client.messages())
    if (m.value("method", "") == "textDocument/publishDiagnostics") published.insert(m["params"]["uri"]);
  run.files = published.size();
  if (save) {
    run.snapshot_peak_mb = server.peak_mb();
    const auto saved = Clock::now();
    client.notify("textDocument/didSave", {{"textDocument", {{"uri", uri}}}});
    wait_loaded(client, 2);
    run.refresh_ms = ms_since(saved);
    for (std::size_t i = 0; i < 10; ++i) {
      std::ofstream(opened, std::ios::app) << "\n# kelm bench save " << i << "\n";
      const std::size_t before = client.messages().size();
      const auto changed = Clock::now();
      client.notify("textDocument/didSave", {{"textDocument", {{"uri", uri}}}});
      wait_loaded(client, 3 + i);
      run.save_ms.push_back(ms_since(changed));
      if (i == 0) {
        const auto messages = client.messages();
        run.save_published = static_cast<std::size_t>(std::count_if(
            messages.begin() + static_cast<std::ptrdiff_t>(before), messages.end(),
            [](const Json& m) { return m.value("method", "") == "textDocument/publishDiagnostics"; }));
      }
    }
    run.saves_peak_mb = server.peak_mb();
  } else {
    run.requests = time_completion_and_symbols(client, uri, text);
  }
  if (navigation_root) run.navigation = measure_navigation(client, uri, navigation_places(*navigation_root, opened, text));
  client.request(2, "shutdown");
  client.wait_for_response(2);
  client.notify("exit");
  const auto ending = server.reap();
  run.peak_mb = ending.peak_mb;
  run.cpu_s = ending.cpu_s;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s GAME [MOD...]\n", argv[0]);
    return 2;
  }
  const fs::path program = fs::absolute(argv[0]).parent_path().parent_path() / "kelm";
  // The playset as a project file: JSON strings are TOML basic strings.
  std::string project = "[project]\ngame = \"eu4\"\ngame_path = " + Json(fs::absolute(argv[1]).string()).dump() + "\n";

  char cache_template[] = "/tmp/kelm-bench-lsp-XXXXXX";
  if (!::mkdtemp(cache_template)) return 1;
  // The saves write to the last mod: a copy of it is indexed in its place.
  const fs::path last = fs::path(cache_template) / "last-mod";
  fs::copy(fs::absolute(argv[argc - 1]), last, fs::copy_options::recursive);
  const fs::path opened = largest_events_file(last);
  if (opened.empty()) {
    std::fprintf(stderr, "no events file under %s\n", argv[argc - 1]);
    return 2;
  }
  const fs::path workspace = fs::path(cache_template) / "workspace";
  fs::create_directories(workspace);
  for (int i = 2; i < argc; ++i) {
    const fs::path root = i + 1 == argc ? last : fs::absolute(argv[i]);
    project += "\n[[project.mods]]\npath = " + Json(root.string()).dump() + "\nid = \"mod" + std::to_string(i - 1) + "\"\n";
  }
  std::ofstream(workspace / "kelm.toml") << project;
  const std::vector<std::string> env = {"KELM_CACHE_ROOT=" + (fs::path(cache_template) / "cache").string(),
                                        "KELM_CONFIG_DIR=" + (fs::path(cache_template) / "config").string()};
  try {
    const Run cold = run_server(program, env, workspace, opened, true);
    const Run warm = run_server(program, env, workspace, opened, false, last);
    std::fprintf(stderr, "cold: %s\nwarm: %s\n", cold.loaded.c_str(), warm.loaded.c_str());
    std::smatch counts;
    std::regex_search(cold.loaded, counts, std::regex(R"((\d+) candidates, (\d+) diagnostics)"));
    if (cold.loaded != warm.loaded) std::fprintf(stderr, "the two runs differ\n");
    const NavigationFigures navigation = warm.navigation.value_or(NavigationFigures{});
    std::fprintf(stderr, "position requests: %zu hovers, %zu definition and references each\n", navigation.hovers,
                 navigation.lookups);
    std::printf(
        "files=%zu diagnostics=%s candidates=%s first_diag_ms=%.0f snapshot_ms=%.0f warm_snapshot_ms=%.0f refresh_ms=%.0f "
        "save_ms=%.0f save_max_ms=%.0f save_published=%zu snapshot_peak_mb=%ld saves_peak_mb=%ld completion_p50_ms=%.1f completion_p95_ms=%.1f symbols_p95_ms=%.1f hover_p95_ms=%.1f definition_p95_ms=%.1f "
        "references_p95_ms=%.1f peak_rss_mb=%ld cold_cpu_s=%.1f warm_cpu_s=%.1f threads=%u\n",
        cold.files, counts[2].str().c_str(), counts[1].str().c_str(), cold.first_diag_ms, cold.snapshot_ms,
        warm.snapshot_ms, cold.refresh_ms, percentile(cold.save_ms, 0.5), percentile(cold.save_ms, 1.0),
        cold.save_published, cold.snapshot_peak_mb, cold.saves_peak_mb, percentile(warm.requests.completion_ms, 0.5),
        percentile(warm.requests.completion_ms, 0.95), percentile(warm.requests.symbols_ms, 0.95),
        navigation.hover_p95_ms, navigation.definition_p95_ms, navigation.references_p95_ms,
        std::max(cold.peak_mb, warm.peak_mb), cold.cpu_s, warm.cpu_s, std::thread::hardware_concurrency());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fs::remove_all(cache_template);
    return 1;
  }
  fs::remove_all(cache_template);
  return 0;
}
