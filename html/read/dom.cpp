// The gumbo-backed DOM: parsing into an arena and the access functions.
#include "html/read/dom.hpp"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <deque>
#include <cstdint>
#include <cstdlib>
#include <csetjmp>
#include <csignal>
#include <mutex>
#include <new>
#include <utility>
#include <cstring>

namespace quillery::html::dom {

namespace {

// Small blocks come from chunks of this size, each aligned to its size and
// given to one size class, so a block's class is found from its address
// and blocks carry no header.
constexpr size_t kChunkBytes = size_t{1} << 16;
// Chunks are cut from slabs of this size (one heap block per slab).
constexpr size_t kSlabBytes = size_t{1} << 21;
// Small blocks are rounded up to a size class: 8 bytes (the parser keeps
// a small vector or string of that size for about every node), multiples
// of 16 up to 128, then four classes per doubling (so at most a fifth is
// wasted) up to this; larger blocks are separate heap blocks.
constexpr size_t kLargestClass = size_t{1} << 14;
constexpr unsigned kClassCount = 9 + 7 * 4;  // 8, 16 .. 16384

unsigned size_class(size_t size) {
    if (size <= 128) return size <= 8 ? 0 : static_cast<unsigned>((size + 15) / 16);
    unsigned p = 63 - static_cast<unsigned>(__builtin_clzll(size - 1));  // 2^p < size <= 2^(p+1)
    size_t step = size_t{1} << (p - 2);
    size_t k = (size - (size_t{1} << p) + step - 1) / step;  // 1..4
    return 9 + (p - 7) * 4 + static_cast<unsigned>(k) - 1;
}

size_t class_size(unsigned cls) {
    if (cls == 0) return 8;
    if (cls <= 8) return cls * size_t{16};
    unsigned p = 7 + (cls - 9) / 4;
    size_t k = (cls - 9) % 4 + 1;
    return (size_t{1} << p) + k * (size_t{1} << (p - 2));
}
constexpr uint64_t kBigClass = ~uint64_t{0};
// A parse flag the parser never sets, held by the nodes of a release plan
// while it is made.
constexpr unsigned kListedFlag = 1u << 30;
// Another, held by the elements made from hidden runs.
constexpr unsigned kMadeFlag = 1u << 29;
// The flags as bits: with ours among them they are no value of the enum,
// so they are only ever copied, never read as one.
unsigned node_flags(const GumboNode* n) {
    static_assert(sizeof(n->parse_flags) == sizeof(unsigned));
    unsigned f;
    std::memcpy(&f, &n->parse_flags, sizeof f);
    return f;
}
void set_node_flags(GumboNode* n, unsigned f) { std::memcpy(&n->parse_flags, &f, sizeof f); }
// Entries of the table from chunk to slab used when planning the DOM's
// release (4 bytes each); slabs spread wider are found by search.
constexpr size_t kMaxChunkTable = size_t{1} << 18;
// The DOM of a document may take this much memory plus this many bytes per
// input byte: a flat page of the densest markup (an element or attribute
// every two or three bytes) needs up to about 80. The scan before parsing
// already refuses input that re-opens formatting elements without bound;
// this is the backstop.
constexpr size_t kArenaBaseBudget = size_t{64} << 20;
constexpr size_t kArenaBudgetPerByte = 96;

// Gumbo's allocations for one parse. Freed blocks are kept on per-class free
// lists for reuse; everything goes back to the heap at once when the arena
// dies, so the DOM needs no (recursive) walk to be released.
//
// The first 16 bytes of every chunk hold its class; a large block is its
// own chunk-aligned heap block whose header says so. Either way the header
// sits at the block's address rounded down to the chunk size.
class Arena {
public:
    Arena(size_t budget, sigjmp_buf* over_budget) : budget_(budget), over_budget_(over_budget) {}
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() {
        for (void* c : slabs_) std::free(c);  // null for those released early
        BigHeader* b = big_;
        while (b) {
            BigHeader* next = b->next;
            std::free(b);
            b = next;
        }
    }

    void* allocate(size_t size) {
        live_ += size;
        // Past the budget, leave the parser at once (it is C and holds
        // nothing outside this arena, which the caller frees).
        if (live_ > budget_) {
            if (!soft_) siglongjmp(*over_budget_, 1);
            exceeded_ = true;
        }
        unsigned cls;
        size_t cap;
        if (size <= 128) {  // most blocks: the classes up to 128 bytes
            cls = size <= 8 ? 0 : static_cast<unsigned>((size + 15) >> 4);
            cap = cls ? size_t{16} * cls : 8;
        } else {
            if (size > kLargestClass) return allocate_big(size);
            cls = size_class(size);
            cap = class_size(cls);
        }
        live_ += cap - size;
        if (void* p = free_[cls]) {
            free_[cls] = *static_cast<void**>(p);
            return p;
        }
        if (static_cast<size_t>(end_[cls] - cur_[cls]) < cap) {
            char* chunk = new_chunk();
            uint64_t tag = cls;
            std::memcpy(chunk, &tag, 8);
            cur_[cls] = chunk + kChunkHeader;
            end_[cls] = chunk + kChunkBytes;
        }
        char* block = cur_[cls];
        cur_[cls] += cap;
        return block;
    }

    // Once the parse is over, a block past the budget is still given, and
    // only noted: the DOM is then built again with nothing hidden, where
    // the parser meets the budget itself.
    void soften() { soft_ = true; }
    bool exceeded() const { return exceeded_; }
    // The parse was left because memory could not be had.
    bool ran_out_of_memory() const { return out_of_memory_; }

