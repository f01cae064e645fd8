# Shared compile settings and the helpers that declare a package library and its tests.
# Sources are globbed so that a new file needs no edit of any CMakeLists.txt.

add_library(kelm_options INTERFACE)
target_compile_options(kelm_options INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
if(KELM_SANITIZE)
  # The sanitizer build is for tests, so it is tuned for compile time: -O1 (the level the
  # sanitizers are documented for) compiles a third faster than -O2, and -g1 keeps the line
  # tables that sanitizer reports and backtraces need without the full type and variable
  # records, which cost another third. Both come after the build type's -O2 -g and so win.
  # Test binaries (targets with KELM_TEST_BINARY set) compile at -Og, which halves the cost of a
  # test unit (GoogleTest's assertion macros expand to a great deal of code for the optimiser).
  # Not -O0: the linker keeps the first copy of an inline function it meets, which is the test
  # unit's, so the library's own templates (AST copies, containers) run at the test level too,
  # and a deep-nesting test overflowed the stack with -O0 sanitizer frames; -Og keeps frames
  # small. The test run itself takes no longer.
  target_compile_options(kelm_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=undefined -g1
                                                $<IF:$<BOOL:$<TARGET_PROPERTY:KELM_TEST_BINARY>>,-Og,-O1>)
  # Position-dependent executables: a position-independent test binary of this size spends
  # half a second of every test process resolving three million relocations at start-up, and
  # ctest starts one process per test.
  target_link_options(kelm_options INTERFACE -fsanitize=address,undefined -no-pie)
endif()

# Precompiled headers (KELM_PCH): the standard and third-party headers nearly every unit of a
# target includes, one list per target. Off by default because GCC's .gch files are not
# byte-reproducible and ccache keys every object built with one on the .gch's bytes; the .gch
# compile itself is keyed on the previous .gch when one exists, so once a .gch is rebuilt in a
# build tree every object of its target misses the cache, which costs far more than parsing.
# Worth it for a build without ccache.
set(KELM_PCH_COMMON <algorithm> <array> <cstddef> <cstdint> <expected> <filesystem> <functional> <map>
                    <memory> <optional> <span> <string> <string_view> <utility> <variant> <vector>
                    <fmt/format.h>)
set(KELM_PCH_TESTS ${KELM_PCH_COMMON} <gtest/gtest.h> <gmock/gmock.h>)

# Unity builds: a target's files are compiled BATCH at a time as one unit, in the order of its
# (sorted) source list, so the standard, fmt and GoogleTest headers and the inline code they
# instantiate are compiled once a unit instead of once a file. On in the sanitizer build
# (KELM_UNITY for libraries and the command line, KELM_UNITY_TESTS for test binaries); the
# Release build stays one unit a file, so every file still has to compile on its own.
#
# Names in anonymous namespaces and file-static ones must therefore differ between files of one
# namespace; two files that define the same one fail to compile (a redefinition) rather than
# merge silently. Fix a clash by giving the helper a more specific name or by sharing one from
# a header; a file that truly cannot share a unit (macros it leaves defined, say) goes into
# KELM_UNITY_SKIP, by its path under the source root.
set(KELM_UNITY_SKIP
)

# kelm_unity(<target> <batch size>)
function(kelm_unity target batch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  get_target_property(sources ${target} SOURCES)
  foreach(skipped ${KELM_UNITY_SKIP})
    if("${CMAKE_SOURCE_DIR}/${skipped}" IN_LIST sources)
      set_property(SOURCE "${CMAKE_SOURCE_DIR}/${skipped}" PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  # The generated units include each file by its absolute path, so __FILE__ (in assertions and
  # every GoogleTest failure) would name the checkout and no other checkout could reuse the
  # cached object; mapped, it is relative to the source root.
  target_compile_options(${target} PRIVATE "-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=")
endfunction()

# kelm_package(NAME <target> DIR <source dir> [LIBS ...] [PCH <header> ...])
function(kelm_package)
  cmake_parse_arguments(ARG "" "NAME;DIR" "LIBS;PCH" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/src/*.cpp" "${ARG_DIR}/src/*.c")
  if(sources)
    add_library(${ARG_NAME} STATIC ${sources})
    target_include_directories(${ARG_NAME} PUBLIC "${ARG_DIR}/src")
    target_link_libraries(${ARG_NAME} PUBLIC kelm_options ${ARG_LIBS})
    if(KELM_UNITY)
      kelm_unity(${ARG_NAME} ${KELM_UNITY_BATCH_SIZE})
    endif()
    if(ARG_PCH AND KELM_PCH)
      target_precompile_headers(${ARG_NAME} PRIVATE ${ARG_PCH})
    endif()
  else()
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE "${ARG_DIR}/src")
    target_link_libraries(${ARG_NAME} INTERFACE kelm_options ${ARG_LIBS})
  endif()
endfunction()

# kelm_package_tests(NAME <binary> DIR <package dir> LIBS ... [SHARDS <n>])
# One GoogleTest binary per package, from every .cpp under tests/ (fixtures and driver programs
# excluded), plus the shared testing/build_paths.cpp: the one unit that holds the checkout's paths.
#
# ctest runs the binary as SHARDS processes (GoogleTest's own sharding), not one process per
# test: a sanitizer process costs a third of a second to start and LeakSanitizer's exit scan
# more, which made process start-up fifteen times the cost of the tests themselves.
# KELM_TEST_PER_CASE=ON registers every test case on its own instead, for `ctest -R`.
function(kelm_package_tests)
  cmake_parse_arguments(ARG "" "NAME;DIR;SHARDS" "LIBS" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  if(NOT KELM_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/tests/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/tests/fixtures/")
  # Programs that the tests start live in driver/ folders and are built as executables of their own.
  list(FILTER sources EXCLUDE REGEX "/tests/.*/driver/")
  if(NOT sources)
    return()
  endif()
  set(testing_dir "${CMAKE_SOURCE_DIR}/src/packages/kelm/tests")
  set(paths_source "${testing_dir}/testing/build_paths.cpp")
  list(APPEND sources "${paths_source}")
  list(REMOVE_DUPLICATES sources)
  add_executable(${ARG_NAME} ${sources})
  set_target_properties(${ARG_NAME} PROPERTIES KELM_TEST_BINARY ON)
  if(KELM_UNITY_TESTS)
    # Each test file spends about half its compile time on the same GoogleTest, fmt and
    # standard headers and their instantiations, so test files share units like the libraries'.
    kelm_unity(${ARG_NAME} ${KELM_UNITY_BATCH_SIZE})
  endif()
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${ARG_NAME} PRIVATE "${ARG_DIR}/tests" "${testing_dir}")
  if(KELM_PCH)
    target_precompile_headers(${ARG_NAME} PRIVATE ${KELM_PCH_TESTS})
  endif()
  set_property(SOURCE "${paths_source}" PROPERTY SKIP_PRECOMPILE_HEADERS ON)
  set_property(SOURCE "${paths_source}" PROPERTY COMPILE_DEFINITIONS
    KELM_TEST_FIXTURES="${ARG_DIR}/tests/fixtures"
    KELM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KELM_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KELM_TEST_RULES_DIR="${KELM_RULES_DIR}")
  if(KELM_TEST_PER_CASE)
    gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "KELM_BINARY=$<TARGET_FILE:kelm>")
    return()
  endif()
  math(EXPR last_shard "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last_shard})
    add_test(NAME ${ARG_NAME}.${shard} COMMAND ${ARG_NAME})
    # GTEST_BRIEF keeps a failing shard's log to its failures.
    set_tests_properties(${ARG_NAME}.${shard} PROPERTIES ENVIRONMENT
      "KELM_BINARY=$<TARGET_FILE:kelm>;GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard};GTEST_BRIEF=1")
  endforeach()
endfunction()
