// Linked into the fuzz targets that write random document trees. The
// writers render a tree by recursion, so the whole stack of each of their
// allocations names the node's ancestors, and AddressSanitizer keeps every
// distinct one for good: some hundred megabytes over minutes. Eight frames
// say where and from what; ASAN_OPTIONS=malloc_context_size=30 gives whole
// stacks back when reproducing a report.
extern "C" const char* __asan_default_options() { return "malloc_context_size=8"; }