    // The slabs, in the order they were taken; a released one is null. No
    // block may be allocated after one is released.
    const std::vector<void*>& slabs() const { return slabs_; }
    void release_slab(size_t k) {
        std::free(slabs_[k]);
        slabs_[k] = nullptr;
    }

    void deallocate(void* p) {
        if (!p) return;
        char* base = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kChunkBytes} - 1));
        uint64_t tag;
        std::memcpy(&tag, base, 8);
        if (tag == kBigClass) {
            auto* h = reinterpret_cast<BigHeader*>(base);
            live_ -= h->size;
            if (h->prev) h->prev->next = h->next; else big_ = h->next;
            if (h->next) h->next->prev = h->prev;
            std::free(h);
            return;
        }
        live_ -= class_size(static_cast<unsigned>(tag));
        *static_cast<void**>(p) = free_[tag];
        free_[tag] = p;
    }

private:
    static constexpr size_t kChunkHeader = 16;
    struct BigHeader {
        uint64_t tag;
        BigHeader* prev;
        BigHeader* next;
        uint64_t size;
    };
    static_assert(sizeof(BigHeader) == 32);

    // Memory that cannot be had. No exception may pass through the C
    // parser: while it runs, it is left by the same jump as past the
    // budget, and the caller throws once back.
    [[noreturn]] void out_of_memory() {
        if (!soft_) {
            out_of_memory_ = true;
            siglongjmp(*over_budget_, 1);
        }
        throw std::bad_alloc();
    }

    void* aligned_block(size_t size) {
        void* p = nullptr;
        if (posix_memalign(&p, kChunkBytes, size) != 0) out_of_memory();
        return p;
    }

    char* new_chunk() {
        if (slab_left_ == 0) {
            // Room to list the slab first, so that listing it cannot fail
            // (and no handler is left by the jump).
            bool listed = true;
            if (slabs_.size() == slabs_.capacity()) {
                try {
                    slabs_.reserve(slabs_.empty() ? 16 : 2 * slabs_.size());
                } catch (const std::bad_alloc&) {
                    listed = false;
                }
            }
            if (!listed) out_of_memory();
            slab_ = static_cast<char*>(aligned_block(kSlabBytes));
            slabs_.push_back(slab_);
            slab_left_ = kSlabBytes / kChunkBytes;
        }
        --slab_left_;
        char* chunk = slab_;
        slab_ += kChunkBytes;
        return chunk;
    }

    void* allocate_big(size_t size) {
        auto* h = static_cast<BigHeader*>(aligned_block(sizeof(BigHeader) + size));
        h->tag = kBigClass;
        h->prev = nullptr;
        h->next = big_;
        h->size = size;
        if (big_) big_->prev = h;
        big_ = h;
        return h + 1;
    }

    std::vector<void*> slabs_;
    char* slab_ = nullptr;
    size_t slab_left_ = 0;  // chunks not yet handed out in the current slab
    std::array<char*, kClassCount> cur_{};
    std::array<char*, kClassCount> end_{};
    std::array<void*, kClassCount> free_{};
    BigHeader* big_ = nullptr;
    size_t live_ = 0;
    bool soft_ = false, exceeded_ = false, out_of_memory_ = false;
    size_t budget_;
    sigjmp_buf* over_budget_;
};

void* arena_allocate(void* userdata, size_t size) { return static_cast<Arena*>(userdata)->allocate(size); }
void arena_deallocate(void* userdata, void* ptr) { static_cast<Arena*>(userdata)->deallocate(ptr); }

const GumboNode* g(const Node* n) { return reinterpret_cast<const GumboNode*>(n); }
const Node* wrap(const GumboNode* n) { return reinterpret_cast<const Node*>(n); }

const GumboVector* children_of(const GumboNode* n) {
    switch (n->type) {
    case GUMBO_NODE_DOCUMENT: return &n->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: return &n->v.element.children;
    default: return nullptr;
    }
}

std::string_view ascii_lower_into(std::string& out, std::string_view s) {
    out.assign(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The parser library is built with assertions, and some malformed inputs
// fail them. While a thread parses, an abort on that thread jumps back to
// the parse instead of ending the process: the parser keeps all its state
// in the arena, which is then simply freed. Any other abort keeps its
// previous disposition.
thread_local sigjmp_buf* t_parse_in_progress = nullptr;
struct sigaction g_previous_abort_action;  // written once, before the handler can run
std::once_flag g_abort_handler_installed;

extern "C" void leave_failed_parse(int sig) {
    if (sigjmp_buf* target = t_parse_in_progress) {
        t_parse_in_progress = nullptr;
        siglongjmp(*target, 2);
    }
    sigaction(SIGABRT, &g_previous_abort_action, nullptr);
    raise(sig);
}

void install_abort_handler() {
    struct sigaction action {};
    action.sa_handler = leave_failed_parse;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGABRT, &action, &g_previous_abort_action);
}

}  // namespace

struct ParsedDocument::Impl {
    explicit Impl(size_t budget) : arena(budget, &jump) {}
    std::string_view text;
    std::vector<size_t> renamed;  // sorted
    sigjmp_buf jump;
    Arena arena;
    GumboOutput* output = nullptr;
    bool restored = true;
    std::deque<std::string> rebuilt;  // text nodes whose restored text is not one piece of the source
    // Slabs to release as the conversion passes the nodes they serve:
    // (index of the last node that needs it, slab), in that order.
    std::vector<std::pair<size_t, size_t>> release_order;
    size_t released = 0;  // entries of release_order done
};

