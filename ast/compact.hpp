// Compact containers for the document tree's hot nodes.
//
// A document is mostly words and spaces, so the size of one inline node sets
// the tree's size. `CompactString` (16 bytes, words of up to 15 bytes held in
// place) and `CompactVector` (16 bytes: pointer, 32-bit size and capacity)
// keep the common node small while offering the std::string / std::vector
// interface the readers and writers use.
#pragma once

#include <algorithm>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ast/pool.hpp"

namespace quillery::ast {

// One text of the tree holds at most this many bytes: the size is 32 bits and
// the top bit of the capacity marks a heap-held text.
inline constexpr size_t kMaxCompactStringBytes = (size_t{1} << 31) - 1;
// One list of the tree holds at most this many elements (32-bit size).
inline constexpr size_t kMaxCompactVectorSize = UINT32_MAX;

// In heap form, byte 15 must be the top byte of the 32-bit capacity stored in bytes 12 to 15, so
// that the capacity's bit 31 is byte 15's top bit. In place, the size byte must be the top byte of
// the second 64-bit word init_small writes. Both hold only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "CompactString's layout assumes a little-endian machine");

// Text of up to 15 bytes in place, longer text on the heap; always
// NUL-terminated. In place, the last byte holds 15 - size (so a 15-byte text
// ends with its own NUL); on the heap, the top bit of that byte is set.
class CompactString {
public:
    using value_type = char;
    using size_type = size_t;
    using const_iterator = const char*;
    using iterator = char*;
    // Same value as std::string_view's npos, so results of the view() searches pass through
    // unchanged.
    static constexpr size_t npos = std::string_view::npos;
    // Byte 15 holds 15 minus the size in place, so a full 15-byte text needs no separate
    // terminator byte.
    static constexpr size_t kInPlace = 15;

    // Fifteen NUL bytes and a size byte of 15 read as an empty in-place text whose first byte is
    // already its terminator.
    CompactString() noexcept { set_small_empty(); }
    // The length is found through string_view, up to the first NUL.
    CompactString(const char* s) : CompactString(std::string_view(s)) {}
    CompactString(const char* s, size_t n) : CompactString(std::string_view(s, n)) {}
    CompactString(std::string_view s) { init(s.data(), s.size()); }
    CompactString(const std::string& s) { init(s.data(), s.size()); }
    // Fills n copies of c, moving to the heap once n exceeds 15.
    CompactString(size_t n, char c) {
        set_small_empty();
        resize(n, c);
    }
    // The enable_if keeps two integers from choosing this template over the count-and-character
    // constructor.
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    CompactString(It first, It last) {
        set_small_empty();
        for (; first != last; ++first) push_back(*first);
    }
    CompactString(const CompactString& o) { init(o.data(), o.size()); }
    // Moving copies the 16 bytes, since neither form points into the object. The source is reset
    // to empty so that its destructor frees nothing and the heap buffer keeps one owner.
    CompactString(CompactString&& o) noexcept {
        std::memcpy(static_cast<void*>(this), &o, sizeof *this);
        o.set_small_empty();
    }
    ~CompactString() { release(); }

    // The self check keeps assign from reading a text while rewriting it.
    CompactString& operator=(const CompactString& o) {
        if (this != &o) assign(o.data(), o.size());
        return *this;
    }
    // The current heap buffer is freed before its pointer is overwritten by the source's bytes.
    CompactString& operator=(CompactString&& o) noexcept {
        if (this != &o) {
            release();
            std::memcpy(static_cast<void*>(this), &o, sizeof *this);
            o.set_small_empty();
        }
        return *this;
    }
    CompactString& operator=(std::string_view s) { return assign(s.data(), s.size()); }
    CompactString& operator=(const std::string& s) { return assign(s.data(), s.size()); }
    CompactString& operator=(const char* s) { return assign(std::string_view(s)); }
    CompactString& operator=(char c) { return assign(&c, 1); }

