# The program's logic, apart from main so that tests link it: translations and fixed texts,
# summaries and deadline texts, the command queue, the font set, the X toolkit aids.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORV_UI_ATHENA REQUIRED IMPORTED_TARGET xaw7 xmu xt x11)

orv_add_library(orv_ui_program
  SOURCES
    translations.cpp
    localized_strings.cpp
    action_summary.cpp
    ui_commands.cpp
    action_request_store.cpp
    unix_pipe.cpp
    ui_program.cpp
    snooze_choices.cpp
    action_request_dialog.cpp
    other_dialogs.cpp
    font_set.cpp
    x_utilities.cpp
  LIBS orv_ui_messages PkgConfig::ORV_UI_ATHENA)

orv_add_test(ui_program_texts_test
  SOURCES translations_test.cpp localized_strings_test.cpp action_summary_test.cpp
  LIBS orv_ui_program)
orv_add_test(ui_program_parts_test
  SOURCES ui_commands_test.cpp font_set_test.cpp x_utilities_test.cpp snooze_choices_test.cpp
  LIBS orv_ui_program)
orv_add_test(ui_program_pipe_test SOURCES unix_pipe_test.cpp LIBS orv_ui_program LABELS threads)

add_executable(XORVClientUI xorvclientui_main.cpp)
target_link_libraries(XORVClientUI PRIVATE orv_ui_program)
# Its includes are checked like a library's.
set_property(GLOBAL APPEND PROPERTY ORV_LIBRARIES XORVClientUI)

# The program as the agent meets it: real pipes, a display of the test's own (Xvfb), so
# beside any other test, xdotool clicks; screenshots stay in the build folder.
orv_add_test(ui_program_window_test
  SOURCES ui_program_test.cpp
  LIBS orv_ui_program
  DEFINITIONS ORV_XORVCLIENTUI_PATH="$<TARGET_FILE:XORVClientUI>"
              ORV_XORVCLIENTUI_ARTIFACTS="${CMAKE_CURRENT_BINARY_DIR}/xorvclientui_screenshots"
  TIMEOUT 600 COST 15)
if(TARGET ui_program_window_test)
  add_dependencies(ui_program_window_test XORVClientUI)
endif()
orv_add_test(ui_program_loop_test SOURCES ui_program_loop_test.cpp LIBS orv_ui_program)
