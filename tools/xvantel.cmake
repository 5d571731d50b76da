# The window tool `xvantel`: its window (X Toolkit and Athena widgets) and its entry.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORV_ATHENA REQUIRED IMPORTED_TARGET xaw7 xmu xt x11)

# The window's code, apart from main so that its tests can link it.
orv_add_library(orv_xvantel_window
  SOURCES xvantel_window.cpp
  LIBS orv_query_tools PkgConfig::ORV_ATHENA)

orv_add_query_tool_program(xvantel SOURCES xvantel_main.cpp LIBS orv_xvantel_window)

# The window driven under a display of its own (Xvfb, xdotool, xsel, xwd and netpbm);
# screenshots stay in the build folder.
orv_add_test(xvantel_test
  SOURCES xvantel_test.cpp
  LIBS orv_xvantel_window
  DEFINITIONS ORV_XVANTEL_PATH="$<TARGET_FILE:xvantel>"
              ORV_XVANTEL_ARTIFACTS="${CMAKE_CURRENT_BINARY_DIR}/xvantel_screenshots"
  # A loaded machine makes every step slow; each wait in the test has its own bound.
  TIMEOUT 600
  RUN_SERIAL)
if(TARGET xvantel_test)
  add_dependencies(xvantel_test xvantel)
endif()

# Like the console tool, the window holds nothing of the agent's control layer.
if(ORV_BUILD_TESTS)
  add_test(NAME xvantel_holds_no_agent_control
    COMMAND sh -c "nm -C \"$1\" > \"$2\" && ! grep -E \"[[:space:]](OptionsManager|ControlManager|EMsg|LogMessage|LogDate|ClientLogActionServices|ClientLogContentItems|RetryTimer)::\" \"$2\""
            check $<TARGET_FILE:xvantel> ${CMAKE_CURRENT_BINARY_DIR}/xvantel_symbols.txt)
endif()
