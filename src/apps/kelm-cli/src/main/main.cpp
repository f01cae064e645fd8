#include <cstdio>
#include <cstring>

// Placeholder entry until the command line lands.
int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    std::puts("kelm-cli 0.0.2");
    return 0;
  }
  std::fputs("error: this build has no command line yet\n", stderr);
  return 1;
}