    // ---- access ----
    size_t size() const noexcept { return is_heap() ? heap_size() : kInPlace - static_cast<unsigned char>(b_[15]); }
    size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    size_t capacity() const noexcept { return is_heap() ? heap_cap() : kInPlace; }
    // Whether the text lives on the heap (and its destruction frees it).
    bool on_heap() const noexcept { return is_heap(); }
    const char* data() const noexcept { return is_heap() ? heap_ptr() : b_; }
    char* data() noexcept { return is_heap() ? heap_ptr() : b_; }
    const char* c_str() const noexcept { return data(); }
    operator std::string_view() const noexcept { return view(); }
    // One test of the mode for both pointer and size (the writers' hot path).
    std::string_view view() const noexcept {
        if (is_heap()) return {heap_ptr(), heap_size()};
        return {b_, kInPlace - static_cast<unsigned char>(b_[15])};
    }
    std::string str() const { return std::string(data(), size()); }
    // Like std::string's operator[], this does no bounds check; index size() reads the terminating
    // NUL.
    char operator[](size_t i) const noexcept { return data()[i]; }
    char& operator[](size_t i) noexcept { return data()[i]; }
    char front() const noexcept { return data()[0]; }
    char back() const noexcept { return data()[size() - 1]; }
    char& front() noexcept { return data()[0]; }
    char& back() noexcept { return data()[size() - 1]; }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    char* begin() noexcept { return data(); }
    char* end() noexcept { return data() + size(); }
    const char* cbegin() const noexcept { return begin(); }
    const char* cend() const noexcept { return end(); }

    // ---- search (as std::string's) ----
    size_t find(std::string_view s, size_t pos = 0) const noexcept { return view().find(s, pos); }
    size_t find(char c, size_t pos = 0) const noexcept { return view().find(c, pos); }
    size_t find(const char* s, size_t pos = 0) const noexcept { return view().find(s, pos); }
    size_t rfind(std::string_view s, size_t pos = npos) const noexcept { return view().rfind(s, pos); }
    size_t rfind(char c, size_t pos = npos) const noexcept { return view().rfind(c, pos); }
    size_t find_first_of(std::string_view s, size_t pos = 0) const noexcept { return view().find_first_of(s, pos); }
    size_t find_first_of(char c, size_t pos = 0) const noexcept { return view().find_first_of(c, pos); }
    size_t find_first_not_of(char c, size_t pos = 0) const noexcept { return view().find_first_not_of(c, pos); }
    size_t find_last_of(char c, size_t pos = npos) const noexcept { return view().find_last_of(c, pos); }
    size_t find_last_not_of(char c, size_t pos = npos) const noexcept { return view().find_last_not_of(c, pos); }
    size_t find_first_not_of(std::string_view s, size_t pos = 0) const noexcept { return view().find_first_not_of(s, pos); }
    size_t find_last_of(std::string_view s, size_t pos = npos) const noexcept { return view().find_last_of(s, pos); }
    size_t find_last_not_of(std::string_view s, size_t pos = npos) const noexcept { return view().find_last_not_of(s, pos); }
    bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
    bool starts_with(char c) const noexcept { return view().starts_with(c); }
    bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
    bool ends_with(char c) const noexcept { return view().ends_with(c); }
    // Returns a std::string, so the result never shares this text's buffer.
    std::string substr(size_t pos = 0, size_t n = npos) const { return std::string(view().substr(pos, n)); }
    int compare(std::string_view s) const noexcept { return view().compare(s); }