namespace {

constexpr char32_t kFirstMarker = 0xE000;
constexpr size_t kMarkerChoices = 256;
constexpr char32_t kLeadingDigitBase = 0xF0000;  // plane 15
constexpr char32_t kLastDigitBase = 0x100000;    // plane 16
constexpr uint32_t kDigitMask = (uint32_t{1} << kMarkerDigitBits) - 1;

void append_marker_digit(std::string& out, uint32_t value, bool last) {
    const char32_t c = (last ? kLastDigitBase : kLeadingDigitBase) + value;
    const char bytes[4] = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                           static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 4);
}

// Reads the digits of a marker from text[i]: its index and the bytes the
// digits take; false when they are not a well-formed marker's.
bool read_marker_digits(std::string_view text, size_t i, size_t& index, size_t& size) {
    index = 0;
    for (size_t k = 0; k < kMaxMarkerDigits; ++k) {
        if (text.size() - i < 4) return false;
        auto b = [&](size_t j) { return static_cast<unsigned char>(text[i + j]); };
        if ((b(2) & 0xC0) != 0x80 || (b(3) & 0xC0) != 0x80) return false;
        const bool leading = b(0) == 0xF3 && (b(1) & 0xF8) == 0xB0;
        const bool last = b(0) == 0xF4 && (b(1) & 0xF8) == 0x80;
        if (!leading && !last) return false;
        index = (index << kMarkerDigitBits) | ((b(1) & 0x07u) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
        i += 4;
        size += 4;
        if (last) return true;
    }
    return false;
}

// The UTF-8 of a marker character (always three bytes).
std::array<char, 3> marker_bytes(char32_t c) {
    return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
}

// Text being put together from pieces: a view while the pieces lie next to
// each other in memory, a string of `rebuilt` once they do not.
class TextBuilder {
public:
    explicit TextBuilder(std::deque<std::string>& rebuilt) : rebuilt_(rebuilt) {}
    void append(std::string_view piece) {
        if (piece.empty()) return;
        if (owned_) {
            owned_->append(piece);
        } else if (view_.empty()) {
            view_ = piece;
        } else if (view_.data() + view_.size() == piece.data()) {
            view_ = std::string_view(view_.data(), view_.size() + piece.size());
        } else {
            own();
            owned_->append(piece);
        }
    }
    // A piece in short-lived memory.
    void append_copy(std::string_view piece) {
        own();
        owned_->append(piece);
    }
    bool empty() const { return owned_ ? owned_->empty() : view_.empty(); }
    // The text so far; the builder starts again empty.
    std::string_view take() {
        std::string_view out = owned_ ? std::string_view(*owned_) : view_;
        owned_ = nullptr;
        view_ = {};
        return out;
    }

private:
    void own() {
        if (owned_) return;
        rebuilt_.emplace_back(view_);
        owned_ = &rebuilt_.back();
        view_ = {};
    }
    std::deque<std::string>& rebuilt_;
    std::string* owned_ = nullptr;
    std::string_view view_;
};

// Appends text of a run, its character references decoded.
void append_run_text(TextBuilder& out, std::string_view text) {
    while (!text.empty()) {
        const size_t amp = text.find('&');
        out.append(text.substr(0, amp));
        if (amp == std::string_view::npos) return;
        char utf8[4];
        size_t size = 0;
        const size_t length = read_simple_reference(text.substr(amp), utf8, size);
        if (length == 0) {  // the scan lets no other '&' into a run
            out.append(text.substr(amp, 1));
            text.remove_prefix(amp + 1);
            continue;
        }
        out.append_copy(std::string_view(utf8, size));
        text.remove_prefix(amp + length);
    }
}

bool is_html_whitespace(std::string_view s) {
    for (char c : s)
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')) return false;
    return true;
}

// Puts the hidden runs back into the DOM and gives every text and comment
// node its text as a measured view (in its `original_text`, which nothing
// reads after parsing). False when a marker is missing, repeated,
// malformed or outside a text node.
class Restorer {
public:
    Restorer(const HiddenText& hidden, std::deque<std::string>& rebuilt, Arena& arena)
        : hidden_(hidden), rebuilt_(rebuilt), arena_(arena), seen_(hidden.runs.size()) {
        mb_ = marker_bytes(hidden.marker);
        marker_ = std::string_view(mb_.data(), hidden.marker ? mb_.size() : 0);
    }

    // Children are walked by index, with one entry per level: a flat page
    // of a million elements costs no list of them.
    bool run(GumboNode* root) {
        struct Step {
            GumboNode* node;
            unsigned next;
        };
        std::vector<Step> stack;
        if (!children(root)) return false;
        stack.push_back({root, 0});
        while (!stack.empty()) {
            Step& s = stack.back();
            const GumboVector* kids = children_vector(s.node);
            if (s.next >= kids->length) {
                stack.pop_back();
                continue;
            }
            auto* c = static_cast<GumboNode*>(kids->data[s.next++]);
            // Elements made from a run hold only what the run gave.
            if ((c->type != GUMBO_NODE_ELEMENT && c->type != GUMBO_NODE_TEMPLATE) || (node_flags(c) & kMadeFlag))
                continue;
            if (!children(c)) return false;
            stack.push_back({c, 0});
        }
        return found_ == hidden_.runs.size();
    }

private:
    struct Found {
        size_t at, size, index;  // the marker's position and size, its run
    };
    struct Piece {
        GumboNode* element;     // made from the run, or null for text
        std::string_view text;  // the text
    };

    static bool reads_raw(const GumboNode* n) {
        if (n->type != GUMBO_NODE_ELEMENT || n->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
        switch (n->v.element.tag) {
        case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_XMP: case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_TEXTAREA:
        case GUMBO_TAG_TITLE:
            return true;
        default:
            return false;
        }
    }

    static GumboVector* children_vector(GumboNode* n) {
        switch (n->type) {
        case GUMBO_NODE_DOCUMENT: return &n->v.document.children;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: return &n->v.element.children;
        default: return nullptr;
        }
    }

    // Restores the text children of `parent`.
    bool children(GumboNode* parent) {
        GumboVector& kids = *children_vector(parent);
        bool split = false;  // some child became several nodes: `made_` holds the new list
        for (unsigned i = 0; i < kids.length; ++i) {
            auto* n = static_cast<GumboNode*>(kids.data[i]);
            if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
                if (split) made_.push_back(n);
                continue;
            }
            if (n->type == GUMBO_NODE_DOCUMENT) continue;
            GumboText& t = n->v.text;
            std::string_view text = t.text ? std::string_view(t.text) : std::string_view();
            size_t at = marker_.empty() ? std::string_view::npos : text.find(marker_);
            if (at == std::string_view::npos) {
                t.original_text.data = text.data();
                t.original_text.length = text.size();
                if (split) made_.push_back(n);
                continue;
            }
            if (n->type == GUMBO_NODE_COMMENT) {
                // A hidden comment is its marker alone.
                size_t index = 0, size = marker_.size();
                if (at != 0 || !read_marker_digits(text, at + marker_.size(), index, size) || size != text.size() ||
                    index >= hidden_.runs.size() || seen_[index] || !hidden_.runs[index].comment)
                    return false;
                seen_[index] = true;
                ++found_;
                const TextRun& run = hidden_.runs[index];
                t.original_text.data = hidden_.source.data() + run.at;
                t.original_text.length = run.length;
                if (split) made_.push_back(n);
                continue;
            }
            // The scan hides no text of elements whose content the parser
            // reads raw: a marker there means it read the tags before
            // otherwise than the parser, and the run's references and
            // elements would come back read.
            if (n->type != GUMBO_NODE_TEXT || reads_raw(parent)) return false;
            pieces_.clear();
            if (!expand(text, at)) return false;
            if (pieces_.size() == 1 && !pieces_[0].element) {
                t.original_text.data = pieces_[0].text.data();
                t.original_text.length = pieces_[0].text.size();
                if (split) made_.push_back(n);
                continue;
            }
            if (!split) {
                split = true;
                made_.assign(kids.data, kids.data + i);
            }
            // The node gives way to its pieces, which may reuse its memory
            // (its text may still be read from).
            arena_.deallocate(n);
            for (const Piece& p : pieces_) made_.push_back(p.element ? p.element : make_text(p.text));
        }
        if (!split) return true;
        arena_.deallocate(kids.data);
        auto** data = static_cast<void**>(arena_.allocate(sizeof(void*) * made_.size()));
        for (size_t k = 0; k < made_.size(); ++k) {
            auto* c = static_cast<GumboNode*>(made_[k]);
            c->parent = parent;
            c->index_within_parent = k;
            data[k] = c;
        }
        kids.data = data;
        kids.length = kids.capacity = static_cast<unsigned>(made_.size());
        return true;
    }

    // What a text node holding markers becomes: text pieces and elements,
    // in order, in `pieces_`.
    bool expand(std::string_view text, size_t at) {
        here_.clear();
        while (at != std::string_view::npos) {
            size_t index = 0, size = marker_.size();
            if (!read_marker_digits(text, at + marker_.size(), index, size)) return false;
            if (index >= hidden_.runs.size() || seen_[index] || hidden_.runs[index].comment) return false;
            seen_[index] = true;
            ++found_;
            here_.push_back({at, size, index});
            at = text.find(marker_, at + size);
        }
        // Usually the node is one piece of the source: its runs with the
        // text around and between them. Its pieces are then views of the
        // source, which lie next to each other.
        const std::string_view src = hidden_.source;
        bool whole = true;
        size_t from = 0;  // in `text`
        for (size_t k = 0; k < here_.size() && whole; ++k) {
            const TextRun& run = hidden_.runs[here_[k].index];
            const std::string_view gap = text.substr(from, here_[k].at - from);
            const size_t gap_at = k == 0 ? run.at - std::min(run.at, gap.size())
                                         : hidden_.runs[here_[k - 1].index].at + hidden_.runs[here_[k - 1].index].length;
            whole = gap_at + gap.size() == run.at && src.substr(gap_at, gap.size()) == gap;
            from = here_[k].at + here_[k].size;
        }
        if (whole) {
            const TextRun& last = hidden_.runs[here_.back().index];
            const std::string_view after = text.substr(from);
            whole = src.substr(last.at + last.length, after.size()) == after;
        }
        TextBuilder b(rebuilt_);
        from = 0;
        for (size_t k = 0; k < here_.size(); ++k) {
            const TextRun& run = hidden_.runs[here_[k].index];
            const size_t gap = here_[k].at - from;
            b.append(whole ? src.substr(run.at - gap, gap) : text.substr(from, gap));
            add_run(b, src.substr(run.at, run.length));
            from = here_[k].at + here_[k].size;
        }
        if (whole) {
            const TextRun& last = hidden_.runs[here_.back().index];
            b.append(src.substr(last.at + last.length, text.size() - from));
        } else {
            b.append(text.substr(from));
        }
        if (!b.empty() || pieces_.empty()) pieces_.push_back({nullptr, b.take()});
        return true;
    }

    // A run: text, and elements whose start tags, content and end tags the
    // scan has checked (a block holds text and phrasing elements, those
    // hold text).
    void add_run(TextBuilder& b, std::string_view run) {
        if (run.find('<') == std::string_view::npos && run.find('&') == std::string_view::npos) {
            b.append(run);
            return;
        }
        size_t i = 0;
        while (i < run.size()) {
            const size_t lt = run.find('<', i);
            append_run_text(b, run.substr(i, lt - i));
            if (lt == std::string_view::npos) return;
            if (!b.empty()) pieces_.push_back({nullptr, b.take()});
            pieces_.push_back({make_element(run, lt, i), {}});
        }
    }

    // The element whose start tag starts at run[at]; `end` gets the
    // position after its end tag.
    GumboNode* make_element(std::string_view run, size_t at, size_t& end) {
        const size_t gt = run.find('>', at);
        const std::string_view name = run.substr(at + 1, gt - at - 1);
        GumboNode* e = new_node(GUMBO_NODE_ELEMENT);
        set_node_flags(e, kMadeFlag);
        GumboElement& el = e->v.element;
        char lower[16] = {};
        const size_t size = std::min(name.size(), sizeof lower - 1);
        for (size_t i = 0; i < size; ++i) {
            const char c = name[i];
            lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        el.tag = gumbo_tagn_enum(lower, static_cast<unsigned>(size));
        el.tag_namespace = GUMBO_NAMESPACE_HTML;
        el.attributes = kGumboEmptyVector;
        // The children go on kids_ above those of the elements around.
        const size_t base = kids_.size();
        TextBuilder t(rebuilt_);
        size_t i = gt + 1;
        while (true) {
            const size_t lt = run.find('<', i);
            append_run_text(t, run.substr(i, lt - i));
            if (!t.empty()) kids_.push_back(make_text(t.take()));
            if (run[lt + 1] == '/') {
                end = run.find('>', lt) + 1;
                break;
            }
            GumboNode* inner = make_element(run, lt, i);
            kids_.push_back(inner);
        }
        const size_t count = kids_.size() - base;
        auto** data = static_cast<void**>(arena_.allocate(sizeof(void*) * std::max<size_t>(count, 1)));
        for (size_t k = 0; k < count; ++k) {
            auto* c = static_cast<GumboNode*>(kids_[base + k]);
            c->parent = e;
            c->index_within_parent = k;
            data[k] = c;
        }
        kids_.resize(base);
        el.children.data = data;
        el.children.length = el.children.capacity = static_cast<unsigned>(count);
        return e;
    }

    GumboNode* new_node(GumboNodeType type) {
        auto* n = static_cast<GumboNode*>(arena_.allocate(sizeof(GumboNode)));
        std::memset(static_cast<void*>(n), 0, sizeof(GumboNode));
        n->type = type;
        n->parse_flags = GUMBO_INSERTION_NORMAL;
        return n;
    }

    GumboNode* make_text(std::string_view text) {
        GumboNode* n = new_node(is_html_whitespace(text) ? GUMBO_NODE_WHITESPACE : GUMBO_NODE_TEXT);
        n->v.text.text = nullptr;
        n->v.text.original_text.data = text.data();
        n->v.text.original_text.length = text.size();
        return n;
    }

    const HiddenText& hidden_;
    std::deque<std::string>& rebuilt_;
    Arena& arena_;
    std::array<char, 3> mb_{};
    std::string_view marker_;
    std::vector<bool> seen_;
    size_t found_ = 0;
    std::vector<Found> here_;
    std::vector<Piece> pieces_;
    std::vector<void*> made_;
    std::vector<void*> kids_;
};

}  // namespace

char32_t choose_text_marker(std::string_view source) {
    std::array<bool, kMarkerChoices> taken{};
    const auto first = marker_bytes(kFirstMarker);
    for (size_t i = source.find(first[0]); i != std::string_view::npos; i = source.find(first[0], i + 1)) {
        if (source.size() - i < 3) break;
        auto b1 = static_cast<unsigned char>(source[i + 1]), b2 = static_cast<unsigned char>(source[i + 2]);
        if ((b2 & 0xC0) != 0x80) continue;
        char32_t c = 0xE000 | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
        if ((b1 & 0xC0) == 0x80 && c >= kFirstMarker && c < kFirstMarker + kMarkerChoices) taken[c - kFirstMarker] = true;
    }
    // A numeric character reference would make the parser write the marker.
    for (size_t i = source.find("&#"); i != std::string_view::npos; i = source.find("&#", i + 2)) {
        size_t j = i + 2;
        bool hex = j < source.size() && (source[j] == 'x' || source[j] == 'X');
        if (hex) ++j;
        uint64_t value = 0;
        for (; j < source.size() && value <= 0x10FFFF; ++j) {
            char c = source[j];
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') digit = (c | 0x20) - 'a' + 10;
            else break;
            value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        }
        if (value >= kFirstMarker && value < kFirstMarker + kMarkerChoices) taken[value - kFirstMarker] = true;
    }
    for (size_t k = 0; k < kMarkerChoices; ++k)
        if (!taken[k]) return kFirstMarker + static_cast<char32_t>(k);
    return 0;
}

namespace {

struct NamedReference {
    std::string_view name;  // without '&' and ';'
    char32_t value;
};
// The named references seen most on real pages; others stay with the parser.
constexpr NamedReference kNamedReferences[] = {
    {"amp", 0x26},      {"lt", 0x3C},       {"gt", 0x3E},       {"quot", 0x22},     {"apos", 0x27},
    {"nbsp", 0xA0},     {"copy", 0xA9},     {"reg", 0xAE},      {"para", 0xB6},     {"middot", 0xB7},
    {"laquo", 0xAB},    {"raquo", 0xBB},    {"times", 0xD7},    {"deg", 0xB0},      {"sect", 0xA7},
    {"Auml", 0xC4},     {"Ouml", 0xD6},     {"Uuml", 0xDC},     {"auml", 0xE4},     {"ouml", 0xF6},
    {"uuml", 0xFC},     {"szlig", 0xDF},    {"eacute", 0xE9},   {"ndash", 0x2013},  {"mdash", 0x2014},
    {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bull", 0x2022},
    {"hellip", 0x2026}, {"trade", 0x2122},  {"larr", 0x2190},   {"rarr", 0x2192},   {"euro", 0x20AC},
};

// Characters the parser passes through unchanged from a reference, other
// than white space and the hyphen (which matter at a run's edges).
bool is_simple_referenced(char32_t c) {
    if (c < 0x80) return c > 0x20 && c < 0x7F && c != '-';
    if (c < 0xA0 || c > 0x10FFFF) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    if (c >= 0xFDD0 && c <= 0xFDEF) return false;
    return (c & 0xFFFE) != 0xFFFE;
}

size_t encode_utf8(char32_t c, char (&out)[4]) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

}  // namespace

size_t read_simple_reference(std::string_view s, char (&utf8)[4], size_t& size) {
    if (s.size() < 4 || s[0] != '&') return 0;
    const size_t limit = std::min(s.size(), kMaxSimpleReference);
    const size_t semi = s.substr(0, limit).find(';');
    if (semi == std::string_view::npos) return 0;
    char32_t value = 0;
    if (s[1] == '#') {
        const bool hex = s[2] == 'x' || s[2] == 'X';
        size_t i = hex ? 3 : 2;
        if (i >= semi) return 0;
        for (; i < semi; ++i) {
            const char c = s[i];
            unsigned digit;
            if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
            else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
            else return 0;
            value = value * (hex ? 16 : 10) + digit;  // at most eight digits: no overflow
        }
    } else {
        const std::string_view name = s.substr(1, semi - 1);
        const NamedReference* found = nullptr;
        for (const auto& r : kNamedReferences)
            if (r.name == name) {
                found = &r;
                break;
            }
        if (!found) return 0;
        value = found->value;
    }
    if (!is_simple_referenced(value)) return 0;
    size = encode_utf8(value, utf8);
    return semi + 1;
}

void append_text_marker(std::string& out, char32_t marker, size_t index) {
    const auto mb = marker_bytes(marker);
    out.append(mb.data(), mb.size());
    if (index > kDigitMask) append_marker_digit(out, static_cast<uint32_t>(index >> kMarkerDigitBits), false);
    append_marker_digit(out, static_cast<uint32_t>(index) & kDigitMask, true);
}

ParsedDocument::ParsedDocument(std::string_view text, std::vector<size_t> renamed, HiddenText hidden,
                               size_t source_size)
    : impl_(std::make_unique<Impl>(kArenaBaseBudget + kArenaBudgetPerByte * std::max(text.size(), source_size))) {
    impl_->text = text;
    impl_->renamed = std::move(renamed);
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = arena_allocate;
    options.deallocator = arena_deallocate;
    options.userdata = &impl_->arena;
    options.max_errors = 0;  // errors are never reported; do not collect them
    options.stop_on_first_error = false;
    std::call_once(g_abort_handler_installed, install_abort_handler);
    // Nothing with a destructor lives between here and the allocator or the
    // parser's assertions, which may jump back.
    if (sigsetjmp(impl_->jump, 1) == 0) {
        t_parse_in_progress = &impl_->jump;
        impl_->output = gumbo_parse_with_options(&options, text.data(), text.size());
    } else {
        impl_->output = nullptr;
    }
    t_parse_in_progress = nullptr;
    if (impl_->arena.ran_out_of_memory()) throw std::bad_alloc();
    if (impl_->output) {
        impl_->arena.soften();
        impl_->restored = Restorer(hidden, impl_->rebuilt, impl_->arena).run(impl_->output->document) &&
                          !impl_->arena.exceeded();
    }
}

bool parser_knows_tag(std::string_view lower_name) {
    return gumbo_tagn_enum(lower_name.data(), static_cast<unsigned>(lower_name.size())) != GUMBO_TAG_UNKNOWN;
}

bool ParsedDocument::text_restored() const { return impl_->restored; }

void ParsedDocument::plan_release(std::span<const Node* const> nodes) {
    Impl& m = *impl_;
    m.release_order.clear();
    m.released = 0;
    if (!m.output) return;
    constexpr size_t kKeep = SIZE_MAX;
    const std::vector<void*>& slabs = m.arena.slabs();
    std::vector<std::pair<const char*, size_t>> bases;  // (start, slab), by address
    for (size_t k = 0; k < slabs.size(); ++k)
        if (slabs[k]) bases.emplace_back(static_cast<const char*>(slabs[k]), k);
    std::sort(bases.begin(), bases.end());
    std::vector<size_t> last(slabs.size(), 0);
    if (bases.empty()) return;
    // Slabs are chunk-aligned: a table by chunk number finds a block's slab
    // when the slabs lie close together, a search by address otherwise.
    const uintptr_t low = reinterpret_cast<uintptr_t>(bases.front().first) / kChunkBytes;
    const uintptr_t high = (reinterpret_cast<uintptr_t>(bases.back().first) + kSlabBytes) / kChunkBytes;
    std::vector<uint32_t> chunk_slab;  // slab + 1, or 0
    if (high - low <= kMaxChunkTable) {
        chunk_slab.assign(high - low, 0);
        for (const auto& [base, k] : bases)
            for (size_t c = 0; c < kSlabBytes / kChunkBytes; ++c)
                chunk_slab[reinterpret_cast<uintptr_t>(base) / kChunkBytes - low + c] = static_cast<uint32_t>(k + 1);
    }
    auto mark = [&](const void* p, size_t index) {
        if (!p) return;
        auto c = static_cast<const char*>(p);
        size_t slab;
        if (!chunk_slab.empty()) {
            uintptr_t chunk = reinterpret_cast<uintptr_t>(c) / kChunkBytes;
            if (chunk < low || chunk >= high || chunk_slab[chunk - low] == 0) return;
            slab = chunk_slab[chunk - low] - 1;
        } else {
            auto it = std::upper_bound(bases.begin(), bases.end(), std::make_pair(c, kKeep));
            if (it == bases.begin()) return;
            --it;
            if (c >= it->first + kSlabBytes) return;  // a large block or not the arena's
            slab = it->second;
        }
        size_t& l = last[slab];
        if (index > l) l = index;
    };
    // Marks what one node holds besides its children.
    auto mark_node = [&](const GumboNode* n, size_t index) {
        mark(n, index);
        switch (n->type) {
        case GUMBO_NODE_DOCUMENT:
            mark(n->v.document.children.data, index);
            mark(n->v.document.name, index);
            mark(n->v.document.public_identifier, index);
            mark(n->v.document.system_identifier, index);
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            mark(n->v.element.children.data, index);
            mark(n->v.element.attributes.data, index);
            for (unsigned i = 0; i < n->v.element.attributes.length; ++i) {
                auto* a = static_cast<const GumboAttribute*>(n->v.element.attributes.data[i]);
                mark(a, index);
                mark(a->name, index);
                mark(a->value, index);
            }
            break;
        default: mark(n->v.text.text, index); break;
        }
    };
    // Marks a subtree, children by index, with a stack as deep as the tree
    // (a flat page of a million elements takes one entry, not a million).
    // A node flagged as listed is left for its own walk.
    struct Step {
        const GumboNode* node;
        unsigned next;
    };
    std::vector<Step> stack;
    auto mark_tree = [&](const GumboNode* top, size_t index) {
        mark_node(top, index);
        stack.push_back({top, 0});
        while (!stack.empty()) {
            Step& s = stack.back();
            const GumboVector* kids = children_of(s.node);
            if (!kids || s.next >= kids->length) {
                stack.pop_back();
                continue;
            }
            auto* c = static_cast<const GumboNode*>(kids->data[s.next++]);
            if (node_flags(c) & kListedFlag) continue;
            mark_node(c, index);
            stack.push_back({c, 0});
        }
    };
    // The listed nodes are siblings (or children of templates among them):
    // none lies below another. They are flagged while the rest of the DOM
    // is walked, so that walk passes them by.
    for (const Node* n : nodes) set_node_flags(const_cast<GumboNode*>(g(n)), node_flags(g(n)) | kListedFlag);
    // Everything the DOM reaches is kept up to the last node of the list
    // below which it hangs, and to the end when it hangs below none.
    mark(m.output, kKeep);
    mark(m.output->errors.data, kKeep);
    mark_tree(m.output->document, kKeep);
    for (size_t i = 0; i < nodes.size(); ++i) {
        auto* n = const_cast<GumboNode*>(g(nodes[i]));
        set_node_flags(n, node_flags(n) & ~kListedFlag);
        mark_tree(n, i);
    }
    for (size_t k = 0; k < slabs.size(); ++k)
        if (slabs[k] && last[k] != kKeep) m.release_order.emplace_back(last[k], k);
    std::sort(m.release_order.begin(), m.release_order.end());
}

void ParsedDocument::release_through(size_t index) {
    Impl& m = *impl_;
    while (m.released < m.release_order.size() && m.release_order[m.released].first <= index)
        m.arena.release_slab(m.release_order[m.released++].second);
}

// The output lives in the arena; not calling gumbo_destroy_output avoids its
// recursive walk over the tree.
ParsedDocument::~ParsedDocument() = default;

const Node* ParsedDocument::document() const { return impl_->output ? wrap(impl_->output->document) : nullptr; }

bool ParsedDocument::was_renamed(const Node* element) const {
    if (impl_->renamed.empty() || !is_element(element)) return false;
    const char* tag = g(element)->v.element.original_tag.data;
    const char* base = impl_->text.data();
    if (!tag || tag < base || tag >= base + impl_->text.size()) return false;
    return std::binary_search(impl_->renamed.begin(), impl_->renamed.end(), static_cast<size_t>(tag - base));
}

NodeKind node_kind(const Node* node) {
    switch (g(node)->type) {
    case GUMBO_NODE_DOCUMENT: return NodeKind::Document;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: return NodeKind::Element;
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA: return NodeKind::Text;
    case GUMBO_NODE_COMMENT: return NodeKind::Comment;
    }
    return NodeKind::Other;
}

bool is_element(const Node* node) {
    auto t = g(node)->type;
    return t == GUMBO_NODE_ELEMENT || t == GUMBO_NODE_TEMPLATE;
}

std::string_view node_text(const Node* node) {
    const GumboNode* n = g(node);
    switch (n->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_COMMENT: return std::string_view(n->v.text.original_text.data, n->v.text.original_text.length);
    default: return {};
    }
}

namespace {

bool is_template(const GumboNode* c) {
    return c->type == GUMBO_NODE_TEMPLATE || (c->type == GUMBO_NODE_ELEMENT && c->v.element.tag == GUMBO_TAG_TEMPLATE);
}

}  // namespace

void append_dom_children(const Node* node, std::vector<const Node*>& out) {
    const GumboVector* top = children_of(g(node));
    if (!top) return;
    bool flat = true;
    for (unsigned i = 0; i < top->length && flat; ++i) flat = !is_template(static_cast<const GumboNode*>(top->data[i]));
    if (flat) {
        auto* data = reinterpret_cast<const Node* const*>(top->data);
        out.insert(out.end(), data, data + top->length);
        return;
    }
    // Nested templates are flattened with an explicit stack of positions.
    struct Pos { const GumboVector* v; unsigned i; };
    std::vector<Pos> stack;
    stack.push_back({top, 0});
    while (!stack.empty()) {
        Pos& p = stack.back();
        if (p.i >= p.v->length) {
            stack.pop_back();
            continue;
        }
        auto* child = static_cast<const GumboNode*>(p.v->data[p.i++]);
        if (child->type == GUMBO_NODE_TEMPLATE) {
            stack.push_back({&child->v.element.children, 0});
        } else if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_TEMPLATE) {
            // A template outside HTML has no contents.
        } else {
            out.push_back(wrap(child));
        }
    }
}

const Node* TreeWalker::next() {
    if (next_) {  // the root
        last_ = std::exchange(next_, nullptr);
        descend_ = true;
        return last_;
    }
    if (last_ && descend_)
        if (const GumboVector* v = children_of(g(last_))) levels_.push_back({v, v->length, v->length});
    last_ = nullptr;
    descend_ = true;
    while (!levels_.empty()) {
        Level& l = levels_.back();
        if (l.left == 0) {
            levels_.pop_back();
            continue;
        }
        const auto* v = static_cast<const GumboVector*>(l.children);
        const unsigned i = reverse_ ? l.left - 1 : l.size - l.left;
        --l.left;
        auto* child = static_cast<const GumboNode*>(v->data[i]);
        if (child->type == GUMBO_NODE_TEMPLATE) {
            // Its contents stand in its place.
            const GumboVector* c = &child->v.element.children;
            levels_.push_back({c, c->length, c->length});
        } else if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_TEMPLATE) {
            // A template outside HTML has no contents.
        } else {
            last_ = wrap(child);
            return last_;
        }
    }
    return nullptr;
}

