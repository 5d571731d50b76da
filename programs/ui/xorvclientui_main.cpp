// XORVClientUI: the user's dialogs for the agent, over the pipes on descriptors 0 and 1.
#include "programs/ui/ui_program.h"
#include "foundation/files/standard_descriptors.h"

using namespace orv::xorvclientui;

// Before any static object is built: a closed standard descriptor is held, so that no
// descriptor the program makes takes its number.
__attribute__((section(".preinit_array"), used)) void (*g_holdStandardDescriptors)(
    int, char**, char**) = &orv::files::HoldStandardDescriptors;

int main(int argc, char** argv) {
  return RunProgram(argc, argv);
}
