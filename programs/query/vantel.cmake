# The console tool `vantel`: its entry, the interactive and input-file modes, and the way
# the query tools' programs are linked.
list(APPEND ORV_QUERY_TOOLS_SOURCES
  linux_vantel.cpp
  interactive_evaluation.cpp
)
list(APPEND ORV_QUERY_TOOLS_LIBS orv_content_evaluation orv_trust_masthead orv_sites_transcoding
  orv_inspectors_system_query)

# orv_add_query_tool_program(<name> SOURCES <files...> [LIBS <targets...>])
#
# A query tool: linked with orv_query_tools, every inspector family, and the query tools'
# variants as objects of the program itself (foundation/settings and process table), so that the
# program reads the agent's settings and never changes them, and keeps no usage statistics,
# whichever builds of those libraries the program's other libraries bring.
function(orv_add_query_tool_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  get_property(families GLOBAL PROPERTY ORV_INSPECTOR_FAMILIES)
  add_executable(${name} ${P_SOURCES} $<TARGET_OBJECTS:orv_settings_query_variant>
                 $<TARGET_OBJECTS:orv_inspectors_system_query_variant>)
  target_link_libraries(${name} PRIVATE orv_query_tools ${families}
                        ${P_LIBS})
  # Started once per question, and by the agent for its co-process, the program carries ICU's
  # code, SQLite and the C++ run-time in itself: fewer shared objects to map and fewer
  # symbols to bind at each start. No text relocations; the relative ones packed as a
  # bitmap (a few kilobytes read at start instead of some hundreds). The sanitizers'
  # run-time must see the C++ run-time's own allocations, so sanitized builds keep it shared.
  set_target_properties(${name} PROPERTIES ORV_LINK_STATIC_DEPENDENCIES ON)
  target_link_options(${name} PRIVATE -Wl,-z,text ${ORV_PACKED_RELOCATIONS} ${ORV_STREAMED_OUTPUT})
  if(NOT ORV_SANITIZE AND NOT ORV_FUZZ)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  # Its includes are checked like a library's.
  set_property(GLOBAL APPEND PROPERTY ORV_LIBRARIES ${name})
endfunction()

orv_add_query_tool_program(vantel SOURCES vantel_main.cpp)

# The real program, as a person drives it (pipes, a pseudo-terminal through python3), and
# the reads of a file made to fail in it by the preloaded fault library.
orv_add_test(tools_vantel_test
  SOURCES vantel_test.cpp
  LIBS orv_test_support
  DEFINITIONS VANTEL_PATH="$<TARGET_FILE:vantel>"
              VANTEL_PTY_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/vantel_pty_test.py"
              VANTEL_READ_FAULTS="$<TARGET_FILE:orv_file_faults_preload>")
if(TARGET tools_vantel_test)
  add_dependencies(tools_vantel_test vantel orv_file_faults_preload)
endif()
# The running program's threads and watches, read from /proc while it waits for a question.
orv_add_test(tools_vantel_single_thread_test
  SOURCES vantel_single_thread_test.cpp
  LIBS orv_test_support
  DEFINITIONS VANTEL_PATH="$<TARGET_FILE:vantel>")
if(TARGET tools_vantel_single_thread_test)
  add_dependencies(tools_vantel_single_thread_test vantel)
endif()

# The program holds nothing of the agent's control layer (options manager, control manager,
# logs): none of their symbols is in it, in whichever namespace.
if(ORV_BUILD_TESTS)
  add_test(NAME tools_vantel_holds_no_agent_control
    COMMAND sh -c "nm -C \"$1\" > \"$2\" && ! grep -E \"[[:space:]:](OptionsManager|ControlManager|EMsg|LogMessage|LogDate|ClientLogActionServices|ClientLogContentItems|RetryTimer)::\" \"$2\" && rm -f \"$2\""
            check $<TARGET_FILE:vantel> ${CMAKE_CURRENT_BINARY_DIR}/vantel_symbols.txt)
endif()
