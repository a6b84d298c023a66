# Each module is one library whose sources are every .cpp below its directory, so adding
# a file needs no edit here; CONFIGURE_DEPENDS re-globs on the next build.
function(brivel_module target)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# One GoogleTest executable per module, from every *_test.cpp below the given directory.
function(brivel_test_executable target directory)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${directory}/*_test.cpp ${directory}/support/*.cpp)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest_main GTest::gmock)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
    BRIVEL_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <nlohmann/json.hpp>)
  # One CTest entry per executable: a sanitized test binary takes most of a second to start,
  # so a process per test case would cost more than the tests themselves.
  add_test(NAME ${target} COMMAND ${target})
endfunction()
