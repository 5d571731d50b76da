# Compiler flags shared by every target, and the helpers the subsystem folders use to
# declare their libraries, inspector families and tests.

add_compile_options(-Wall -Wextra)
# g++ 12's -Wrestrict reports overlapping copies inside inlined std::string code that cannot
# overlap (-O2 and up, more at -O3): a hundred lines of noise in an optimised build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
endif()
# Debug sections compressed (zlib) in objects and programs: a third of the build's size,
# read as they are by the debugger and the sanitizers' symbolizer.
add_compile_options(-gz)
add_link_options(-gz)
if(ORV_WERROR)
  add_compile_options(-Werror)
  # g++ 12's optimiser reports overlaps and out-of-bounds copies inside inlined std::string
  # and std::vector code that cannot happen (-O2 and up); they stay warnings there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict>
                        $<$<NOT:$<CONFIG:Debug>>:-Wno-error=array-bounds>
                        $<$<NOT:$<CONFIG:Debug>>:-Wno-error=stringop-overflow>
                        $<$<NOT:$<CONFIG:Debug>>:-Wno-error=stringop-overread>)
  endif()
endif()

# Archives name their objects instead of holding copies of them (thin archives): the
# objects stay in the build folder beside them, and every build links in place.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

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
  # The thread-safety analysis over the marks of foundation/base/threads/thread_safety.h: a
  # member marked as guarded by a lock and touched without it fails this build, and so the
  # test command, which builds this tree.
  add_compile_options(-Wthread-safety -Werror=thread-safety)
endif()

if(ORV_SANITIZE)
  add_compile_options(-fsanitize=${ORV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ORV_SANITIZE})
  # GCC's unoptimised null and alignment checks of every member access and reference make
  # half of each object file. AddressSanitizer reports a null dereference with its stack all
  # the same, and the fuzz build (clang) keeps both checks over every parser of outside input.
  if(ORV_SANITIZE MATCHES "undefined" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-fno-sanitize=null,alignment)
  endif()
endif()

# The test build links its test programs, benchmarks and helper programs against shared
# builds of the libraries, and the fuzz build its fuzz targets, so each library's code is on
# disk once rather than in every program (see orv_link_tests_shared). vantel, xvantel and
# the agent stay static.
option(ORV_SHARED_TEST_LIBS "Link the test programs and fuzz targets against shared builds of the libraries" OFF)
if(ORV_SHARED_TEST_LIBS)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
# The shared builds all lie in one folder, so a program's search path names that one folder:
# the loader looks for each of some 55 libraries in every folder of the search path.
set(ORV_SHARED_LIBRARY_FOLDER ${PROJECT_BINARY_DIR}/shared-libraries)

