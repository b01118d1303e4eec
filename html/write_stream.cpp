// The HTML writer fed one top-level block at a time.
#include <string>

#include "html/html.hpp"
#include "html/writer.hpp"

namespace quillery::html {
namespace {

// Text is passed on once this much has gathered: small enough to stay in
// the cache between blocks, big enough that passing it on costs little.
constexpr size_t kFlushBytes = size_t{128} << 10;
// The whole text's last bytes decide whether its final line break is
// doubled; they stay until the end.
constexpr size_t kKeptTailBytes = 2;

// Passes the text on, all but its last bytes.
struct TailKeeper final : detail::TextFlusher {
    explicit TailKeeper(TextSink& s) : sink(s) {}
    void flush(std::string& out) override {
        if (out.size() <= kKeptTailBytes) return;
        // Pieces end on a character boundary.
        size_t n = out.size() - kKeptTailBytes;
        while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
        if (n == 0) return;
        sink.append(std::string_view(out).substr(0, n));
        out.erase(0, n);
    }
    TextSink& sink;
};

}  // namespace

struct HtmlBlockStream::Impl {
    explicit Impl(TextSink& s) : sink(s), flusher(s), writer(out, "", false, false, WrapMode::none()) {
        out.reserve(kFlushBytes + (kFlushBytes >> 2));
        // A long block goes out while it is written.
        writer.flush_past(kFlushBytes, flusher);
    }
    TextSink& sink;
    TailKeeper flusher;
    std::string out;
    detail::HtmlWriter writer;
    detail::NoteStream notes;
    bool any_block = false;
    bool failed = false;

    void flush() { flusher.flush(out); }
};

HtmlBlockStream::HtmlBlockStream(TextSink& sink) : impl_(std::make_unique<Impl>(sink)) {}
HtmlBlockStream::~HtmlBlockStream() = default;

bool HtmlBlockStream::block(ast::Block& b) {
    Impl& s = *impl_;
    if (s.failed) return false;
    const size_t start = s.out.size();
    s.writer.streamed_block(b, s.notes.codes_counted());
    if (s.writer.note_seen()) {
        // Rendering stopped at the first note: the block is written again
        // with its notes numbered.
        s.out.resize(start);
        s.writer.streamed_block_again(b, s.notes.plan_block(b));
        s.notes.keep_bodies();
    } else {
        s.notes.count_codes(s.writer.codes_in_block());
    }
    if (s.writer.flattened()) {
        s.failed = true;
        return false;
    }
    s.out += '\n';
    s.any_block = true;
    b = ast::Block();
    if (s.out.size() >= kFlushBytes) s.flush();
    return true;
}

bool HtmlBlockStream::finish() {
    Impl& s = *impl_;
    if (s.failed) return false;
    if (!s.any_block) s.out += '\n';
    if (s.out.ends_with("\n\n")) s.out.pop_back();
    if (!s.notes.empty()) {
        s.writer.streamed_footnotes(s.notes.section_plan());
        if (s.writer.flattened()) {
            s.failed = true;
            return false;
        }
    }
    s.sink.append(s.out);
    s.out.clear();
    return true;
}

}  // namespace quillery::html
