# Shared compile settings and the helpers that declare a package library and its tests.
# Sources are globbed so that a new file needs no edit of any CMakeLists.txt.

add_library(kelm_options INTERFACE)
target_compile_options(kelm_options INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
if(KELM_SANITIZE)
  target_compile_options(kelm_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=undefined)
  target_link_options(kelm_options INTERFACE -fsanitize=address,undefined)
endif()

# kelm_package(NAME <target> DIR <source dir> [LIBS ...])
function(kelm_package)
  cmake_parse_arguments(ARG "" "NAME;DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/src/*.cpp" "${ARG_DIR}/src/*.c")
  if(sources)
    add_library(${ARG_NAME} STATIC ${sources})
    target_include_directories(${ARG_NAME} PUBLIC "${ARG_DIR}/src")
    target_link_libraries(${ARG_NAME} PUBLIC kelm_options ${ARG_LIBS})
  else()
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE "${ARG_DIR}/src")
    target_link_libraries(${ARG_NAME} INTERFACE kelm_options ${ARG_LIBS})
  endif()
endfunction()

# kelm_package_tests(NAME <binary> DIR <package dir> LIBS ...)
# One GoogleTest binary per package, from every .cpp under tests/ (fixtures excluded).
function(kelm_package_tests)
  cmake_parse_arguments(ARG "" "NAME;DIR" "LIBS" ${ARGN})
  if(NOT KELM_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/tests/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/tests/fixtures/")
  if(NOT sources)
    return()
  endif()
  add_executable(${ARG_NAME} ${sources})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${ARG_NAME} PRIVATE "${ARG_DIR}/tests")
  target_compile_definitions(${ARG_NAME} PRIVATE
    KELM_TEST_FIXTURES="${ARG_DIR}/tests/fixtures"
    KELM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KELM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "KELM_BINARY=$<TARGET_FILE:kelm>")
endfunction()