    // ---- change ----
    CompactString& assign(const char* s, size_t n) {
        // init_small reads the whole source before it writes: `s` may point
        // into this text.
        if (n <= kInPlace && !is_heap()) {
            // A short text assigned to an in-place one stays in place: assigning "dog" over "cat"
            // just rewrites the 16 bytes.
            init_small(s, n);
        } else if (n <= capacity()) {
            // A heap text with enough room is reused, so a heap text never returns to in-place
            // form, even when a short text is assigned. memmove is used because s may lie inside
            // the buffer.
            std::memmove(data(), s, n);
            set_size(n);
        } else {
            // The new buffer is filled before the move frees the old one, which is what lets s
            // point into the old text.
            CompactString t(s, n);
            *this = std::move(t);
        }
        return *this;
    }
    CompactString& assign(std::string_view s) { return assign(s.data(), s.size()); }
    CompactString& assign(size_t n, char c) {
        clear();
        resize(n, c);
        return *this;
    }
    CompactString& append(const char* s, size_t n) {
        const size_t old = size();
        // Comparing against the free room, capacity minus size, avoids the overflow that old + n
        // could reach.
        if (n > capacity() - old) {
            // `s` may point into this text: copy it before the buffer moves.
            if (s >= data() && s < data() + old) {
                // The offset of s is saved and the pointer rebuilt after grow, because grow may
                // move or free the buffer s pointed into.
                const size_t at = static_cast<size_t>(s - data());
                grow(old + n);
                s = data() + at;
            } else {
                grow(old + n);
            }
        }
        std::memmove(data() + old, s, n);
        set_size(old + n);
        return *this;
    }
    CompactString& append(std::string_view s) { return append(s.data(), s.size()); }
    CompactString& append(size_t n, char c) {
        resize(size() + n, c);
        return *this;
    }
    CompactString& operator+=(std::string_view s) { return append(s); }
    CompactString& operator+=(const CompactString& s) { return append(s.data(), s.size()); }
    CompactString& operator+=(const std::string& s) { return append(s.data(), s.size()); }
    CompactString& operator+=(const char* s) { return append(std::string_view(s)); }
    CompactString& operator+=(char c) {
        push_back(c);
        return *this;
    }
    void push_back(char c) {
        const size_t n = size();
        // A full text grows by at least half its capacity (15 to 22, see grow), so repeated
        // push_back calls do not regrow on every byte.
        if (n == capacity()) grow(n + 1);
        data()[n] = c;
        set_size(n + 1);
    }
    void pop_back() noexcept { set_size(size() - 1); }
    void clear() noexcept { set_size(0); }
    // New bytes take c. Shrinking only moves the terminator and keeps the capacity, heap buffer
    // included.
    void resize(size_t n, char c = '\0') {
        const size_t old = size();
        if (n > capacity()) grow(n);
        if (n > old) std::memset(data() + old, c, n - old);
        set_size(n);
    }
    void reserve(size_t n) {
        if (n > capacity()) grow(n);
    }
    CompactString& erase(size_t pos = 0, size_t n = npos) {
        const size_t sz = size();
        // n is clipped to what follows pos: erase(7) on a 10-byte text removes 3 bytes.
        n = std::min(n, sz - pos);
        std::memmove(data() + pos, data() + pos + n, sz - pos - n);
        set_size(sz - n);
        return *this;
    }
    CompactString& insert(size_t pos, std::string_view s) {
        const std::string copy(s);  // `s` may point into this text
        const size_t old = size();
        // The room is made before the tail is shifted right by the inserted length.
        if (copy.size() > capacity() - old) grow(old + copy.size());
        char* d = data();
        std::memmove(d + pos + copy.size(), d + pos, old - pos);
        std::memcpy(d + pos, copy.data(), copy.size());
        set_size(old + copy.size());
        return *this;
    }
    CompactString& replace(size_t pos, size_t n, std::string_view s) {
        // The result is built in a std::string from views of this text and then assigned, so s may
        // point into this text; an n past the end is clipped by the min.
        std::string t(view().substr(0, pos));
        t += s;
        t += view().substr(std::min(size(), pos + n));
        return assign(t.data(), t.size());
    }
    void swap(CompactString& o) noexcept {
        // Exchanging all 16 bytes swaps in-place and heap texts alike, since neither form points
        // into the object.
        alignas(8) char t[16];
        std::memcpy(t, static_cast<void*>(this), 16);
        std::memcpy(static_cast<void*>(this), &o, 16);
        std::memcpy(static_cast<void*>(&o), t, 16);
    }

