// Linked into the fuzz targets that read or write random document trees.
// Readers and writers go through a tree by recursion, so the whole stack of
// each of their allocations names the node's ancestors, and
// AddressSanitizer keeps every distinct one for good: hundreds of megabytes
// over minutes. Eight frames say where and from what;
// ASAN_OPTIONS=malloc_context_size=30 gives whole stacks back when
// reproducing a report.
extern "C" const char* __asan_default_options() { return "malloc_context_size=8"; }
