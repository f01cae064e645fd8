# The built-in CWT rule pack. A small generator, linked against kelm_core's rule compiler,
# compiles the rule files of KELM_RULES_DIR at build time and writes a source file that embeds
# the encoded pack; that source forms the kelm_rule_pack library, which every consumer of
# kelm_core links after it. The rule files are data under their own licence, vendored unedited.

if(NOT IS_DIRECTORY "${KELM_RULES_DIR}")
  message(FATAL_ERROR
    "KELM_RULES_DIR='${KELM_RULES_DIR}' is not a directory. The built-in CWT rule pack is compiled "
    "from a directory of .cwt rule files (the public EU4 rule set, vendored in third_party/cwt-rules-eu4). "
    "Pass -DKELM_RULES_DIR=<dir> to build it from another.")
endif()
file(GLOB_RECURSE KELM_RULE_FILES CONFIGURE_DEPENDS "${KELM_RULES_DIR}/*.cwt")
if(NOT KELM_RULE_FILES)
  message(FATAL_ERROR "KELM_RULES_DIR='${KELM_RULES_DIR}' holds no .cwt rule files; the built-in rule pack needs them.")
endif()

# It links an empty pack of its own: which of kelm_core's objects it pulls in depends on how the
# library's files are grouped into units, and one of them may refer to the pack.
add_executable(kelm_rule_pack_gen "${CMAKE_CURRENT_SOURCE_DIR}/tools/kelm_rule_pack_gen.cpp"
                                  "${CMAKE_CURRENT_SOURCE_DIR}/tools/no_rule_pack.cpp")
target_include_directories(kelm_rule_pack_gen PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
# Linked by file, not by target, so that the generator does not link the pack it produces.
add_dependencies(kelm_rule_pack_gen kelm_core)
target_link_libraries(kelm_rule_pack_gen PRIVATE "$<TARGET_FILE:kelm_core>" $<TARGET_PROPERTY:kelm_core,LINK_LIBRARIES>)

set(KELM_RULE_PACK_CPP "${CMAKE_CURRENT_BINARY_DIR}/generated/builtin_rule_pack.cpp")
add_custom_command(
  OUTPUT "${KELM_RULE_PACK_CPP}"
  COMMAND "$<TARGET_FILE:kelm_rule_pack_gen>" "${KELM_RULES_DIR}" "${KELM_RULE_PACK_CPP}"
  DEPENDS kelm_rule_pack_gen ${KELM_RULE_FILES}
  COMMENT "Compiling the built-in CWT rule pack from ${KELM_RULES_DIR}"
  VERBATIM)
add_library(kelm_rule_pack STATIC "${KELM_RULE_PACK_CPP}")
target_link_libraries(kelm_rule_pack PRIVATE kelm_options)
target_link_libraries(kelm_core INTERFACE kelm_rule_pack)
