#pragma once

// The standard descriptors of a program that was started with some of them closed.
//
//   HoldStandardDescriptors   called first of all, before any static object of a program is
//                             built (from its .preinit_array): each of 0, 1 and 2 that is
//                             closed is taken by a descriptor that reads and writes nothing
//
// A closed standard descriptor is the lowest free number, so the first pipe or file the
// program makes would take it: a program reading its requests from 0 would then read them
// from its own pipe, one writing answers on 1 would write into a file it opened. Held, the
// number stays out of reach, and every use of it fails as on a closed descriptor (a read or
// write with EBADF, poll with POLLNVAL): a mode that needs the descriptor fails at once
// with the same message as before. Opened again by name ("/dev/stdout", "/proc/self/fd/1"),
// it fails too, with ENXIO: the holder is a path-only descriptor (O_PATH) of a socket, which
// no open reaches. Without /proc the holder is a path-only descriptor of /dev/null, or of
// "/" where there is no /dev/null, which such a name would open afresh. The holder is
// inherited by the programs started from this one, which see it as closed too. It changes
// nothing when the three are open and cannot fail: a number that cannot be held stays
// closed.
//
// Threads: before any thread exists.
//
// Example (the program's main file):
//   __attribute__((section(".preinit_array"), used))
//   void (*g_holdStandardDescriptors)(int, char**, char**) = &HoldStandardDescriptors;

namespace orv::files {

// The signature of a .preinit_array entry; the arguments are not used.
void HoldStandardDescriptors(int argc = 0, char** argv = nullptr, char** environ = nullptr);

}  // namespace orv::files
