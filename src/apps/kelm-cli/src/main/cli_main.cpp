/*
 * Copies the arguments, runs the command on a second thread with a larger stack and turns the
 * outcome into the process status: the value from run_cli, 1 for an error it reported, or 101 when
 * an exception escaped or the thread could not be started. The entry thread joins the worker, so
 * coming back from the join already means a fault.
 */
#include "main/cli_main.h"

#include "main/run_cli.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace kelm_cli::main {
namespace {

constexpr std::size_t kMainStackBytes = 64u * 1024u * 1024u;
constexpr int kFaultStatus = 101;

struct MainThreadInput {
  std::vector<std::string> args;
};

// std::_Exit runs no atexit handlers or destructors and need not flush stdio, so standard output
// is flushed by hand first.
[[noreturn]] void fault(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::_Exit(kFaultStatus);
}

// Runs the command and ends the process with its status. Returns only when the run faulted
// (an exception escaped), after printing what the fault said.
void* main_thread_body(void* raw) {
  const auto* input = static_cast<const MainThreadInput*>(raw);
  try {
    cli::CommandResult result = run_cli(input->args);
    if (result) {
      std::fflush(stdout);
      std::exit(*result);
    }
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", result.error().display().c_str());
    std::exit(1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread '<unnamed>' panicked: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "thread '<unnamed>' panicked: unknown fault\n");
  }
  return nullptr;
}

}  // namespace

void cli_main(int argc, char** argv) {
  // The worker reads this through a raw pointer. It stays valid because this function blocks in
  // the join and never returns.
  MainThreadInput input;
  for (int i = 0; i < argc; ++i) input.args.emplace_back(argv[i]);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (const int rc = pthread_attr_setstacksize(&attributes, kMainStackBytes); rc != 0) {
    fault(std::string("failed to spawn main thread with larger stack: ") + std::strerror(rc));
  }
  pthread_t thread;
  if (const int rc = pthread_create(&thread, &attributes, &main_thread_body, &input); rc != 0) {
    fault(std::string("failed to spawn main thread with larger stack: ") + std::strerror(rc));
  }
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  fault("main thread panicked");
}

}  // namespace kelm_cli::main
