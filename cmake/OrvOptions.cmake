# Compiler flags shared by every target, and the helpers the subsystem folders use to
# declare their libraries, inspector families and tests.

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

# orv_add_library(<name> [SOURCES <files...>] [LIBS <targets...>])
#
# A static library of the system. LIBS are the libraries directly below it; the include
# check (build-aux/check-layers) allows a file of <name> to include only files of <name>
# and of the libraries it reaches through LIBS. The library's folder is the folder of the
# CMakeLists.txt that declares it, and its SOURCES lie in that folder (the check faults any
# that do not). Headers without a source file of the same name belong to the lowest library
# of their folder, unless a library lists them in SOURCES.
function(orv_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(L_LIBS)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ORV_LIBRARIES ${name})
endfunction()

# orv_add_inspector_family(<name> SOURCES <files...> REGISTRATIONS <files...> [LIBS <targets...>])
#
# A family of relevance inspectors: its value code and its registration files, which hold
# only static registration objects that nothing refers to. The family is linked whole into
# every program and test that links <name>, so no registration can be dropped by the
# linker. <name> is what others link; the archive itself is <name>_library.
function(orv_add_inspector_family name)
  cmake_parse_arguments(F "" "" "SOURCES;REGISTRATIONS;LIBS" ${ARGN})
  orv_add_library(${name}_library SOURCES ${F_SOURCES} ${F_REGISTRATIONS} LIBS ${F_LIBS})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_library>")
  set_property(GLOBAL APPEND PROPERTY ORV_LIBRARIES ${name})
  set_property(GLOBAL APPEND PROPERTY ORV_INSPECTOR_FAMILIES ${name})
endfunction()

# orv_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#              [LINK_OPTIONS <options...>] [DEFINITIONS <definitions...>] [TIMEOUT <seconds>]
#              [FIXTURES <the one CTest fixture the tests require>])
#
# One GoogleTest executable; its tests are discovered when CTest runs, so a test binary
# that fails to list itself fails loudly. Every test has a time-out (120 s unless given), so
# a hung wait ends as a failure. Tests that start threads carry the label "threads", which
# `make tsan` runs.
function(orv_add_test name)
  if(NOT ORV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "RUN_SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS;LINK_OPTIONS;DEFINITIONS;FIXTURES" ${ARGN})
  if(NOT T_SOURCES)
    message(FATAL_ERROR "${name}: no test sources")
  endif()
  foreach(source IN LISTS T_SOURCES)
    if(NOT IS_ABSOLUTE ${source})
      set(source ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "${name}: missing test source ${source}")
    endif()
  endforeach()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} orv_test_support GTest::gmock GTest::gtest
                        GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE ORV_SOURCE_ROOT="${PROJECT_SOURCE_DIR}" ${T_DEFINITIONS})
  if(T_LINK_OPTIONS)
    target_link_options(${name} PRIVATE ${T_LINK_OPTIONS})
  endif()
  set(props ENVIRONMENT "ORV_SOURCE_ROOT=${PROJECT_SOURCE_DIR}" TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_RUN_SERIAL)  # tests that must not share the machine with others (a display of their own)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(T_FIXTURES)
    # The discovered tests' properties cannot carry a list value, so a test names one fixture:
    # the last of a chain whose set-ups require the ones before (as masthead_fixtures requires
    # example_deployment).
    list(LENGTH T_FIXTURES fixtureCount)
    if(fixtureCount GREATER 1)
      message(FATAL_ERROR "orv_add_test(${name}): name one fixture, not ${T_FIXTURES}")
    endif()
    list(APPEND props FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# Writes the library graph for the include check: per library its folder, sources and the
# libraries it links. Called once, after every subsystem folder is read.
function(orv_write_library_graph file)
  get_property(libraries GLOBAL PROPERTY ORV_LIBRARIES)
  set(text "")
  foreach(lib IN LISTS libraries)
    get_target_property(dir ${lib} SOURCE_DIR)
    get_target_property(type ${lib} TYPE)
    get_target_property(sources ${lib} SOURCES)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${lib} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${lib} INTERFACE_LINK_LIBRARIES)
    string(APPEND text "library ${lib}\nfolder ${dir}\n")
    foreach(s IN LISTS sources)
      if(s)
        string(APPEND text "source ${s}\n")
      endif()
    endforeach()
    foreach(l IN LISTS links interface_links)
      if(l)
        string(APPEND text "link ${l}\n")
      endif()
    endforeach()
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
