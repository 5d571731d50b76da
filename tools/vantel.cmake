# The console tool `vantel`: its entry, the interactive and input-file modes, and the way
# the query tools' programs are linked.
list(APPEND ORV_QUERY_TOOLS_SOURCES
  linux_vantel.cpp
  interactive_evaluation.cpp
  coprocess_stub.cpp)
list(APPEND ORV_QUERY_TOOLS_LIBS orv_content_evaluation orv_trust_masthead orv_sites_transcoding)

# orv_add_query_tool_program(<name> SOURCES <files...> [LIBS <targets...>])
#
# A query tool: linked with orv_query_tools, every inspector family, and the query tools'
# variants as objects of the program itself (settings/CMakeLists.txt), so that the program
# reads the agent's settings and never changes them whatever its libraries bring.
function(orv_add_query_tool_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  get_property(families GLOBAL PROPERTY ORV_INSPECTOR_FAMILIES)
  add_executable(${name} ${P_SOURCES} $<TARGET_OBJECTS:orv_settings_query_variant>)
  target_link_libraries(${name} PRIVATE orv_query_tools ${families}
                        ${P_LIBS})
endfunction()

orv_add_query_tool_program(vantel SOURCES vantel_main.cpp)