    // ---- comparison (byte order, as std::string's) ----
    friend bool operator==(const CompactString& a, const CompactString& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const CompactString& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const CompactString& a, const char* b) noexcept { return a.view() == b; }
    friend bool operator==(const CompactString& a, const std::string& b) noexcept { return a.view() == b; }
    // Byte order through string_view, so results match std::string comparison.
    friend std::strong_ordering operator<=>(const CompactString& a, const CompactString& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const CompactString& a, std::string_view b) noexcept { return a.view() <=> b; }
    friend std::strong_ordering operator<=>(const CompactString& a, const char* b) noexcept { return a.view() <=> b; }
    friend std::strong_ordering operator<=>(const CompactString& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::string operator+(const CompactString& a, std::string_view b) {
        std::string r;
        r.reserve(a.size() + b.size());
        r.append(a.view()).append(b);
        return r;
    }
    friend std::string operator+(std::string_view a, const CompactString& b) {
        std::string r;
        r.reserve(a.size() + b.size());
        r.append(a).append(b.view());
        return r;
    }
    friend std::string operator+(const CompactString& a, const CompactString& b) { return a + b.view(); }
    friend std::string operator+(const CompactString& a, const char* b) { return a + std::string_view(b); }
    friend std::string operator+(const char* a, const CompactString& b) { return std::string_view(a) + b; }
    friend std::string operator+(const CompactString& a, const std::string& b) { return a + std::string_view(b); }
    friend std::string operator+(const std::string& a, const CompactString& b) { return std::string_view(a) + b; }
    // Appends to a's own buffer and moves it out, with no new string allocated.
    friend std::string operator+(std::string&& a, const CompactString& b) { return std::move(a.append(b.view())); }
    friend std::string operator+(const CompactString& a, char c) { return a + std::string_view(&c, 1); }
    friend std::string operator+(char c, const CompactString& b) { return std::string_view(&c, 1) + b; }

private:
    // Heap layout over the same 16 bytes: pointer, size, capacity | top bit.
    static constexpr uint32_t kHeapBit = uint32_t{1} << 31;

    // In place, byte 15 holds 0 to 15, so its top bit is set only by the capacity bit written in
    // set_heap.
    bool is_heap() const noexcept { return static_cast<unsigned char>(b_[15]) & 0x80; }
    // The pointer is read with memcpy because b_ is a char array, not a pointer object.
    char* heap_ptr() const noexcept {
        char* p;
        std::memcpy(&p, b_, sizeof p);
        return p;
    }
    size_t heap_size() const noexcept {
        uint32_t n;
        std::memcpy(&n, b_ + 8, 4);
        return n;
    }
    size_t heap_cap() const noexcept {
        uint32_t n;
        std::memcpy(&n, b_ + 12, 4);
        // Strips the heap bit, leaving the capacity in bytes; the terminator's byte is not
        // counted.
        return n & ~kHeapBit;
    }
    void set_heap(char* p, size_t size, size_t cap) noexcept {
        // Size and capacity fit in 31 bits, since allocate and grow reject capacities above
        // kMaxCompactStringBytes. That keeps the capacity clear of the heap bit.
        const uint32_t s = static_cast<uint32_t>(size), c = static_cast<uint32_t>(cap) | kHeapBit;
        std::memcpy(b_, &p, sizeof p);
        std::memcpy(b_ + 8, &s, 4);
        std::memcpy(b_ + 12, &c, 4);
    }
    void set_small_empty() noexcept {
        std::memset(b_, 0, 15);
        b_[15] = static_cast<char>(kInPlace);
    }
    void set_size(size_t n) noexcept {
        if (is_heap()) {
            const uint32_t s = static_cast<uint32_t>(n);
            std::memcpy(b_ + 8, &s, 4);
            // The buffer holds capacity plus one bytes, so any n up to the capacity leaves room
            // for this NUL.
            heap_ptr()[n] = '\0';
        } else {
            // For n == 15 this is the size byte, which then reads 0; n is at
            // most 15 here (the mask only tells the compiler so).
            b_[n & 15] = '\0';
            b_[15] = static_cast<char>(kInPlace - n);
        }
    }
    // One extra byte is requested for the terminator. release frees the same cap + 1 count.
    static char* allocate(size_t cap) {
        if (cap > kMaxCompactStringBytes) throw std::length_error("a text of the document exceeds 2 GiB");
        auto* p = static_cast<char*>(pool_allocate(cap + 1));
        if (!p) throw std::bad_alloc();
        return p;
    }
    void init(const char* s, size_t n) {
        // Only texts over 15 bytes allocate, and then with a capacity equal to their size and no
        // spare room.
        if (n <= kInPlace) {
            init_small(s, n);
        } else {
            char* p = allocate(n);
            std::memcpy(p, s, n);
            p[n] = '\0';
            set_heap(p, n, n);
        }
    }
    // Most texts are words: the in-place form is built in two registers from
    // loads that may overlap, with no call to memcpy for a few bytes.
    void init_small(const char* s, size_t n) noexcept {
        // For 9 to 15 bytes, the second load takes the last 8 bytes and the shift drops those lo
        // already holds. With 11 bytes, hi loads bytes 3 to 10, and the right shift by 40 bits
        // leaves bytes 8 to 10 at its bottom.
        uint64_t lo = 0, hi = 0;
        if (n >= 8) {
            std::memcpy(&lo, s, 8);
            if (n > 8) {
                std::memcpy(&hi, s + n - 8, 8);
                hi >>= 8 * (16 - n);
            }
        } else if (n >= 4) {
            uint32_t a, b;
            std::memcpy(&a, s, 4);
            std::memcpy(&b, s + n - 4, 4);
            // For 4 to 7 bytes, two 4-byte loads overlap. With 5 bytes, b holds bytes 1 to 4 and
            // is shifted up one byte; the overlapping bytes are equal, so the OR keeps them.
            lo = a | (uint64_t{b} << (8 * (n - 4)));
        } else if (n > 0) {
            const auto byte = [s](size_t i) { return uint64_t{static_cast<unsigned char>(s[i])} << (8 * i); };
            // The three indexes cover every byte (0, 1, 2 for three bytes; 0, 1, 1 for two; 0, 0,
            // 0 for one), and repeated bytes OR to the same value.
            lo = byte(0) | byte(n / 2) | byte(n - 1);
        }
        // The last byte holds 15 - size; the bytes after the text are zero,
        // so the text ends with a NUL.
        hi |= uint64_t{kInPlace - n} << 56;
        std::memcpy(b_, &lo, 8);
        std::memcpy(b_ + 8, &hi, 8);
    }
    // Room for at least `need` bytes; the text is kept.
    void grow(size_t need) {
        const size_t cap = capacity();
        // Growth is at least half the capacity: from in place, needing 16 gives max(16, 22) = 22.
        // Past the limit it falls back to exactly need, which is then rejected only if need itself
        // is too large.
        size_t want = std::max(need, cap + cap / 2);
        if (want > kMaxCompactStringBytes) want = need;
        const size_t n = size();
        if (is_heap()) {
            if (want > kMaxCompactStringBytes) throw std::length_error("a text of the document exceeds 2 GiB");
            // The old and new byte counts both include the terminator, matching allocate and
            // release.
            auto* p = static_cast<char*>(pool_reallocate(heap_ptr(), cap + 1, want + 1));
            if (!p) throw std::bad_alloc();
            set_heap(p, n, want);
        } else {
            char* p = allocate(want);
            // Copies n + 1 bytes, the in-place text and its NUL, before set_heap overwrites those
            // bytes with the pointer.
            std::memcpy(p, b_, n + 1);
            set_heap(p, n, want);
        }
    }
    void release() noexcept {
        // The freed count, capacity plus one, matches what allocate or grow requested.
        if (is_heap()) pool_free(heap_ptr(), heap_cap() + 1);
    }

    alignas(8) char b_[16];
};
static_assert(sizeof(CompactString) == 16);

// Whether T may be moved by copying its bytes (no pointers into itself).
template <class T> struct is_trivially_relocatable : std::is_trivially_copyable<T> {};
// Its move is a byte copy that leaves the source empty, so CompactVector may move texts by
// reallocating raw bytes.
template <> struct is_trivially_relocatable<CompactString> : std::true_type {};

// A vector of 16 bytes: pointer, 32-bit size, 32-bit capacity. T may be
// incomplete where the vector is declared, as with std::vector.
template <class T>
class CompactVector {
public:
    using value_type = T;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<T*>;
    using const_reverse_iterator = std::reverse_iterator<const T*>;

