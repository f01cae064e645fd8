// Runs the built `kelm` binary the way a user would and checks status and output.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

struct RunResult {
  int status = -1;
  std::string out;
};

RunResult run_kelm(const std::string& args) {
  const char* binary = std::getenv("KELM_BINARY");
  std::string command = std::string(binary ? binary : KELM_BINARY_DIR "/kelm") + " " + args + " 2>/dev/null";
  RunResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) result.out += buffer.data();
  int raw = pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

TEST(EndToEnd, ShortVersionPrintsProgramNameAndVersion) {
  RunResult r = run_kelm("-V");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "kelm-cli 0.0.2\n");
}

}  // namespace