NodeList dom_children(const Node* node) {
    const GumboVector* v = children_of(g(node));
    if (!v) return {};
    bool flat = true;
    for (unsigned i = 0; i < v->length && flat; ++i) flat = !is_template(static_cast<const GumboNode*>(v->data[i]));
    if (flat) return NodeList(reinterpret_cast<const Node* const*>(v->data), v->length);
    std::vector<const Node*> out;
    append_dom_children(node, out);
    return NodeList(std::move(out));
}

std::string element_local_name(const Node* node) {
    if (!is_element(node)) return {};
    const GumboElement& e = g(node)->v.element;
    std::string name;
    if (e.tag != GUMBO_TAG_UNKNOWN) {
        name = gumbo_normalized_tagname(e.tag);
    } else {
        GumboStringPiece piece = e.original_tag;
        if (piece.data && piece.length) {
            gumbo_tag_from_original_text(&piece);
            ascii_lower_into(name, std::string_view(piece.data, piece.length));
        }
    }
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG && !name.empty()) {
        GumboStringPiece piece{name.data(), name.size()};
        if (const char* adjusted = gumbo_normalize_svg_tagname(&piece)) name = adjusted;
    }
    return name;
}

std::vector<Attribute> element_attributes(const Node* node) {
    std::vector<Attribute> out;
    if (!is_element(node)) return out;
    const GumboVector& attrs = g(node)->v.element.attributes;
    out.reserve(attrs.length);
    for (unsigned i = 0; i < attrs.length; ++i) {
        auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
        out.push_back({a->name ? std::string_view(a->name) : std::string_view(),
                       a->value ? std::string_view(a->value) : std::string_view()});
    }
    return out;
}

