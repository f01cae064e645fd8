/*
 * Runs the command line on a thread with a stack of a chosen size and ends the process from there.
 * A normal result exits inside that thread, so the creating thread gets past its join only after
 * an escaped exception, and then exits with the fault status.
 */
#include "kelm_cli/main/cli_main.h"

#include "kelm_cli/main/run_cli.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace kelm_cli::main {
namespace {

[[noreturn]] void fault(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  // _Exit runs no exit handlers and need not flush stdio, hence the explicit flush of stdout
  // above.
  std::_Exit(kFaultStatus);
}

// Runs the command and ends the process with its status. Returns only when the run faulted
// (an exception escaped), after printing what the fault said.
void* main_thread_body(void* raw) {
  const auto* body = static_cast<const std::function<cli::CommandResult()>*>(raw);
  try {
    cli::CommandResult result = (*body)();
    std::fflush(stdout);
    if (result) std::exit(*result);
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

void run_on_main_thread(std::function<cli::CommandResult()> body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (const int rc = pthread_attr_setstacksize(&attributes, kMainStackBytes); rc != 0) {
    fault(std::string("failed to spawn main thread with larger stack: ") + std::strerror(rc));
  }
  pthread_t thread;
  // Passing the address of a local is sound because this function stays in the join below for as
  // long as the thread runs.
  if (const int rc = pthread_create(&thread, &attributes, &main_thread_body, &body); rc != 0) {
    fault(std::string("failed to spawn main thread with larger stack: ") + std::strerror(rc));
  }
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  fault("main thread panicked");
}

void cli_main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  run_on_main_thread([&args] { return run_cli(args); });
}

}  // namespace kelm_cli::main
