# The JSON documents compiled into kelm_core. Each checked-in .json file is the only copy: at
# configure time it becomes a translation unit of its own that holds its exact bytes as a raw
# string, so the large literal is compiled once and the two can never drift apart.

set(KELM_EMBEDDED_JSON_DIR "${CMAKE_CURRENT_SOURCE_DIR}/src/kelm/game/eu4/base/data")

function(kelm_embed_json json_name function_name)
  set(json_path "${KELM_EMBEDDED_JSON_DIR}/${json_name}")
  file(READ "${json_path}" KELM_EMBED_TEXT)
  set(KELM_EMBED_JSON_NAME "${json_name}")
  set(KELM_EMBED_FUNCTION "${function_name}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/generated/${function_name}.cpp")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/embedded_json.cpp.in" "${out}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${json_path}")
  set_source_files_properties("${out}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(kelm_core PRIVATE "${out}")
endfunction()

kelm_embed_json(eu4_builtin_catalog.json builtin_catalog_json)
kelm_embed_json(eu4_engine_load_rules_1_37_5.json engine_load_rules_json)