std::optional<std::string_view> html_attr_value(const Node* node, std::string_view name) {
    if (!is_element(node)) return std::nullopt;
    const GumboVector& attrs = g(node)->v.element.attributes;
    for (unsigned i = 0; i < attrs.length; ++i) {
        auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
        const char* an = a->name;
        // Names are NUL-terminated: compare without measuring them first.
        if (!an || std::strncmp(an, name.data(), name.size()) != 0 || an[name.size()] != '\0') continue;
        return a->value ? std::string_view(a->value) : std::string_view();
    }
    return std::nullopt;
}

std::optional<std::string_view> id_attribute(const Node* node) {
    const GumboNode* n = g(node);
    if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE) return std::nullopt;
    const GumboVector& attrs = n->v.element.attributes;
    for (unsigned i = 0; i < attrs.length; ++i) {
        auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
        const char* an = a->name;
        if (an && an[0] == 'i' && an[1] == 'd' && an[2] == '\0')
            return a->value ? std::string_view(a->value) : std::string_view();
    }
    return std::nullopt;
}

std::string html_text_content(const Node* node) {
    std::string out;
    std::vector<const Node*> stack{node};
    std::vector<const Node*> kids;
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (node_kind(n) == NodeKind::Text) {
            out += node_text(n);
            continue;
        }
        kids.clear();
        append_dom_children(n, kids);
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    return out;
}

bool is_block_element(std::string_view n) {
    static constexpr std::string_view kNames[] = {
        "p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "dl", "hr", "pre",
        "div", "nav", "main", "table", "aside", "figure", "header", "footer",
        "section", "article", "blockquote"};
    for (std::string_view k : kNames)
        if (k == n) return true;
    return false;
}

}  // namespace quillery::html::dom
