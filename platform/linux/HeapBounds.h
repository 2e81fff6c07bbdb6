#pragma once
// The heap at rest. glibc keeps what a burst of work freed (a parsed answer, the
// pictures of a screen left behind) as resident pages of its arenas, one arena
// per thread that ever allocated: the idle program held twice what it used.
// Bounded here: two arenas, large blocks mapped on their own (freeing one unmaps
// it), and the free pages given back when the event loop goes to wait, at most
// once per interval, so a loop at rest pays nothing more.
namespace qx {

// Once per process; needs the application object (its loop does the giving back).
void boundHeap(int giveBackEveryMs = 10'000);

}  // namespace qx