    // An empty vector holds no buffer: null pointer, zero size and zero capacity.
    CompactVector() noexcept = default;
    explicit CompactVector(size_t n) { resize(n); }
    CompactVector(size_t n, const T& v) { resize(n, v); }
    CompactVector(std::initializer_list<T> xs) { assign(xs.begin(), xs.end()); }
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    CompactVector(It first, It last) { assign(first, last); }
    CompactVector(const CompactVector& o) { assign(o.begin(), o.end()); }
    // Takes the buffer and leaves the source with none, so only one destructor frees it.
    CompactVector(CompactVector&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) {
        o.p_ = nullptr;
        o.n_ = o.cap_ = 0;
    }
    ~CompactVector() {
        destroy(p_, p_ + n_);
        // The pool is given the buffer's byte count, cap_ elements, as it was requested.
        if (p_) pool_free(p_, size_t{cap_} * sizeof(T));
    }
    // Copy then swap: if copying throws, this vector is unchanged, and the old elements die with
    // t.
    CompactVector& operator=(const CompactVector& o) {
        if (this != &o) {
            CompactVector t(o);
            swap(t);
        }
        return *this;
    }
    CompactVector& operator=(CompactVector&& o) noexcept {
        if (this != &o) {
            CompactVector t(std::move(o));
            swap(t);
        }
        return *this;
    }
    CompactVector& operator=(std::initializer_list<T> xs) {
        clear();
        assign(xs.begin(), xs.end());
        return *this;
    }
    // Clears first. A forward range is counted and reserved once; an input range grows as it is
    // read.
    template <class It>
    void assign(It first, It last) {
        clear();
        if constexpr (std::is_base_of_v<std::forward_iterator_tag, typename std::iterator_traits<It>::iterator_category>) {
            reserve(static_cast<size_t>(std::distance(first, last)));
        }
        for (; first != last; ++first) emplace_back(*first);
    }
    void swap(CompactVector& o) noexcept {
        std::swap(p_, o.p_);
        std::swap(n_, o.n_);
        std::swap(cap_, o.cap_);
    }
    friend void swap(CompactVector& a, CompactVector& b) noexcept { a.swap(b); }

