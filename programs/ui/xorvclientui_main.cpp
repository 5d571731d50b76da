// XORVClientUI: the user's dialogs for the agent, over the pipes on descriptors 0 and 1.
#include "programs/ui/ui_program.h"

using namespace orv::xorvclientui;

int main(int argc, char** argv) {
  return RunProgram(argc, argv);
}
