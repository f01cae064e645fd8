#pragma once
// A scripted editor for tests and benchmarks: frames messages to the server, reads its
// messages on a thread of its own, and waits for one that meets a condition. The server runs
// in-process on pipes (InProcessServer) or as the built `kelm lsp` (ServerProcess).

#include "kelm_lsp/server/serve.h"
#include "testing/build_paths.h"
#include "kelm_lsp/transport/frame_decoder.h"
#include "kelm_lsp/transport/message_writer.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelm_lsp::testing {

using Json = nlohmann::json;

// Generous: a deadline only decides that a test has failed, it never paces one.
inline constexpr std::chrono::seconds kDeadline{60};

inline std::string frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

inline Json request_message(int id, std::string_view method, Json params = Json::object()) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

inline Json notification(std::string_view method, Json params = Json::object()) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

class ScriptedClient {
 public:
  // Owns both descriptors: `to_server` is written, `from_server` is read until its end.
  ScriptedClient(int to_server, int from_server) : to_server_(to_server), from_server_(from_server) {
    reader_ = std::thread([this] { read_loop(); });
  }
  ~ScriptedClient() {
    close_input();
    if (reader_.joinable()) reader_.join();
    ::close(from_server_);
  }
  ScriptedClient(const ScriptedClient&) = delete;
  ScriptedClient& operator=(const ScriptedClient&) = delete;

  void send_raw(std::string_view bytes) { write_all(to_server_, bytes); }
  void send(const Json& message) { send_raw(frame(message.dump())); }
  void request(int id, std::string_view method, Json params = Json::object()) {
    send(request_message(id, method, std::move(params)));
  }
  void notify(std::string_view method, Json params = Json::object()) { send(notification(method, std::move(params))); }

  // Ends the server's input, as an editor that goes away.
  void close_input() {
    if (to_server_ >= 0) ::close(to_server_);
    to_server_ = -1;
  }

  // The first message received (at any time) that meets `condition`.
  std::optional<Json> wait_for(const std::function<bool(const Json&)>& condition) {
    std::unique_lock lock(mutex_);
    std::optional<Json> found;
    arrived_.wait_for(lock, kDeadline, [&] {
      for (const Json& m : messages_)
        if (condition(m)) {
          found = m;
          return true;
        }
      return closed_;
    });
    if (!found)
      for (const Json& m : messages_)
        if (condition(m)) found = m;
    return found;
  }

  std::optional<Json> wait_for_response(const Json& id) {
    return wait_for([&](const Json& m) { return m.contains("id") && m["id"] == id && !m.contains("method"); });
  }

  std::optional<Json> wait_for_log(std::string_view prefix) {
    return wait_for([&](const Json& m) {
      return m.value("method", "") == "window/logMessage" && m["params"]["message"].get<std::string>().starts_with(prefix);
    });
  }

  // Waits until the server closes its output.
  bool wait_closed() {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, kDeadline, [&] { return closed_; });
  }

  std::vector<Json> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Bytes that did not form a message (none when the server frames everything it writes).
  std::string stray_bytes() {
    std::lock_guard lock(mutex_);
    return stray_;
  }

 private:
  void read_loop() {
    FrameDecoder decoder;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(from_server_, buffer, sizeof buffer);
      if (n <= 0) break;
      decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      for (;;) {
        auto next = decoder.next();
        if (auto* f = std::get_if<FrameDecoder::Frame>(&next)) {
          std::lock_guard lock(mutex_);
          messages_.push_back(Json::parse(f->body, nullptr, false));
          arrived_.notify_all();
          continue;
        }
        if (auto* fault = std::get_if<FrameDecoder::Fault>(&next)) {
          std::lock_guard lock(mutex_);
          stray_ += fault->message;
        }
        break;
      }
    }
    std::lock_guard lock(mutex_);
    if (decoder.has_partial()) stray_ += "(partial message at the end)";
    closed_ = true;
    arrived_.notify_all();
  }

  int to_server_;
  int from_server_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Json> messages_;
  std::string stray_;
  bool closed_ = false;
  std::thread reader_;
};

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
};

// The server on a thread of this process, serving two pipes.
class InProcessServer {
 public:
  explicit InProcessServer(ServeOptions options = {}) {
    Pipe input;
    Pipe output;
    server_in_ = input.read;
    server_out_ = output.write;
    client_.emplace(input.write, output.read);
    thread_ = std::thread([this, options = std::move(options)]() mutable {
      code_ = serve(server_in_, server_out_, std::move(options));
      ::close(server_out_);  // the client's reader sees the end
      ::close(server_in_);
    });
  }
  ~InProcessServer() {
    client_->close_input();
    if (thread_.joinable()) thread_.join();
  }

  ScriptedClient& client() { return *client_; }

  // Waits for serve() to return (never past the deadline unless the server hangs, which
  // fails the test through the watchdog of ctest).
  int wait_exit() {
    if (thread_.joinable()) thread_.join();
    return code_;
  }

 private:
  int server_in_ = -1;
  int server_out_ = -1;
  std::optional<ScriptedClient> client_;
  std::thread thread_;
  int code_ = -1;
};

// The built `kelm` running `lsp` with `args`, environment additions "NAME=value" (a bare
// "NAME" removes), and standard error in `stderr_file`.
class ServerProcess {
 public:
  ServerProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::string& stderr_file = "/dev/null") {
    Pipe input;
    Pipe output;
    const char* binary = std::getenv("KELM_BINARY");
    const std::string program = binary ? binary : (kelm::testing::binary_dir() / "kelm").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(input.read, 0);
      ::dup2(output.write, 1);
      const int err = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, 2);
      for (const std::string& e : env) {
        if (e.find('=') == std::string::npos) ::unsetenv(e.c_str());
        else ::putenv(const_cast<char*>(e.c_str()));
      }
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(input.read);
    ::close(output.write);
    client_.emplace(input.write, output.read);
  }
  ~ServerProcess() {
    client_->close_input();
    wait_exit();
  }

  ScriptedClient& client() { return *client_; }

  int wait_exit() {
    if (pid_ > 0) {
      int raw = 0;
      ::waitpid(pid_, &raw, 0);
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      pid_ = -1;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::optional<ScriptedClient> client_;
};

}  // namespace kelm_lsp::testing