    // ---- access ----
    size_t size() const noexcept { return n_; }
    bool empty() const noexcept { return n_ == 0; }
    size_t capacity() const noexcept { return cap_; }
    size_t max_size() const noexcept { return kMaxCompactVectorSize; }
    T* data() noexcept { return p_; }
    const T* data() const noexcept { return p_; }
    T& operator[](size_t i) noexcept { return p_[i]; }
    const T& operator[](size_t i) const noexcept { return p_[i]; }
    // at checks the index and throws std::out_of_range; operator[] does not check.
    T& at(size_t i) {
        if (i >= n_) throw std::out_of_range("CompactVector::at");
        return p_[i];
    }
    const T& at(size_t i) const {
        if (i >= n_) throw std::out_of_range("CompactVector::at");
        return p_[i];
    }
    T& front() noexcept { return p_[0]; }
    const T& front() const noexcept { return p_[0]; }
    T& back() noexcept { return p_[n_ - 1]; }
    const T& back() const noexcept { return p_[n_ - 1]; }
    T* begin() noexcept { return p_; }
    T* end() noexcept { return p_ + n_; }
    const T* begin() const noexcept { return p_; }
    const T* end() const noexcept { return p_ + n_; }
    const T* cbegin() const noexcept { return p_; }
    const T* cend() const noexcept { return p_ + n_; }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
    const_reverse_iterator crbegin() const noexcept { return rbegin(); }
    const_reverse_iterator crend() const noexcept { return rend(); }