# LLVM's linker, where the compiler can use it: it links the test build's hundreds of
# programs in about half the time of the default one.
option(ORV_USE_LLD "Link with ld.lld when the compiler can use it" ON)
include(CheckLinkerFlag)
if(ORV_USE_LLD)
  check_linker_flag(CXX "-fuse-ld=lld" ORV_LINKER_LLD)
  if(ORV_LINKER_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# ORV_STREAMED_OUTPUT: the link option that writes a program in one stream rather than
# through a shared mapping of the output file, where the linker does the latter (ld.lld). A
# program written through a mapping lies in the page cache in single pages, and every start
# of it then pays for more and slower page faults than the same program installed or copied
# does (about a seventh of vantel's processor time): the programs people start are written
# so, and the builds' own runs and benchmarks then start what they would start.
set(ORV_STREAMED_OUTPUT "")
if(ORV_USE_LLD AND ORV_LINKER_LLD)
  check_linker_flag(CXX "-fuse-ld=lld;-Wl,--no-mmap-output-file" ORV_LINKER_STREAMS_OUTPUT)
  if(ORV_LINKER_STREAMS_OUTPUT)
    set(ORV_STREAMED_OUTPUT -Wl,--no-mmap-output-file)
  endif()
endif()

# ORV_PACKED_RELOCATIONS: the link options that pack a program's relative relocations as a
# bitmap (glibc 2.36 reads them) with the linker in use; empty where it cannot.
set(ORV_PACKED_RELOCATIONS "")
if(ORV_USE_LLD AND ORV_LINKER_LLD)
  # ld.lld 14 packs them but does not mark the output as needing a C library that reads them,
  # which the loader then refuses; one reference to the C library's version of that name is
  # the mark. Used only where a program so linked runs.
  set(mark ${PROJECT_BINARY_DIR}/orv_packed_relocations.o)
  if(NOT EXISTS ${mark})
    file(WRITE ${PROJECT_BINARY_DIR}/orv_packed_relocations.s ".globl GLIBC_ABI_DT_RELR\n")
    execute_process(COMMAND ${CMAKE_C_COMPILER} -c ${PROJECT_BINARY_DIR}/orv_packed_relocations.s
                            -o ${mark} RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(failed)
      file(REMOVE ${mark})
    endif()
  endif()
  if(EXISTS ${mark})
    include(CheckCXXSourceRuns)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=lld -Wl,--pack-dyn-relocs=relr ${mark})
    check_cxx_source_runs("static const char* names[] = {\"a\", \"b\"};
      int main(int argc, char**) { return names[argc - 1][0] == 'a' ? 0 : 1; }"
      ORV_LLD_PACKS_RELOCATIONS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(ORV_LLD_PACKS_RELOCATIONS)
      set(ORV_PACKED_RELOCATIONS -Wl,--pack-dyn-relocs=relr ${mark})
    endif()
  endif()
else()
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" ORV_LINKER_PACKS_RELOCATIONS)
  if(ORV_LINKER_PACKS_RELOCATIONS)
    set(ORV_PACKED_RELOCATIONS -Wl,-z,pack-relative-relocs)
  endif()
endif()

# The sanitizers' data is mostly pointers, so their programs and shared libraries are a
# third relocations: pack the relative ones.
if(ORV_SANITIZE OR ORV_FUZZ)
  add_link_options(${ORV_PACKED_RELOCATIONS})
endif()

# The test and fuzz builds keep their line tables for the sanitizers' reports, compressed: a
# few percent of every object and program there, read only when a report is symbolised.
include(CheckCXXCompilerFlag)
if(ORV_SANITIZE OR ORV_FUZZ)
  check_cxx_compiler_flag(-gz=zlib ORV_COMPRESSED_DEBUG)
  if(ORV_COMPRESSED_DEBUG)
    add_compile_options(-gz=zlib)
    add_link_options(-gz=zlib)
  endif()
endif()

# Parsing the standard headers, and GoogleTest's in a test, is half of compiling a file here:
# the libraries share one precompiled header of the standard headers they use most, the test
# programs one that adds GoogleTest, each made once. A build through a compiler cache leaves
# them off by default: the cache answers for the objects already, from any build folder,
# which a precompiled header (a file of each folder) would defeat.
if(CMAKE_CXX_COMPILER_LAUNCHER OR CMAKE_C_COMPILER_LAUNCHER)
  set(orv_precompile_default OFF)
else()
  set(orv_precompile_default ON)
endif()
option(ORV_PRECOMPILED_HEADERS "Compile the libraries and the tests with shared precompiled headers"
       ${orv_precompile_default})
set(ORV_LIBRARY_HEADERS <algorithm> <cstdint> <cstdio> <cstring> <functional> <map> <memory>
    <string> <utility> <vector>)

# The precompiled header of a library: made once, by a library of its own, built with the
# libraries' flags and no definitions of its own (a precompiled header serves only
# compilations that define its macros the same way).
function(orv_use_library_headers target)
  if(NOT ORV_PRECOMPILED_HEADERS)
    return()
  endif()
  if(NOT TARGET orv_library_headers)
    set(stub ${PROJECT_BINARY_DIR}/orv_library_headers.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// Holds the libraries' precompiled header.\n")
    endif()
    add_library(orv_library_headers STATIC ${stub})
    target_precompile_headers(orv_library_headers PRIVATE ${ORV_LIBRARY_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM orv_library_headers)
endfunction()

# The test programs' precompiled header, made by a program of its own with the tests' flags
# and definitions.
function(orv_use_test_headers target)
  if(NOT ORV_PRECOMPILED_HEADERS)
    return()
  endif()
  if(NOT TARGET orv_test_headers)
    set(stub ${PROJECT_BINARY_DIR}/orv_test_headers.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// Holds the tests' precompiled header.\nint main() { return 0; }\n")
    endif()
    add_executable(orv_test_headers ${stub})
    target_link_libraries(orv_test_headers PRIVATE GTest::gmock GTest::gtest Threads::Threads)
    target_compile_definitions(orv_test_headers PRIVATE ORV_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
    target_precompile_headers(orv_test_headers PRIVATE <gtest/gtest.h> ${ORV_LIBRARY_HEADERS}
      <atomic> <chrono> <cstdlib> <filesystem> <fstream> <random> <set> <sstream> <thread>)
  endif()
  target_precompile_headers(${target} REUSE_FROM orv_test_headers)
endfunction()

# Where test fixtures and helper scripts live, for tests that need them.
set(ORV_SOURCE_ROOT ${PROJECT_SOURCE_DIR})
# The prefix of a test command that starts programs as another user: the test runs as if the
# repository lay in a home folder of mode 0700 (build-aux/check-private-home --wrap), so a
# test passes only when it gives that user a copy it can reach.
set(ORV_PRIVATE_HOME sh ${PROJECT_SOURCE_DIR}/build-aux/check-private-home --wrap
    ${PROJECT_SOURCE_DIR})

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
  orv_use_library_headers(${name})
  if(L_LIBS)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ORV_LIBRARIES ${name})
  set_property(GLOBAL APPEND PROPERTY ORV_STATIC_LIBRARIES ${name})
  if(ORV_SHARED_TEST_LIBS AND (ORV_BUILD_TESTS OR ORV_FUZZ))
    # The arguments of a deferred call are read when it runs: name the library now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL orv_make_shared_library ${name})")
  endif()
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
  set_target_properties(${name} PROPERTIES ORV_FAMILY_LIBRARY ${name}_library)
  set_property(GLOBAL APPEND PROPERTY ORV_LIBRARIES ${name})
  set_property(GLOBAL APPEND PROPERTY ORV_INSPECTOR_FAMILIES ${name})
endfunction()

# orv_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#              [LINK_OPTIONS <options...>] [DEFINITIONS <definitions...>] [TIMEOUT <seconds>]
#              [FIXTURES <the one CTest fixture the tests require>] [COST <seconds>]
#              [RUN_SERIAL])
#
# One GoogleTest executable; its tests are listed right after it is linked, in parallel with
# the rest of the build rather than one program after another when CTest starts, and a test
# binary that fails to list itself fails the build. The tests of a suite run in one process,
# a CTest test <name>.<Suite> (a large suite in several, <name>.<Suite>.<k>; see
# build-aux/list-test-entries): starting a sanitized process takes longer than most tests.
# Every test has a time-out (120 s unless given), so a hung wait ends as a failure; a CTest
# test of several tests has the time-out for one and a share of it for each of the others. Tests that start threads carry the label "threads",
# which `make tsan` runs. COST, the seconds each of its tests takes about, starts them among
# the first of a run without cost data and bounds how many share a process.
function(orv_add_test name)
  if(NOT ORV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "RUN_SERIAL" "TIMEOUT;COST"
                        "SOURCES;LIBS;LABELS;LINK_OPTIONS;DEFINITIONS;FIXTURES" ${ARGN})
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
  orv_use_test_headers(${name})
  if(T_LINK_OPTIONS)
    target_link_options(${name} PRIVATE ${T_LINK_OPTIONS})
    set_target_properties(${name} PROPERTIES ORV_OWN_LINK_OPTIONS "${T_LINK_OPTIONS}")
  endif()
  set_property(GLOBAL APPEND PROPERTY ORV_TESTS ${name})
  set(script ${PROJECT_SOURCE_DIR}/build-aux/list-test-entries)
  set(entries ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  set(list_args --program $<TARGET_FILE:${name}> --name ${name} --output ${entries}
      --working-directory ${CMAKE_CURRENT_BINARY_DIR} --timeout ${T_TIMEOUT}
      --environment "ORV_SOURCE_ROOT=${PROJECT_SOURCE_DIR}")
  if(T_LABELS)
    string(JOIN "," labels ${T_LABELS})
    list(APPEND list_args --labels ${labels})
  endif()
  if(T_COST)
    list(APPEND list_args --cost ${T_COST})
  endif()
  if(T_RUN_SERIAL)  # tests that must not share the machine with others
    list(APPEND list_args --run-serial)
  endif()
  if(T_FIXTURES)
    # The last of a chain whose set-ups require the ones before (as masthead_fixtures
    # requires example_deployment).
    list(LENGTH T_FIXTURES fixtureCount)
    if(fixtureCount GREATER 1)
      message(FATAL_ERROR "orv_add_test(${name}): name one fixture, not ${T_FIXTURES}")
    endif()
    list(APPEND list_args --fixture ${T_FIXTURES})
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    BYPRODUCTS ${entries}
    COMMAND ${Python3_EXECUTABLE} ${script} ${list_args}
    VERBATIM)
  # A changed listing script lists every program again.
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${script})
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include}
    "if(EXISTS \"${entries}\")\n"
    "  include(\"${entries}\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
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

# The name a shared build links in place of <item>: orv libraries and families map to the shared
# builds; anything else (system libraries, flags, helper libraries) stays.
macro(orv_shared_name item out)
  set(${out} "${item}")
  if("${item}" MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
    set(_inner "${CMAKE_MATCH_1}")
    orv_shared_name("${_inner}" _mapped_inner)
    set(${out} "$<LINK_ONLY:${_mapped_inner}>")
  elseif("${item}" STREQUAL "GTest::gtest" OR "${item}" STREQUAL "GTest::gmock")
    set(${out} orv_gtest_shared)
  elseif("${item}" STREQUAL "GTest::gtest_main")
    # The archive alone: its imported target would bring the static GoogleTest back.
    set(${out} "$<TARGET_FILE:GTest::gtest_main>")
  elseif(TARGET "${item}")
    get_target_property(_family "${item}" ORV_FAMILY_LIBRARY)
    if(_family)
      set(${out} ${_family}_shared)
    elseif("${item}" IN_LIST ORV_STATIC_LIBRARY_LIST)
      set(${out} ${item}_shared)
    endif()
  endif()
endmacro()

# The shared build of one library, made at the end of its folder, where its own links and
# the folder's imported targets are known; the system's libraries among its links follow
# in orv_link_tests_shared.
function(orv_make_shared_library lib)
  get_property(ORV_STATIC_LIBRARY_LIST GLOBAL PROPERTY ORV_STATIC_LIBRARIES)
  set(stub ${PROJECT_BINARY_DIR}/orv_shared_stub.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// The code of a shared test library is its whole archive.\n")
  endif()
  add_library(${lib}_shared SHARED ${stub})
  # Built only for the tests that link it.
  set_target_properties(${lib}_shared PROPERTIES OUTPUT_NAME ${lib} LINKER_LANGUAGE CXX
                        EXCLUDE_FROM_ALL TRUE LIBRARY_OUTPUT_DIRECTORY ${ORV_SHARED_LIBRARY_FOLDER})
  add_dependencies(${lib}_shared ${lib})
  target_link_libraries(${lib}_shared PRIVATE
    "-Wl,--whole-archive" "$<TARGET_FILE:${lib}>" "-Wl,--no-whole-archive")
  target_include_directories(${lib}_shared INTERFACE
    "$<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>")
  target_compile_definitions(${lib}_shared INTERFACE
    "$<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_DEFINITIONS>")
  # System libraries now, while the folder's imported targets are in sight; the system's
  # own libraries once every folder is read (orv_link_tests_shared), since a library may
  # link one whose folder comes later.
  get_target_property(links ${lib} LINK_LIBRARIES)
  set(own "")
  foreach(l IN LISTS links)
    if(TARGET "${l}")
      get_target_property(t "${l}" TYPE)
      get_target_property(imported "${l}" IMPORTED)
      if(t STREQUAL "OBJECT_LIBRARY")
        continue()
      elseif(imported)
        target_link_libraries(${lib}_shared PUBLIC "${l}")
        continue()
      endif()
    endif()
    if(TARGET "${l}" OR l MATCHES "^orv_")
      list(APPEND own "${l}")
    else()
      target_link_libraries(${lib}_shared PUBLIC "${l}")
    endif()
  endforeach()
  set_target_properties(${lib}_shared PROPERTIES ORV_OWN_LINKS "${own}")
  # The object sets a library is built from, for the mixing check below.
  get_target_property(sources ${lib} SOURCES)
  set(sets "")
  foreach(s IN LISTS sources)
    if(s MATCHES "^\\$<TARGET_OBJECTS:(.+)>$")
      list(APPEND sets ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set_target_properties(${lib} PROPERTIES ORV_OBJECT_SETS "${sets}")
endfunction()

# With ORV_SHARED_TEST_LIBS: links the shared builds (<lib>_shared, the whole archive, so an
# inspector family keeps every registration) to each other, and the test programs against
# them. Called once, after every folder is read.
#
# A test stays static when shared libraries would change what it tests:
#  - its LINK_OPTIONS (-Wl,--wrap= reaches only the references inside the program's own link);
#  - objects of its own standing in for a library's (a query tool's choice named as an object
#    of the program wins over an archive member, never over a shared library's symbol);
#  - two libraries of one object set in its closure (the agent's and the query tools' builds
#    of the settings: an archive gives one of them, two shared libraries would mix them);
#  - it is a program the tests start as another user (property ORV_RUN_AS_ANOTHER_USER): a
#    test copies it where that user may read it, and the build folder's libraries may sit
#    below a folder only its owner may enter (a home folder of mode 0700).
function(orv_link_tests_shared)
  if(NOT ORV_SHARED_TEST_LIBS OR NOT (ORV_BUILD_TESTS OR ORV_FUZZ))
    return()
  endif()
  get_property(libraries GLOBAL PROPERTY ORV_STATIC_LIBRARIES)
  set(ORV_STATIC_LIBRARY_LIST ${libraries})
  # GoogleTest and its mocks, which Debian ships as archives only, once in a shared library
  # for every test linked shared instead of a copy in each of some 700 programs; main stays
  # in each program.
  if(TARGET GTest::gtest AND TARGET GTest::gmock AND NOT TARGET orv_gtest_shared)
    set(stub ${PROJECT_BINARY_DIR}/orv_shared_stub.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// The code of a shared test library is its whole archive.\n")
    endif()
    add_library(orv_gtest_shared SHARED ${stub})
    set_target_properties(orv_gtest_shared PROPERTIES OUTPUT_NAME orv_gtest LINKER_LANGUAGE CXX
                          EXCLUDE_FROM_ALL TRUE
                          LIBRARY_OUTPUT_DIRECTORY ${ORV_SHARED_LIBRARY_FOLDER})
    target_link_libraries(orv_gtest_shared PRIVATE "-Wl,--whole-archive"
      "$<TARGET_FILE:GTest::gmock>" "$<TARGET_FILE:GTest::gtest>" "-Wl,--no-whole-archive"
      PUBLIC Threads::Threads)
    # What a test compiles with stays as GoogleTest's own targets say.
    target_compile_options(orv_gtest_shared INTERFACE
      "$<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_OPTIONS>")
    target_include_directories(orv_gtest_shared INTERFACE
      "$<TARGET_PROPERTY:GTest::gtest,INTERFACE_INCLUDE_DIRECTORIES>")
  endif()
  # Every test, and every other program of the test build (benchmarks, helper programs the
  # tests start) except the system's own programs, which are linked as they ship.
  get_property(tests GLOBAL PROPERTY ORV_TESTS)
  get_property(programs GLOBAL PROPERTY ORV_LIBRARIES)
  get_property(fuzzers GLOBAL PROPERTY ORV_FUZZERS)
  list(APPEND tests ${fuzzers})
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(more DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${more})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "EXECUTABLE" AND NOT t IN_LIST tests AND NOT t IN_LIST programs
         AND NOT t IN_LIST fuzzers)
        list(APPEND tests ${t})
      endif()
    endforeach()
  endwhile()
  # The test programs and the shared builds of the libraries lose their symbol tables, a
  # quarter of their size: the sanitizers' reports take the function names, files and lines
  # of the system's code from the line tables, which stay. The system's programs keep theirs
  # (their tests read their symbols), and so do the shared GoogleTest and the fuzz targets,
  # whose GoogleTest and libFuzzer frames have no line tables.
  if((ORV_BUILD_TESTS OR ORV_FUZZ) AND CMAKE_OBJCOPY)
    list(TRANSFORM libraries APPEND _shared OUTPUT_VARIABLE stripped)
    foreach(t IN LISTS tests)
      if(NOT t IN_LIST fuzzers)
        list(APPEND stripped ${t})
      endif()
    endforeach()
    set_property(TARGET ${stripped} PROPERTY RULE_LAUNCH_LINK
      "sh ${PROJECT_SOURCE_DIR}/build-aux/strip-after-link ${CMAKE_OBJCOPY}")
  endif()
  foreach(lib IN LISTS libraries)
    get_target_property(own ${lib}_shared ORV_OWN_LINKS)
    foreach(l IN LISTS own)
      orv_shared_name("${l}" mapped)
      target_link_libraries(${lib}_shared PUBLIC "${mapped}")
    endforeach()
  endforeach()

  foreach(test IN LISTS tests)
    get_target_property(options ${test} ORV_OWN_LINK_OPTIONS)
    get_target_property(all_options ${test} LINK_OPTIONS)
    get_target_property(sources ${test} SOURCES)
    get_target_property(links ${test} LINK_LIBRARIES)
    if(NOT links)
      set(links "")
    endif()
    if(options OR all_options MATCHES "--wrap" OR sources MATCHES "TARGET_OBJECTS")
      message(STATUS "Linked static (a link of its own): ${test}")
      continue()
    endif()
    get_target_property(another_user ${test} ORV_RUN_AS_ANOTHER_USER)
    if(another_user)
      message(STATUS "Linked static (run as another user): ${test}")
      continue()
    endif()
    # The libraries the test reaches.
    set(pending ${links})
    set(seen "")
    set(sets "")
    set(mixed FALSE)
    while(pending)
      list(POP_FRONT pending item)
      if("${item}" MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
        set(item "${CMAKE_MATCH_1}")
      endif()
      if(NOT TARGET "${item}" OR "${item}" IN_LIST seen)
        continue()
      endif()
      list(APPEND seen "${item}")
      get_target_property(_family "${item}" ORV_FAMILY_LIBRARY)
      if(_family)
        list(APPEND pending ${_family})
      endif()
      get_target_property(t "${item}" TYPE)
      if(NOT t STREQUAL "INTERFACE_LIBRARY")
        get_target_property(more "${item}" LINK_LIBRARIES)
        if(more)
          list(APPEND pending ${more})
        endif()
      endif()
      get_target_property(more "${item}" INTERFACE_LINK_LIBRARIES)
      if(more)
        list(APPEND pending ${more})
      endif()
      if("${item}" IN_LIST libraries)
        get_target_property(own "${item}" ORV_OBJECT_SETS)
        foreach(o IN LISTS own)
          if(o IN_LIST sets)
            set(mixed TRUE)
          endif()
          list(APPEND sets ${o})
        endforeach()
      endif()
    endwhile()
    if(mixed)
      message(STATUS "Linked static (two builds of one library): ${test}")
      continue()
    endif()
    # Helper libraries (test support) link the libraries for the test: static ones for a
    # static test, shared ones for a shared test.
    foreach(item IN LISTS seen)
      if("${item}" IN_LIST libraries OR "${item}" MATCHES "^GTest::|::")
        continue()
      endif()
      get_target_property(_family "${item}" ORV_FAMILY_LIBRARY)
      get_target_property(imported "${item}" IMPORTED)
      if(_family OR imported)
        continue()
      endif()
      get_target_property(done "${item}" ORV_SHARED_CHOICE)
      if(done)
        continue()
      endif()
      get_target_property(more "${item}" INTERFACE_LINK_LIBRARIES)
      set(chosen "")
      foreach(l IN LISTS more)
        orv_shared_name("${l}" mapped)
        if(mapped STREQUAL l)
          list(APPEND chosen "${l}")
        else()
          list(APPEND chosen "$<IF:$<BOOL:$<TARGET_PROPERTY:ORV_LINKS_SHARED>>,${mapped},${l}>")
        endif()
      endforeach()
      set_target_properties("${item}" PROPERTIES INTERFACE_LINK_LIBRARIES "${chosen}"
                            ORV_SHARED_CHOICE TRUE)
    endforeach()
    set(chosen "")
    foreach(l IN LISTS links)
      orv_shared_name("${l}" mapped)
      list(APPEND chosen "${mapped}")
    endforeach()
    # The process facts read a table that each build of the settings store defines
    # (VersionStringResource::versionMap): a test below the settings gets the agent's.
    if("orv_base_services" IN_LIST seen AND NOT sets MATCHES "orv_settings_objects")
      list(APPEND chosen orv_settings_shared)
    endif()
    # Every shared library is loaded, so an inspector family registers whether or not the
    # test refers to it.
    set_target_properties(${test} PROPERTIES LINK_LIBRARIES "${chosen}" ORV_LINKS_SHARED TRUE)
    target_link_options(${test} PRIVATE -Wl,--no-as-needed)
    set_property(GLOBAL APPEND PROPERTY ORV_SHARED_TESTS ${test})
  endforeach()
  get_property(shared GLOBAL PROPERTY ORV_SHARED_TESTS)
  list(LENGTH tests all)
  list(LENGTH shared count)
  message(STATUS "Test programs linked against shared libraries: ${count} of ${all}")
endfunction()

# orv_add_world_test_classes(<name> <script> ARGS <arguments...> [TIMEOUT <seconds>]
#                            [LABELS <labels...>] [COST <seconds>] [PRIVATE_HOME])
#
# A Python world test whose classes each start agents of their own becomes one CTest test a
# class (a class that holds a "def test_" method), named <name>.<Class> and run as
# `python3 <script> <arguments...> <Class>`, so that the classes run side by side and each
# has its own time-out. COST, the seconds a class takes about, lets a run without cost data
# start them before the short tests. PRIVATE_HOME, for a script that starts programs as
# another user, runs each class below a folder of mode 0700 (ORV_PRIVATE_HOME).
function(orv_add_world_test_classes name script)
  cmake_parse_arguments(W "PRIVATE_HOME" "TIMEOUT;COST" "ARGS;LABELS" ${ARGN})
  set(prefix "")
  if(W_PRIVATE_HOME)
    set(prefix ${ORV_PRIVATE_HOME})
  endif()
  if(NOT W_TIMEOUT)
    set(W_TIMEOUT 600)
  endif()
  orv_world_test_classes(classes ${script})
  foreach(class IN LISTS classes)
    add_test(NAME ${name}.${class} COMMAND ${prefix} python3 ${script} ${W_ARGS} ${class})
    set_tests_properties(${name}.${class} PROPERTIES TIMEOUT ${W_TIMEOUT})
    if(W_LABELS)
      set_tests_properties(${name}.${class} PROPERTIES LABELS "${W_LABELS}")
    endif()
    if(W_COST)
      set_tests_properties(${name}.${class} PROPERTIES COST ${W_COST})
    endif()
  endforeach()
endfunction()

# orv_world_test_classes(<variable> <script>)
#
# The classes of a Python world test that hold a "def test_" method, in the script's order,
# in <variable>. A class added to the script is in the list at the next build.
function(orv_world_test_classes variable script)
  file(STRINGS ${script} lines REGEX "^class [A-Za-z0-9_]+\\(|^    def test_")
  set(current "")
  set(classes "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^class ([A-Za-z0-9_]+)\\(")
      set(current ${CMAKE_MATCH_1})
    elseif(current AND NOT current IN_LIST classes)
      list(APPEND classes ${current})
    endif()
  endforeach()
  if(NOT classes)
    message(FATAL_ERROR "no test classes in ${script}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  set(${variable} ${classes} PARENT_SCOPE)
endfunction()
