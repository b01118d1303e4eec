// Handing the memory conversions freed back to the system. The allocator
// keeps what a conversion frees for reuse; after a big conversion that would
// leave a long-lived process holding its peak for good, so the last
// conversion to end hands it back.
#pragma once

#include <cstddef>

namespace quillery::src {

// Marks one running conversion. Conversions that handled many bytes leave
// their freed memory owed to the system; the last running conversion to end
// pays it back.
class Working {
public:
    Working();
    ~Working();
    Working(const Working&) = delete;
    Working& operator=(const Working&) = delete;
    void handled(size_t bytes) { bytes_ += bytes; }
    // Leaves the freed memory owed whatever was handled: a conversion that
    // ran out of memory held much of it, whatever its input.
    void ran_out_of_memory() { out_of_memory_ = true; }
    // Ends the conversion; true when freed memory should go back now (no
    // other conversion runs). The caller then calls return_freed_memory,
    // without the interpreter lock, since trimming can take milliseconds.
    bool finish();

private:
    size_t bytes_ = 0;
    bool out_of_memory_ = false;
    bool finished_ = false;
};

void return_freed_memory();
// Hands freed memory back in the middle of a conversion, only when no other
// conversion runs: trimming walks and locks every allocator arena, and the
// others would fault the returned pages straight back in.
void return_freed_memory_while_alone();
// Whether this is the only conversion running.
bool running_alone();

}  // namespace quillery::src