    // ---- change ----
    void reserve(size_t n) {
        // Reserves exactly n, not the doubled capacity emplace_back would pick.
        if (n > cap_) reallocate(n);
    }
    // Drops the spare capacity (a list that is complete).
    void shrink_to_fit() {
        // With no elements this frees the buffer, since reallocate(0) leaves a null pointer in
        // both of its paths.
        if (cap_ > n_) reallocate(n_);
    }
    template <class... A>
    T& emplace_back(A&&... a) {
        // Capacity follows next_capacity when full: 0, 1, 2, 4, 8, and so on.
        if (n_ == cap_) {
            // Build first: the arguments may refer to an element that moves.
            T v(std::forward<A>(a)...);
            reallocate(next_capacity(n_ + 1));
            ::new (static_cast<void*>(p_ + n_)) T(std::move(v));
        } else {
            ::new (static_cast<void*>(p_ + n_)) T(std::forward<A>(a)...);
        }
        // n_ is raised only after the element is built, so a throwing constructor leaves the size
        // unchanged.
        return p_[n_++];
    }
    void push_back(const T& v) { emplace_back(v); }
    void push_back(T&& v) { emplace_back(std::move(v)); }
    void pop_back() noexcept { p_[--n_].~T(); }
    void clear() noexcept {
        destroy(p_, p_ + n_);
        n_ = 0;
    }
    // Shrinking destroys the tail and keeps the capacity. Growing reserves exactly n and builds
    // each new element with T().
    void resize(size_t n) {
        if (n < n_) {
            destroy(p_ + n, p_ + n_);
            n_ = static_cast<uint32_t>(n);
            return;
        }
        reserve(n);
        for (; n_ < n; ++n_) ::new (static_cast<void*>(p_ + n_)) T();
    }
    void resize(size_t n, const T& v) {
        if (n < n_) {
            destroy(p_ + n, p_ + n_);
            n_ = static_cast<uint32_t>(n);
            return;
        }
        if (n > cap_) {
            T copy(v);  // `v` may be an element
            // The new capacity follows next_capacity: 4 elements in a buffer of 4, resized to 5,
            // get room for 8.
            reallocate(std::max(n, next_capacity(n)));
            for (; n_ < n; ++n_) ::new (static_cast<void*>(p_ + n_)) T(copy);
            return;
        }
        for (; n_ < n; ++n_) ::new (static_cast<void*>(p_ + n_)) T(v);
    }
    template <class... A>
    T* emplace(const T* pos, A&&... a) {
        // The position is kept as an index, because growth invalidates the pointer.
        const size_t at = static_cast<size_t>(pos - p_);
        T v(std::forward<A>(a)...);
        emplace_back(std::move(v));
        // The element is appended and rotated into place: inserting x at 1 in [a, b, c] gives [a,
        // b, c, x], then [a, x, b, c]. The cost is linear in the elements after pos.
        std::rotate(p_ + at, p_ + n_ - 1, p_ + n_);
        return p_ + at;
    }
    T* insert(const T* pos, const T& v) { return emplace(pos, v); }
    T* insert(const T* pos, T&& v) { return emplace(pos, std::move(v)); }
    T* insert(const T* pos, size_t count, const T& v) {
        const size_t at = static_cast<size_t>(pos - p_);
        const size_t old = n_;
        resize(n_ + count, v);
        // The copies are appended by resize and then rotated to at, as in emplace.
        std::rotate(p_ + at, p_ + old, p_ + n_);
        return p_ + at;
    }
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    T* insert(const T* pos, It first, It last) {
        const size_t at = static_cast<size_t>(pos - p_);
        const size_t old = n_;
        if constexpr (std::is_base_of_v<std::forward_iterator_tag, typename std::iterator_traits<It>::iterator_category>) {
            const size_t count = static_cast<size_t>(std::distance(first, last));
            // Only a forward range that overflows the capacity is copied first. Otherwise elements
            // are appended one at a time and rotated into place at the end.
            if (n_ + count > cap_) {
                // The range may lie in this vector: copy it before the buffer moves.
                CompactVector t(first, last);
                reserve(std::max(n_ + count, next_capacity(n_ + count)));
                for (auto& x : t) ::new (static_cast<void*>(p_ + n_++)) T(std::move(x));
                std::rotate(p_ + at, p_ + old, p_ + n_);
                return p_ + at;
            }
        }
        for (; first != last; ++first) emplace_back(*first);
        std::rotate(p_ + at, p_ + old, p_ + n_);
        return p_ + at;
    }
    T* insert(const T* pos, std::initializer_list<T> xs) { return insert(pos, xs.begin(), xs.end()); }
    T* erase(const T* pos) { return erase(pos, pos + 1); }
    T* erase(const T* first, const T* last) {
        // Mutable pointers are rebuilt from the const ones by their offsets into this buffer.
        T* f = p_ + (first - p_);
        T* l = p_ + (last - p_);
        if (f != l) {
            // The tail moves down over the erased range, and the moved-from elements left at the
            // end are destroyed; the capacity is kept.
            T* e = std::move(l, p_ + n_, f);
            destroy(e, p_ + n_);
            n_ = static_cast<uint32_t>(e - p_);
        }
        return f;
    }

