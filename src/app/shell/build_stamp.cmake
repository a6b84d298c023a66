# Writes OUTPUT, the source of buildStamp(): BUILD when the packager named one, else the commit
# of the git checkout at SOURCE_DIR, else nothing (the settings then show no build). The file is
# rewritten only when its text changes, so a build at the same commit compiles nothing again.
# Usage: cmake -DSOURCE_DIR=... -DOUTPUT=... [-DBUILD=...] -P build_stamp.cmake
set(stamp "${BUILD}")
if(stamp STREQUAL "")
  find_program(git_program git)
  if(git_program)
    execute_process(COMMAND "${git_program}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed EQUAL 0)
      set(stamp "")
    endif()
  endif()
endif()
string(REPLACE "\\" "\\\\" stamp "${stamp}")
string(REPLACE "\"" "\\\"" stamp "${stamp}")
file(CONFIGURE OUTPUT "${OUTPUT}" @ONLY CONTENT [[// Generated at build time by build_stamp.cmake.
#include "app/shell/build_stamp.hpp"

std::string_view brivel::app::buildStamp() { return "@stamp@"; }
]])
