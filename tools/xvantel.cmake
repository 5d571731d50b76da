# The window tool `xvantel`: its window (X Toolkit and Athena widgets) and its entry.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORV_ATHENA REQUIRED IMPORTED_TARGET xaw7 xmu xt x11)

# The window's code, apart from main so that its tests can link it.
orv_add_library(orv_xvantel_window
  SOURCES xvantel_window.cpp
  LIBS orv_query_tools orv_content_evaluation orv_trust_masthead orv_sites_transcoding PkgConfig::ORV_ATHENA)

get_property(xvantel_families GLOBAL PROPERTY ORV_INSPECTOR_FAMILIES)
add_executable(xvantel xvantel_main.cpp)
target_link_libraries(xvantel PRIVATE orv_xvantel_window ${xvantel_families})

# The window driven under a display of its own (Xvfb, xdotool, xsel, xwd and netpbm);
# screenshots stay in the build folder.
orv_add_test(xvantel_test
  SOURCES xvantel_test.cpp
  LIBS orv_xvantel_window
  DEFINITIONS ORV_XVANTEL_PATH="$<TARGET_FILE:xvantel>"
              ORV_XVANTEL_ARTIFACTS="${CMAKE_CURRENT_BINARY_DIR}/xvantel_screenshots"
  RUN_SERIAL)
if(TARGET xvantel_test)
  add_dependencies(xvantel_test xvantel)
endif()
