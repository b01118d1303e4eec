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

}  // namespace

struct HtmlBlockStream::Impl {
    explicit Impl(TextSink& s) : sink(s), writer(out, "", false, false, WrapMode::none()) {
        out.reserve(kFlushBytes + (kFlushBytes >> 2));
    }
    TextSink& sink;
    std::string out;
    detail::HtmlWriter writer;
    detail::NoteStream notes;
    bool any_block = false;
    bool failed = false;

    void flush() {
        if (out.size() <= kKeptTailBytes) return;
        const size_t n = out.size() - kKeptTailBytes;
        sink.append(std::string_view(out).substr(0, n));
        out.erase(0, n);
    }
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
