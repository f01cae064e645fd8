// Drives the built `kelm lsp` as an editor would, over pipes, on a game and mods given as scan
// targets, with an empty cache root. Cold run: initialize and initialized, open the largest
// events file of the last root and wait for the workspace snapshot; save that file once and
// wait for the snapshot again; shut down. Warm run: a second server on the same cache root.
// The last line reads
//   files=N diagnostics=D candidates=C first_diag_ms=… snapshot_ms=… warm_snapshot_ms=… refresh_ms=… peak_rss_mb=… threads=T
// where the peak is the larger of the two servers' own, read when they end.
// Usage: kelm_bench_lsp GAME [MOD...]

#include "support/scripted_client.h"
#include "uri/file_uri.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
  // Exit status and peak resident memory in MiB.
  std::pair<int, long> reap() {
    client_->close_input();
    int status = 0;
    struct rusage usage {};
    ::wait4(pid_, &status, 0, &usage);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss / 1024};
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

struct Run {
  double first_diag_ms = 0;
  double snapshot_ms = 0;
  double refresh_ms = 0;
  std::size_t files = 0;
  std::string loaded;
  long peak_mb = 0;
};

Run run_server(const fs::path& program, const std::vector<std::string>& env, const fs::path& opened, bool save) {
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
  client.request(1, "initialize", {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", Json::object()}});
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
    const auto saved = Clock::now();
    client.notify("textDocument/didSave", {{"textDocument", {{"uri", uri}}}});
    wait_loaded(client, 2);
    run.refresh_ms = ms_since(saved);
  }
  client.request(2, "shutdown");
  client.wait_for_response(2);
  client.notify("exit");
  run.peak_mb = server.reap().second;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s GAME [MOD...]\n", argv[0]);
    return 2;
  }
  const fs::path program = fs::absolute(argv[0]).parent_path().parent_path() / "kelm";
  Json targets = Json::array();
  for (int i = 1; i < argc; ++i)
    targets.push_back({{"path", fs::absolute(argv[i]).string()}, {"role", i == 1 ? "game" : "mod"}});
  const fs::path opened = largest_events_file(fs::absolute(argv[argc - 1]));
  if (opened.empty()) {
    std::fprintf(stderr, "no events file under %s\n", argv[argc - 1]);
    return 2;
  }
  char cache_template[] = "/tmp/kelm-bench-lsp-XXXXXX";
  if (!::mkdtemp(cache_template)) return 1;
  const std::vector<std::string> env = {"KELM_CACHE_ROOT=" + std::string(cache_template),
                                        "KELM_LSP_TARGETS_JSON=" + targets.dump()};
  try {
    const Run cold = run_server(program, env, opened, true);
    const Run warm = run_server(program, env, opened, false);
    std::fprintf(stderr, "cold: %s\nwarm: %s\n", cold.loaded.c_str(), warm.loaded.c_str());
    std::smatch counts;
    std::regex_search(cold.loaded, counts, std::regex(R"((\d+) candidates, (\d+) diagnostics)"));
    if (cold.loaded != warm.loaded) std::fprintf(stderr, "the two runs differ\n");
    std::printf(
        "files=%zu diagnostics=%s candidates=%s first_diag_ms=%.0f snapshot_ms=%.0f warm_snapshot_ms=%.0f refresh_ms=%.0f "
        "peak_rss_mb=%ld threads=%u\n",
        cold.files, counts[2].str().c_str(), counts[1].str().c_str(), cold.first_diag_ms, cold.snapshot_ms,
        warm.snapshot_ms, cold.refresh_ms, std::max(cold.peak_mb, warm.peak_mb), std::thread::hardware_concurrency());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fs::remove_all(cache_template);
    return 1;
  }
  fs::remove_all(cache_template);
  return 0;
}
