#include "kelm_lsp/server/serve.h"

#include "kelm_lsp/rpc/message.h"
#include "kelm_lsp/server/document_order.h"
#include "kelm_lsp/server/routes.h"
#include "kelm_lsp/transport/frame_decoder.h"
#include "kelm_lsp/transport/message_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <exception>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kelm_lsp {

namespace {

void write_error_line(int fd, const std::string& text) { write_all(fd, text + "\n"); }

// The protocol states the connection enforces on its own, before any handler runs.
enum class Phase { Uninitialized, Initializing, Initialized, ShutDown };

std::size_t handler_threads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 4, 8); }

// One editor connection: the reading loop on the calling thread, which only decodes, applies
// the lifecycle rules and hands messages on, so it never waits for a handler.
class Connection {
 public:
  Connection(int in_fd, int out_fd, ServeOptions options)
      : in_fd_(in_fd),
        error_fd_(options.error_fd),
        writer_(out_fd),
        blocking_(2),
        handlers_(handler_threads()),
        documents_(1),
        routes_(standard_routes()),
        backend_(writer_, blocking_, handlers_, std::move(options.build), abandoned_,
                 std::move(options.diagnostics_computed), std::move(options.hover_computed)) {
    writer_.start();
  }

  ~Connection() { finish(); }

  // The process's exit code: 1 when the editor sent `exit` without `shutdown` first, as the
  // protocol asks, so that a client can tell a crash-like stop from an orderly one.
  int serve_until_end() {
    FrameDecoder decoder;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(in_fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;  // end of input
      decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      for (;;) {
        auto next = decoder.next();
        if (std::holds_alternative<FrameDecoder::NeedMore>(next)) break;
        if (auto* fault = std::get_if<FrameDecoder::Fault>(&next)) {
          write_error_line(error_fd_, fmt::format("kelm lsp: {}; closing the connection", fault->message));
          return 0;
        }
        if (!handle(std::move(std::get<FrameDecoder::Frame>(next).body)))
          return phase_.load() == Phase::ShutDown ? 0 : 1;
      }
    }
  }

 private:
  // Abandons running work and waits for it: the build checks `abandoned_` between files, and
  // queued tasks are dropped. What was already answered is still written.
  void finish() {
    abandoned_ = true;
    document_order_.close();
    blocking_.stop();
    documents_.stop();
    handlers_.stop();
    writer_.stop();
  }

  // False when the connection ends (`exit`).
  bool handle(std::string body) {
    Incoming message = decode_message(body);
    if (auto* malformed = std::get_if<Malformed>(&message)) {
      send(error_message(malformed->id, malformed->error));
      return true;
    }
    if (auto* request = std::get_if<Request>(&message)) {
      on_request(std::move(*request), std::move(body));
      return true;
    }
    if (auto* notification = std::get_if<Notification>(&message)) return on_notification(std::move(*notification), std::move(body));
    return true;  // a response from the editor: nothing is waiting for one
  }

  void on_request(Request request, std::string body) {
    const Phase phase = phase_.load();
    if (request.method == "initialize") {
      if (phase == Phase::Initialized || phase == Phase::ShutDown)
        return refuse(request, error_code::kInvalidRequest, "the server is already initialized");
      Phase expected = Phase::Uninitialized;
      if (!phase_.compare_exchange_strong(expected, Phase::Initializing))
        return refuse(request, error_code::kServerNotInitialized, "the server is being initialized");
      return run_initialize(std::move(request), std::move(body));
    }
    if (phase == Phase::Uninitialized || phase == Phase::Initializing)
      return refuse(request, error_code::kServerNotInitialized, "the server is not initialized");
    if (phase == Phase::ShutDown)
      return refuse(request, error_code::kInvalidRequest, "the server is shut down");
    if (request.method == "shutdown") {
      phase_ = Phase::ShutDown;
      send(result_message(request.id, nullptr));
      return;
    }
    const auto route = routes_.requests.find(request.method);
    if (route == routes_.requests.end())
      return refuse(request, error_code::kMethodNotFound, fmt::format("method not found: {}", request.method));
    handlers_.post([this, handler = route->second, request = std::move(request), body = std::move(body),
                    documents = document_order_.last_issued()] {
      document_order_.wait_for(documents);
      send(answer_of(request, call(handler, request.params, body)));
    });
  }

  void run_initialize(Request request, std::string body) {
    const RequestHandler handler = routes_.requests.at("initialize");
    const bool posted = handlers_.post([this, handler, request = std::move(request), body = std::move(body)] {
      auto result = call(handler, request.params, body);
      // The phase changes before the answer is written, so a message the editor sends after
      // reading the answer finds the server initialized.
      phase_ = result ? Phase::Initialized : Phase::Uninitialized;
      send(answer_of(request, std::move(result)));
      if (phase_ == Phase::Initialized) writer_.release_publications();
    });
    if (!posted) phase_ = Phase::Uninitialized;
  }

  bool on_notification(Notification notification, std::string body) {
    if (notification.method == "exit") return false;
    if (phase_.load() != Phase::Initialized) return true;  // dropped before initialize and after shutdown
    const auto route = routes_.notifications.find(notification.method);
    if (route == routes_.notifications.end()) return true;
    const bool document = route->second.lane == Lane::Documents;
    const std::uint64_t ticket = document ? document_order_.issue() : 0;
    WorkPool& pool = document ? documents_ : handlers_;
    pool.post([this, handler = route->second.handler, notification = std::move(notification), body = std::move(body),
               ticket] {
      try {
        handler(backend_, MessageContext{notification.params, body});
      } catch (const std::exception&) {
        // A notification has no answer; bad params leave the state as it was.
      }
      if (ticket != 0) document_order_.applied(ticket);
    });
    return true;
  }

  std::expected<nlohmann::json, RpcError> call(const RequestHandler& handler, const nlohmann::json& params,
                                               const std::string& body) {
    try {
      return handler(backend_, MessageContext{params, body});
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(RpcError{error_code::kInvalidParams, fmt::format("invalid params: {}", e.what())});
    } catch (const std::exception& e) {
      return std::unexpected(RpcError{error_code::kInternalError, e.what()});
    }
  }

  static nlohmann::json answer_of(const Request& request, std::expected<nlohmann::json, RpcError> result) {
    return result ? result_message(request.id, std::move(*result)) : error_message(request.id, result.error());
  }

  void refuse(const Request& request, int code, std::string message) {
    send(error_message(request.id, RpcError{code, std::move(message)}));
  }

  void send(const nlohmann::json& message) { writer_.send(encode(message)); }

  int in_fd_;
  int error_fd_;
  std::atomic<bool> abandoned_{false};
  std::atomic<Phase> phase_{Phase::Uninitialized};
  DocumentOrder document_order_;
  MessageWriter writer_;
  WorkPool blocking_;
  WorkPool handlers_;
  WorkPool documents_;
  Routes routes_;
  ServerBackend backend_;
};

}  // namespace

int serve(int in_fd, int out_fd, ServeOptions options) {
  // A closed editor must not kill the process through a write: writes then fail and are dropped.
  std::signal(SIGPIPE, SIG_IGN);
  const int error_fd = options.error_fd;
  std::unique_ptr<Connection> connection;
  try {
    connection = std::make_unique<Connection>(in_fd, out_fd, std::move(options));
  } catch (const std::system_error& e) {
    write_error_line(error_fd, fmt::format("kelm lsp: the server's threads failed to start: {}", e.what()));
    return 1;
  }
  const int code = connection->serve_until_end();
  connection.reset();
  return code;
}

}  // namespace kelm_lsp
