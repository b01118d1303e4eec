// The HTML writer fed one top-level block at a time.
#include <string>
#include <unordered_map>
#include <vector>

#include "html/write/write.hpp"
#include "html/write/write_internal.hpp"

namespace quillery::html {
namespace {

// Text is passed on once this much has gathered: small enough to stay in
// the cache between blocks, big enough that passing it on costs little.
constexpr size_t kFlushBytes = size_t{128} << 10;
// The whole text's last bytes decide whether its final line break is
// doubled; they stay until the end.
constexpr size_t kKeptTailBytes = 2;
// The text of a long paragraph's pieces is kept in strings of about this
// size, each freed once passed on.
constexpr size_t kAheadBytes = size_t{1} << 20;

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
    explicit Impl(TextSink& s)
        : sink(s), flusher(s), writer(out, "", false, false, WrapMode::none()),
          piece_writer(piece_out, "", false, false, WrapMode::none()) {
        out.reserve(kFlushBytes + (kFlushBytes >> 2));
        // A long block goes out while it is written.
        writer.flush_past(kFlushBytes, flusher);
    }
    TextSink& sink;
    TailKeeper flusher;
    std::string out;
    detail::HtmlWriter writer;
    detail::NoteStream notes;
    // Pieces of long paragraphs: rendered into piece_out, kept by paragraph.
    std::string piece_out;
    detail::HtmlWriter piece_writer;
    std::unordered_map<uint64_t, std::vector<std::string>> ahead;
    bool any_block = false;
    bool failed = false;

    bool fail() {
        failed = true;
        return false;
    }
    // After a block was written (and `b` freed by the caller).
    void block_done() {
        out += '\n';
        any_block = true;
        if (out.size() >= kFlushBytes) flush();
    }

    void flush() { flusher.flush(out); }
};

HtmlBlockStream::HtmlBlockStream(TextSink& sink) : impl_(std::make_unique<Impl>(sink)) {}
HtmlBlockStream::~HtmlBlockStream() = default;

void HtmlBlockStream::pad_short_rows() {
    impl_->writer.pad_short_rows(true);
    impl_->piece_writer.pad_short_rows(true);
}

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
    b = ast::Block();
    s.block_done();
    return true;
}

bool HtmlBlockStream::paragraph_piece(uint64_t id, ast::Inlines& piece) {
    Impl& s = *impl_;
    if (s.failed) return false;
    std::vector<std::string>& kept = s.ahead[id];
    if (!kept.empty() && kept.back().size() < kAheadBytes) s.piece_out.swap(kept.back());
    s.piece_writer.streamed_piece(piece);
    // Notes are numbered where the paragraph stands.
    if (s.piece_writer.note_seen() || s.piece_writer.flattened()) return s.fail();
    piece = ast::Inlines();
    if (!kept.empty() && kept.back().empty()) kept.back().swap(s.piece_out);
    else kept.push_back(std::move(s.piece_out));
    s.piece_out = std::string();
    return true;
}

bool HtmlBlockStream::paragraph_end(uint64_t id, ast::Block& rest) {
    Impl& s = *impl_;
    if (s.failed) return false;
    auto it = s.ahead.find(id);
    if (it == s.ahead.end()) return block(rest);
    const ast::Inlines* content = nullptr;
    const bool para = rest.is<ast::Para>();
    if (para) content = &rest.as<ast::Para>().content;
    else if (rest.is<ast::Plain>()) content = &rest.as<ast::Plain>().content;
    else return s.fail();
    if (para) s.out += "<p>";
    for (std::string& text : it->second) {
        s.out += text;
        std::string().swap(text);
        if (s.out.size() >= kFlushBytes) s.flush();
    }
    s.ahead.erase(it);
    const size_t start = s.out.size();
    s.writer.streamed_rest(rest, *content, s.notes.codes_counted());
    if (s.writer.note_seen()) {
        s.out.resize(start);
        s.writer.streamed_rest_again(rest, *content, s.notes.plan_block(rest));
        s.notes.keep_bodies();
    } else {
        s.notes.count_codes(s.writer.codes_in_block());
    }
    if (s.writer.flattened()) return s.fail();
    if (para) s.out += "</p>";
    rest = ast::Block();
    s.block_done();
    return true;
}

bool HtmlBlockStream::held_notes() const { return !impl_->notes.empty(); }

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
