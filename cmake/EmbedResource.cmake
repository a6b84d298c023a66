# Compiles a file shipped with the program into a library: its bytes become a generated
# source that defines `std::string_view FUNCTION()` in NAMESPACE, declared by HEADER, so the
# program needs no resource directory beside it. The source is regenerated whenever the
# file changes (the file is a configure dependency), and only rewritten when its bytes differ.
function(brivel_embed_resource target input header namespace function)
  get_filename_component(name ${input} NAME_WE)
  set(output ${CMAKE_BINARY_DIR}/embedded/${name}.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  file(READ ${input} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  file(CONFIGURE OUTPUT ${output} CONTENT
    "// Generated from ${name}.json by brivel_embed_resource; do not edit.\n#include \"${header}\"\n\nnamespace ${namespace} {\nnamespace {\nconstexpr char kEmbeddedBytes[] = {${bytes}};\n}  // namespace\n\nstd::string_view ${function}() { return {kEmbeddedBytes, sizeof kEmbeddedBytes}; }\n\n}  // namespace ${namespace}\n"
    @ONLY)
  target_sources(${target} PRIVATE ${output})
  set_source_files_properties(${output} TARGET_DIRECTORY ${target} PROPERTIES
    SKIP_UNITY_BUILD_INCLUSION TRUE)
endfunction()
