# Tests of this group: the download gate's fields kept in the action's notation.
orv_add_test(actions_engine_gate_notation_test SOURCES gate_notation_test.cpp
  LIBS orv_actions_engine)
