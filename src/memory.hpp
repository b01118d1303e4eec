// Handing the memory conversions freed back to the system. The allocator
// keeps what a conversion frees for the next one; returning it after every
// call would make back-to-back conversions fault every page in again, so
// it goes back once conversions pause.
#pragma once

#include <cstddef>

namespace quillery::src {

// Marks one running conversion. When it handled many bytes (`handled`),
// freed memory is returned once no conversion has run for a short while.
class Working {
public:
    Working();
    ~Working();
    Working(const Working&) = delete;
    Working& operator=(const Working&) = delete;
    void handled(size_t bytes) { bytes_ += bytes; }

private:
    size_t bytes_ = 0;
};

}  // namespace quillery::src
