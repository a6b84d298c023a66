# Each module is one library whose sources are every .cpp below its directory, so adding
# a file needs no edit here; CONFIGURE_DEPENDS re-globs on the next build.
function(brivel_module target)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # A platform's own variants: `name_linux.cpp` or a `linux/` folder, likewise for macOS.
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list(FILTER sources EXCLUDE REGEX "(/linux/|_linux\\.cpp$)")
  endif()
  if(NOT APPLE)
    list(FILTER sources EXCLUDE REGEX "(/macos/|_macos\\.cpp$)")
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# One GoogleTest executable per test folder, from every *_test.cpp below it but in the folders
# EXCLUDE names, linked with the given libraries. It runs as SHARDS CTest entries (GoogleTest's
# own sharding), so that `ctest -j` spreads a large suite over the cores; a sanitized test binary
# takes most of a second to start, so a process per test case would cost more than the tests
# themselves.
#
# Every test program runs in a home of its own (tests/support/private_home.cpp), with a private
# runtime directory of mode 0700 there, so that no test writes into the user's home.
#
# QT marks a suite that uses Qt, directly or through a library: it links Qt's Gui and Widgets
# and runs offscreen (without a display a Qt program aborts), and with the tests' own fonts where
# tests/CMakeLists.txt set BRIVEL_TEST_FONTCONFIG_FILE. Every other suite built with AddressSanitizer
# links at a fixed address: the sanitizers' checker data, about 100 MB of addresses, then needs
# no relocating, which halves each entry's start and takes a third off the file. Qt's programs
# must stay position independent, and ThreadSanitizer's runtime expects one.
#
# OWN_ENTRIES names tests (GoogleTest filters, such as `Suite.Test` or `Suite.*`) that each run
# as an entry of their own, `<target>.<Suite>.<Test>` with `*` written as `all` and `/` as `.`,
# and are left out of the shards: a test that alone takes a large part of a minute on a busy
# machine would otherwise make the shard it falls in the longest entry of the run.
#
# Only thread-safety suites (named `<Type>Threads`) run under ThreadSanitizer, so its build
# compiles only the sources that hold one, and makes no executable where none does.
function(brivel_test_executable target directory)
  cmake_parse_arguments(PARSE_ARGV 2 arg "QT" "SHARDS" "LIBRARIES;OWN_ENTRIES;EXCLUDE")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${directory}/*_test.cpp)
  foreach(folder IN LISTS arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${directory}/${folder}/")
  endforeach()
  # Tests of one platform's variant: `name_linux_test.cpp`.
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list(FILTER sources EXCLUDE REGEX "_linux_test\\.cpp$")
  endif()
  if(BRIVEL_SANITIZE STREQUAL "thread")
    # A source that gains or loses such a suite must configure the build again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
    set(threadSources "")
    foreach(source IN LISTS sources)
      file(STRINGS ${source} suites REGEX "^TEST[_FP]*.[A-Za-z0-9]*Threads,")
      if(suites)
        list(APPEND threadSources ${source})
      endif()
    endforeach()
    if(NOT threadSources)
      return()
    endif()
    set(sources ${threadSources})
  endif()
  add_executable(${target} ${sources})
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${BRIVEL_TEST_BATCH_SIZE})
  # In an optimised build the libraries a test links keep the flags the app ships with; the
  # test's own code, mostly the test framework's templates, compiles without optimisation, in
  # two thirds of the time -O1 takes and a third of -O3's.
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0>)
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} brivel_test_support
                        GTest::gtest_main GTest::gmock)
  # Compiled apart from the unity batches: its names stay its own.
  set(homeSource ${PROJECT_SOURCE_DIR}/tests/support/private_home.cpp)
  target_sources(${target} PRIVATE ${homeSource})
  set_source_files_properties(${homeSource} PROPERTIES
                              SKIP_UNITY_BUILD_INCLUSION ON)
  set(environment "")
  if(arg_QT)
    find_package(Qt6 REQUIRED COMPONENTS Gui Widgets)
    target_link_libraries(${target} PRIVATE Qt6::Gui Qt6::Widgets)
    set(environment "QT_QPA_PLATFORM=offscreen;")
    if(BRIVEL_TEST_FONTCONFIG_FILE)
      string(APPEND environment "FONTCONFIG_FILE=${BRIVEL_TEST_FONTCONFIG_FILE};")
    endif()
    if(BRIVEL_SANITIZE STREQUAL "address")
      string(APPEND environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;")
    endif()
  elseif(BRIVEL_SANITIZE STREQUAL "address")
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  if(BRIVEL_SANITIZE STREQUAL "address")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/leak_check_defaults.cpp)
  endif()
  if(NOT arg_SHARDS)
    set(arg_SHARDS 1)
  endif()
  set(shardCommand ${target})
  # A filter on the command line would override the thread-safety suites' filter, which
  # `make test-tsan` gives through the environment: there the own entries stay in the shards.
  if(arg_OWN_ENTRIES AND NOT BRIVEL_SANITIZE STREQUAL "thread")
    list(JOIN arg_OWN_ENTRIES ":" ownFilter)
    list(APPEND shardCommand "--gtest_filter=-${ownFilter}")
    foreach(filter IN LISTS arg_OWN_ENTRIES)
      string(REPLACE "*" "all" entry "${filter}")
      string(REPLACE "/" "." entry "${entry}")
      add_test(NAME ${target}.${entry} COMMAND ${target} "--gtest_filter=${filter}")
      set_tests_properties(${target}.${entry} PROPERTIES ENVIRONMENT "${environment}")
    endforeach()
  endif()
  math(EXPR last "${arg_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${target}.${shard} COMMAND ${shardCommand})
    set_tests_properties(${target}.${shard} PROPERTIES
      ENVIRONMENT "${environment}GTEST_TOTAL_SHARDS=${arg_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()
