#include "src/pytext.hpp"

#include "ast/pool.hpp"
#include "src/utf8_codec.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace quillery::src::py {
namespace {

// Text is gathered in chunks of this size (a longer piece gets a chunk of
// its own). Below the allocator's smallest threshold for mapping fresh
// pages, so the chunks reuse the memory a document frees while it is
// written: in a VM, first touches of fresh pages cost more than the writing.
constexpr size_t kChunkBytes = size_t{64} << 10;

// Trimming while a str is filled stops once this little text is left: what
// its chunks share with others is too little to be worth a trim.
constexpr size_t kTrimStepBytes = size_t{1} << 20;

// A chunk at least this big is filled into the str a slice at a time, its
// pages given back as their text is in the str.
constexpr size_t kSlicedChunkBytes = size_t{4} << 20;
// Whole huge pages of text go back at a time only while the str has at
// least this much more to come than the text has left: what a slice holds
// back then stays below the peak, which comes later.
constexpr size_t kWholePageMarginBytes = size_t{4} << 20;

// Gives the whole pages inside [data, data + size), memory still owned by
// the caller, back to the system; they read as zeros if touched again.
void release_pages(char* data, size_t size) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

const char* align_down_to_page(const char* p) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) & ~(page - 1));
}

const char* align_down_to_huge_page(const char* p) {
    return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) & ~(ast::kHugePageBytes - 1));
}

}  // namespace

StrChars str_chars(PyObject* str) {
    StrChars c;
    c.kind = PyUnicode_KIND(str);
    c.data = PyUnicode_DATA(str);
    c.length = static_cast<size_t>(PyUnicode_GET_LENGTH(str));
    c.ascii = PyUnicode_IS_ASCII(str);
    return c;
}

bool encode_utf8(const StrChars& chars, std::unique_ptr<char[]>& out, std::string_view& view, Lines lines) {
    const size_t n = chars.length;
    if (chars.ascii) {
        view = std::string_view(static_cast<const char*>(chars.data), n);
        return true;
    }
    const bool tabs = lines == Lines::TabsExpanded;
    // Pages never written are never touched.
    const size_t room = utf8::encoded_room(n, static_cast<size_t>(chars.kind), tabs);
    out.reset(new char[room]);
    ast::prefer_huge_pages(out.get(), room);
    char* end = chars.kind == PyUnicode_1BYTE_KIND ? utf8::encode(static_cast<const Py_UCS1*>(chars.data), n, out.get(), tabs)
                : chars.kind == PyUnicode_2BYTE_KIND
                    ? utf8::encode(static_cast<const Py_UCS2*>(chars.data), n, out.get(), tabs)
                    : utf8::encode(static_cast<const Py_UCS4*>(chars.data), n, out.get(), tabs);
    if (!end) return false;
    view = std::string_view(out.get(), static_cast<size_t>(end - out.get()));
    return true;
}

Utf8Shape measure_utf8(std::string_view bytes) {
    const utf8::Shape s = utf8::measure(bytes);
    return Utf8Shape{s.length, static_cast<Py_UCS4>(s.max_char), s.error_at};
}

namespace {

// Decodes `bytes` into the str's characters from index `at` on; returns
// the index after them.
size_t fill_str_at(PyObject* str, size_t at, std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    char* data = static_cast<char*>(PyUnicode_DATA(str));
    if (PyUnicode_IS_ASCII(str)) {
        std::memcpy(data + at, s, bytes.size());
        return at + bytes.size();
    }
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND: {
            auto* d = reinterpret_cast<Py_UCS1*>(data);
            return static_cast<size_t>(utf8::decode(d + at, bytes) - d);
        }
        case PyUnicode_2BYTE_KIND: {
            auto* d = reinterpret_cast<Py_UCS2*>(data);
            return static_cast<size_t>(utf8::decode(d + at, bytes) - d);
        }
        default: {
            auto* d = reinterpret_cast<Py_UCS4*>(data);
            return static_cast<size_t>(utf8::decode(d + at, bytes) - d);
        }
    }
}

}  // namespace

void fill_str(PyObject* str, std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    void* data = PyUnicode_DATA(str);
    if (PyUnicode_IS_ASCII(str)) {
        std::memcpy(data, s, bytes.size());
        return;
    }
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND: utf8::decode(static_cast<Py_UCS1*>(data), bytes); break;
        case PyUnicode_2BYTE_KIND: utf8::decode(static_cast<Py_UCS2*>(data), bytes); break;
        default: utf8::decode(static_cast<Py_UCS4*>(data), bytes); break;
    }
}

