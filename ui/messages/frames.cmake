# The length-prefixed frames of the UI pipes: read and write of one frame on a descriptor.
list(APPEND ORV_UI_MESSAGES_SOURCES ui_frame.cpp)

orv_add_test(ui_messages_frame_test SOURCES ui_frame_test.cpp LIBS orv_ui_messages
  LABELS threads)