    friend bool operator==(const CompactVector& a, const CompactVector& b) {
        // Equal when the sizes match and every pair of elements compares equal.
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // An element type may say which of its values have nothing to destroy
    // (`needs_destruction()`): freeing a list then skips them.
    static void destroy(T* f, T* l) noexcept {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (; f != l; ++f) {
                // Types without needs_destruction always have their destructor run.
                if constexpr (requires { f->needs_destruction(); }) {
                    if (!f->needs_destruction()) continue;
                }
                f->~T();
            }
        }
    }
    size_t next_capacity(size_t need) const {
        if (need > kMaxCompactVectorSize) throw std::length_error("a list of the document exceeds 2^32 elements");
        // Capacity doubles, starting from 1 when empty, but never past the 32-bit limit: capacity
        // 3 needing 4 becomes 6.
        const size_t doubled = cap_ ? size_t{cap_} * 2 : 1;
        return std::min(std::max(need, doubled), kMaxCompactVectorSize);
    }
    void reallocate(size_t cap) {
        if (cap > kMaxCompactVectorSize) throw std::length_error("a list of the document exceeds 2^32 elements");
        // Relocatable types are handed to pool_reallocate as raw bytes, with no constructor run.
        // Other types are move-constructed one by one into a new buffer, and each old element is
        // destroyed.
        if constexpr (is_trivially_relocatable<T>::value) {
            if (cap == 0) {
                if (p_) pool_free(p_, size_t{cap_} * sizeof(T));
                p_ = nullptr;
            } else {
                void* q = pool_reallocate(static_cast<void*>(p_), size_t{cap_} * sizeof(T), cap * sizeof(T));
                if (!q) throw std::bad_alloc();
                p_ = static_cast<T*>(q);
            }
        } else {
            T* q = nullptr;
            if (cap) {
                q = static_cast<T*>(pool_allocate(cap * sizeof(T)));
                if (!q) throw std::bad_alloc();
                for (size_t i = 0; i < n_; ++i) {
                    ::new (static_cast<void*>(q + i)) T(std::move(p_[i]));
                    p_[i].~T();
                }
            }
            if (p_) pool_free(p_, size_t{cap_} * sizeof(T));
            p_ = q;
        }
        // cap_ is updated only after the buffer is replaced, so a throw above leaves the old
        // capacity recorded.
        cap_ = static_cast<uint32_t>(cap);
    }

    // A pointer and two 32-bit counts make the 16 bytes the header describes.
    T* p_ = nullptr;
    uint32_t n_ = 0;
    uint32_t cap_ = 0;
};

// A vector holds only a pointer to its buffer, never one into itself, so a vector of vectors may
// move them as raw bytes.
template <class T> struct is_trivially_relocatable<CompactVector<T>> : std::true_type {};

// As std::erase_if (found by argument-dependent lookup).
template <class T, class P>
size_t erase_if(CompactVector<T>& v, P pred) {
    // remove_if packs the kept elements to the front; the tail is then erased, and its length is
    // the count returned.
    T* e = std::remove_if(v.begin(), v.end(), pred);
    const size_t n = static_cast<size_t>(v.end() - e);
    v.erase(e, v.end());
    return n;
}

}  // namespace quillery::ast
