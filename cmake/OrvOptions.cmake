# Compiler flags shared by every target, and the helpers the subsystem
# folders use to declare their tests.

add_compile_options(-Wall -Wextra)
if(ORV_WERROR)
  add_compile_options(-Werror)
endif()

# Fuzzing: every library carries the fuzzer's coverage hooks and ASan and UBSan; only the
# fuzz targets link the fuzzer's own main (fuzz/CMakeLists.txt).
if(ORV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORV_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  if(ORV_SANITIZE)
    message(FATAL_ERROR "ORV_FUZZ brings its own sanitizers; leave ORV_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ORV_SANITIZE)
  add_compile_options(-fsanitize=${ORV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ORV_SANITIZE})
endif()

# Where test fixtures and helper scripts live, for tests that need them.
set(ORV_SOURCE_ROOT ${PROJECT_SOURCE_DIR})

# orv_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#              [LINK_OPTIONS <options...>] [DEFINITIONS <definitions...>])
#
# One GoogleTest executable per subsystem folder; its tests are discovered
# when CTest runs, so a test binary that fails to list itself fails loudly.
# A test labelled "slow" is left out of the default run (see the Makefile).
function(orv_add_test name)
  if(NOT ORV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;LINK_OPTIONS;DEFINITIONS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  # While a test is being written its file may not exist yet; outside CI that
  # only skips the test, so one unfinished test does not stop every build.
  foreach(source IN LISTS T_SOURCES)
    if(NOT IS_ABSOLUTE ${source})
      set(source ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
    if(NOT EXISTS ${source})
      if("$ENV{CI}" STREQUAL "true")
        message(FATAL_ERROR "${name}: missing test source ${source}")
      endif()
      message(WARNING "${name}: skipped, missing test source ${source}")
      return()
    endif()
  endforeach()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} orv_test_support GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE ORV_SOURCE_ROOT="${PROJECT_SOURCE_DIR}" ${T_DEFINITIONS})
  if(T_LINK_OPTIONS)
    target_link_options(${name} PRIVATE ${T_LINK_OPTIONS})
  endif()
  set(props ENVIRONMENT "ORV_SOURCE_ROOT=${PROJECT_SOURCE_DIR}")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()
