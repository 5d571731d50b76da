# The window tool `xvantel`: its window (X Toolkit and Athena widgets) and its entry.
find_package(X11 REQUIRED COMPONENTS Xt Xmu Xaw)

# The window's code, apart from main so that its tests can link it.
orv_add_library(orv_xvantel_window
  SOURCES xvantel_window.cpp
  LIBS orv_query_tools orv_content_evaluation X11::Xaw X11::Xmu X11::Xt X11::X11)

get_property(xvantel_families GLOBAL PROPERTY ORV_INSPECTOR_FAMILIES)
add_executable(xvantel xvantel_main.cpp)
target_link_libraries(xvantel PRIVATE orv_xvantel_window ${xvantel_families})