void Utf8Chunks::append(std::string_view piece) {
    if (piece.empty()) return;
    if (shape_.error_at == std::string_view::npos) {
        const Utf8Shape part = measure_utf8(piece);
        if (part.error_at != std::string_view::npos) {
            shape_.error_at = bytes_ + part.error_at;
        } else {
            shape_.length += part.length;
            shape_.max_char = std::max(shape_.max_char, part.max_char);
        }
    }
    if (chunks_.empty() || chunks_.back().capacity - chunks_.back().size < piece.size()) add_chunk(piece.size());
    Chunk& c = chunks_.back();
    std::memcpy(c.data + c.size, piece.data(), piece.size());
    c.size += piece.size();
    bytes_ += piece.size();
}

void Utf8Chunks::add_chunk(size_t at_least) {
    const size_t capacity = std::max(kChunkBytes, at_least);
    chunks_.push_back({new char[capacity], 0, capacity});
    ast::prefer_huge_pages(chunks_.back().data, capacity);
}

void Utf8Chunks::adopt(std::unique_ptr<char[]> buffer, size_t capacity) {
    if (!buffer || capacity < kChunkBytes) return;
    chunks_.push_back({buffer.release(), 0, capacity});
}

std::string Utf8Chunks::joined() const {
    std::string out;
    out.reserve(bytes_);
    for (const Chunk& c : chunks_) out.append(c.data, c.size);
    return out;
}

void Utf8Chunks::move_into(PyObject* str, bool hand_back, bool (*may_trim)()) {
    size_t at = 0;
    // Text still to fill in, and how little of it is left when the
    // allocator is next asked to trim.
    size_t left = bytes_;
    size_t trim_below = left / 2;
    const size_t length = static_cast<size_t>(PyUnicode_GET_LENGTH(str));
    const size_t unit = PyUnicode_KIND(str);
    for (Chunk& c : chunks_) {
        if (c.capacity < kSlicedChunkBytes) {
            at = fill_str_at(str, at, std::string_view(c.data, c.size));
            // The chunk's whole pages, handed back directly: cheaper than
            // asking the allocator to trim, which walks all its free memory
            // each time.
            if (hand_back) release_pages(c.data, c.capacity);
        } else {
            // A slice at a time, each ending on a character's first byte,
            // its pages given back once its text is in the str. While the
            // str still has more bytes to come than the text has left (by
            // a margin), a slice runs to the end of a huge page, which goes
            // back whole, as a huge page the str's next ones can be; near
            // the peak, slices are small and go back page by page.
            const char* released = c.data;
            for (size_t done = 0; done < c.size;) {
                const size_t str_left = (length - at) * unit;
                const size_t text_left = left - done;
                const bool whole_pages = str_left >= text_left + kWholePageMarginBytes;
                size_t end = whole_pages ? static_cast<size_t>(align_down_to_huge_page(c.data + done) +
                                                               ast::kHugePageBytes - c.data)
                                         : done + kChunkBytes;
                end = std::min(end, c.size);
                while (end < c.size && (static_cast<unsigned char>(c.data[end]) & 0xC0) == 0x80) ++end;
                at = fill_str_at(str, at, std::string_view(c.data + done, end - done));
                done = end;
                if (whole_pages) {
                    ast::release_huge_pages(released, c.data + done);
                    released = std::max(released, align_down_to_huge_page(c.data + done));
                } else if (c.data + done > released) {
                    release_pages(const_cast<char*>(released), static_cast<size_t>(c.data + done - released));
                    released = std::max(released, align_down_to_page(c.data + done));
                }
            }
        }
        delete[] c.data;
        c.data = nullptr;
        left -= c.size;
        // The pages a chunk shares with its neighbours go back only when
        // the allocator trims: a few times, ever closer to the end, so that
        // they never add up while the str fills its last pages.
        if (hand_back && left < trim_below && trim_below >= kTrimStepBytes) {
            if (may_trim && may_trim()) malloc_trim(0);
            trim_below = left / 2;
        }
    }
    chunks_.clear();
    bytes_ = 0;
}

void Utf8Chunks::release() {
    for (Chunk& c : chunks_) delete[] c.data;
    chunks_.clear();
    bytes_ = 0;
}

}  // namespace quillery::src::py
