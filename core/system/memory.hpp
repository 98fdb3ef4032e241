#pragma once
// The process's own use of memory.

namespace lumiscribe::system {

// Hands the heap's free pages back to the system. The allocator keeps what a capture freed (a
// screenshot and its copies are several megabytes each) for reuse; a program that sits in the
// tray for hours should not hold it between captures. Costs the next allocations their page
// faults, so call it when the program is at rest.
void return_free_heap();

}  // namespace lumiscribe::system
