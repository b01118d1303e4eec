#include "src/dispatch.hpp"

#include <unordered_map>
#include <utility>

#include "src/memory.hpp"
#include "src/resources.hpp"

#include "ast/json.hpp"
#include "asciidoc/asciidoc.hpp"
#include "docx/read.hpp"
#include "docx/write.hpp"
#include "odt/read.hpp"
#include "odt/write.hpp"
#include "epub/epub.hpp"
#include "html/write/write.hpp"
#include "html/read/read.hpp"
#include "ipynb/ipynb.hpp"
#include "latex/latex.hpp"
#include "markdown/write/write.hpp"
#include "markdown/read/read.hpp"
#include "rst/rst.hpp"
#include "text/plain.hpp"

namespace quillery::src {
namespace {

// A Markdown document at least this long that had notes written as HTML
// hands back the memory of their bodies (small blocks all over the
// allocator's heap) once written.
constexpr size_t kTrimAfterNotesBytes = size_t{1} << 20;

using ReadResult = Result<ast::Pandoc, ConvertError>;
using ReadMediaResult = Result<ast::DocumentWithMedia, ConvertError>;
using WriteResult = Result<std::string, ConvertError>;

// Adapters from a reader's or writer's own result to the dispatch's: the
// error becomes Invalid for format F with the error's display text.
template <DocumentFormat F, class T, class E>
Result<T, ConvertError> checked(Result<T, E> r) {
    if (r) return std::move(r).value();
    return Err{to_invalid(r.error(), F)};
}
// For the writers that cannot fail.
inline WriteResult written(std::string out) { return out; }

enum class Input : uint8_t {
    Text,   // checked to be UTF-8 before the reader sees it
    Bytes,  // handed over unchecked
};

using ReadFn = ReadResult (*)(std::string_view input);
using ReadMediaFn = ReadMediaResult (*)(std::string_view input);
// `input_bytes`: the size of the input the document was read from, which
// bounds what the text writers' padded tables may take.
using WriteFn = WriteResult (*)(const ast::Pandoc& doc, const ast::ResourceLookup& lookup, uint64_t input_bytes);

struct ReaderRow {
    Input input;
    ReadFn read;              // null: the format is output only
    ReadMediaFn read_media;   // null: the reader keeps no media
};

struct WriterRow {
    WriteFn write;
};

// ---- The reader and writer of each format, one row per code. ----
//
// Wiring a new reader or writer: fill the format's row with a lambda that
// calls the subsystem's entry, pass a fallible result through
// `checked<DocumentFormat::X>(...)` (its error type needs
// `std::string display() const`), and add one target_link_libraries line in
// src/CMakeLists.txt. For example:
//   /* Gfm */ {Input::Text, [](std::string_view t) { return checked<DocumentFormat::Gfm>(markdown::read_gfm(t)); }, nullptr},
//   /* Html */ {[](const ast::Pandoc& d, const ast::ResourceLookup&, uint64_t) { return written(html::write_html_default(d)); }},
//   /* Docx */ {Input::Bytes, [](std::string_view b) { return checked<DocumentFormat::Docx>(docx::read_docx_without_media(b)); },
//               [](std::string_view b) { return checked<DocumentFormat::Docx>(docx::read_docx_with_media(b)); }},
// A Text reader gets input already checked to be UTF-8. Writers of docx,
// odt, epub and ipynb get the resource lookup; the others ignore it.
// Write-only formats (latex, rst, asciidoc, plain) keep a null reader; every
// other row is filled, which the checks below the tables hold.

constexpr ReaderRow kReaders[kFormatCount] = {
    /* CommonMark */ {Input::Text, [](std::string_view t) { return checked<DocumentFormat::CommonMark>(markdown::read_commonmark(t)); }, nullptr},
    /* Gfm */ {Input::Text, [](std::string_view t) { return checked<DocumentFormat::Gfm>(markdown::read_gfm(t)); }, nullptr},
    /* PandocMarkdown */ {Input::Text, [](std::string_view t) { return checked<DocumentFormat::PandocMarkdown>(markdown::read_pandoc_markdown(t)); }, nullptr},
    /* Html */ {Input::Text, [](std::string_view t) { return checked<DocumentFormat::Html>(html::read_html_default(t)); }, nullptr},
    /* Docx */ {Input::Bytes, [](std::string_view b) { return checked<DocumentFormat::Docx>(docx::read_docx_without_media(b)); },
                [](std::string_view b) { return checked<DocumentFormat::Docx>(docx::read_docx_with_media(b)); }},
    /* Odt */ {Input::Bytes, [](std::string_view b) { return checked<DocumentFormat::Odt>(odt::read_odt_without_media(b)); },
               [](std::string_view b) { return checked<DocumentFormat::Odt>(odt::read_odt_with_media(b)); }},
    /* Epub */ {Input::Bytes, [](std::string_view b) { return checked<DocumentFormat::Epub>(epub::read_epub_without_media(b)); },
                [](std::string_view b) { return checked<DocumentFormat::Epub>(epub::read_epub_with_media(b)); }},
    /* Ipynb */ {Input::Text, [](std::string_view t) { return checked<DocumentFormat::Ipynb>(ipynb::read_ipynb_without_media(t)); },
                 [](std::string_view t) { return checked<DocumentFormat::Ipynb>(ipynb::read_ipynb_with_media(t)); }},
    /* Latex */ {Input::Bytes, nullptr, nullptr},
    /* Rst */ {Input::Bytes, nullptr, nullptr},
    /* AsciiDoc */ {Input::Bytes, nullptr, nullptr},
    /* Json */ {Input::Bytes, [](std::string_view b) { return checked<DocumentFormat::Json>(ast::read_json(b)); }, nullptr},
    /* Plain */ {Input::Bytes, nullptr, nullptr},
};

// Compact JSON and one line feed.
WriteResult write_json_line(const ast::Pandoc& doc, const ast::ResourceLookup&, uint64_t) {
    std::string out;
    out.reserve(128);
    ast::write_json_document(doc, out);
    out.push_back('\n');
    return out;
}

constexpr WriterRow kWriters[kFormatCount] = {
    /* CommonMark */ {[](const ast::Pandoc& d, const ast::ResourceLookup&, uint64_t) { return written(markdown::write_commonmark(d)); }},
    /* Gfm */ {[](const ast::Pandoc& d, const ast::ResourceLookup&, uint64_t) { return written(markdown::write_gfm(d)); }},
    /* PandocMarkdown */ {[](const ast::Pandoc& d, const ast::ResourceLookup&, uint64_t) { return written(markdown::write_pandoc_markdown(d)); }},
    /* Html */ {[](const ast::Pandoc& d, const ast::ResourceLookup&, uint64_t) {
        std::string out;
        html::write_html_default(out, d);
        return written(std::move(out));
    }},
    /* Docx */ {[](const ast::Pandoc& d, const ast::ResourceLookup& l, uint64_t) { return checked<DocumentFormat::Docx>(docx::write_docx_entry(d, l)); }},
    /* Odt */ {[](const ast::Pandoc& d, const ast::ResourceLookup& l, uint64_t) { return checked<DocumentFormat::Odt>(odt::write_odt_entry(d, l)); }},
    /* Epub */ {[](const ast::Pandoc& d, const ast::ResourceLookup& l, uint64_t) { return checked<DocumentFormat::Epub>(epub::write_epub(d, l)); }},
    /* Ipynb */ {[](const ast::Pandoc& d, const ast::ResourceLookup& l, uint64_t) { return checked<DocumentFormat::Ipynb>(ipynb::write_ipynb_entry(d, l)); }},
    /* Latex */ {[](const ast::Pandoc& d, const ast::ResourceLookup&, uint64_t) { return written(latex::document_to_latex(d)); }},
    /* Rst */ {[](const ast::Pandoc& d, const ast::ResourceLookup&, uint64_t in) {
        return written(rst::document_to_rst(d, ast::PaddingBudget::for_input(in)));
    }},
    /* AsciiDoc */ {[](const ast::Pandoc& d, const ast::ResourceLookup&, uint64_t in) {
        return written(asciidoc::document_to_asciidoc(d, ast::PaddingBudget::for_input(in)));
    }},
    /* Json */ {write_json_line},
    /* Plain */ {[](const ast::Pandoc& d, const ast::ResourceLookup&, uint64_t in) {
        return written(text::document_to_plain(d, ast::PaddingBudget::for_input(in)));
    }},
};

constexpr bool every_row_filled() {
    for (unsigned code = 0; code < kFormatCount; ++code) {
        if (!kWriters[code].write) return false;
        auto f = static_cast<DocumentFormat>(code);
        bool output_only = f == DocumentFormat::Latex || f == DocumentFormat::Rst || f == DocumentFormat::AsciiDoc ||
                           f == DocumentFormat::Plain;
        if (output_only == (kReaders[code].read != nullptr)) return false;
    }
    return true;
}
static_assert(every_row_filled(), "every format is written, and read unless it is output only");

// Package and notebook outputs embed resources, so their conversion keeps
// the reader's media for the writer's lookup.
bool wants_media(DocumentFormat to) {
    return to == DocumentFormat::Docx || to == DocumentFormat::Odt || to == DocumentFormat::Epub ||
           to == DocumentFormat::Ipynb;
}

bool valid(DocumentFormat f) { return static_cast<unsigned>(f) < kFormatCount; }

// Checks the input's encoding for a text format; empty when it may be read.
std::optional<ConvertError> check_input(const ReaderRow& row, std::string_view input, DocumentFormat from,
                                       InputCheck check) {
    if (row.input != Input::Text || check == InputCheck::KnownUtf8) return std::nullopt;
    auto text = decode_text_input(input, from);
    if (!text) return std::move(text).error();
    return std::nullopt;
}

}  // namespace

Result<ast::Pandoc, ConvertError> read_document(std::string_view input, DocumentFormat from, InputCheck check) {
    if (!can_read(from)) return Err{ConvertError::output_only(from)};
    const ReaderRow& row = kReaders[static_cast<unsigned>(from)];
    if (auto bad = check_input(row, input, from, check)) return Err{std::move(*bad)};
    return row.read(input);
}

Result<ast::DocumentWithMedia, ConvertError> read_document_with_media(std::string_view input, DocumentFormat from,
                                                                      InputCheck check) {
    if (can_read(from)) {
        const ReaderRow& row = kReaders[static_cast<unsigned>(from)];
        if (row.read_media) {
            if (auto bad = check_input(row, input, from, check)) return Err{std::move(*bad)};
            return row.read_media(input);
        }
    }
    auto doc = read_document(input, from, check);
    if (!doc) return Err{std::move(doc).error()};
    return ast::DocumentWithMedia{std::move(doc).value(), {}};
}

Result<std::string, ConvertError> write_document(const ast::Pandoc& doc, DocumentFormat to,
                                                 const ast::ResourceLookup& lookup, uint64_t input_bytes) {
    if (!valid(to)) return Err{ConvertError::invalid(to, "unknown format")};
    return kWriters[static_cast<unsigned>(to)].write(doc, lookup, input_bytes);
}

void write_json_output(ast::Pandoc&& doc, ast::JsonSink& sink) {
    ast::write_json_consuming(std::move(doc), sink);
    sink.append("\n");
}

namespace {

markdown::MarkdownFlavour markdown_flavour(DocumentFormat from) {
    return from == DocumentFormat::CommonMark ? markdown::MarkdownFlavour::CommonMark
           : from == DocumentFormat::Gfm      ? markdown::MarkdownFlavour::Gfm
                                              : markdown::MarkdownFlavour::Pandoc;
}

// Writes each block as the reader hands it over, then frees it.
class JsonAsRead final : public markdown::DocumentSink {
public:
    explicit JsonAsRead(ast::JsonSink& sink) : sink_(sink) {}
    void head(ast::Pandoc& head) override { stream_.emplace(head, sink_); }
    void blocks(ast::Blocks& batch) override {
        for (ast::Block& b : batch) stream_->block(b);
    }
    // A long paragraph's beginning is written as it is read, and put in
    // its place when the paragraph's turn comes.
    bool takes_paragraph_pieces() const override { return true; }
    void paragraph_piece(uint64_t id, ast::Inlines& piece) override { ahead_[id].append(piece); }
    void paragraph_end(uint64_t id, ast::Block& rest) override {
        auto it = ahead_.find(id);
        if (it == ahead_.end()) {
            stream_->block(rest);
            return;
        }
        stream_->paragraph(rest, it->second);
        ahead_.erase(it);
    }
    void finish() {
        if (!stream_) return;
        stream_->finish();
        sink_.append("\n");
    }

private:
    ast::JsonSink& sink_;
    std::optional<ast::JsonBlockStream> stream_;
    std::unordered_map<uint64_t, ast::JsonInlinesAhead> ahead_;
};

}  // namespace

bool json_as_read(DocumentFormat from) {
    return from == DocumentFormat::CommonMark || from == DocumentFormat::Gfm || from == DocumentFormat::PandocMarkdown;
}

std::optional<ConvertError> convert_to_json_as_read(std::string_view input, DocumentFormat from,
                                                    ast::JsonSink& sink, InputCheck check) {
    if (!json_as_read(from)) return ConvertError::invalid(from, "not a format read as it is written");
    const ReaderRow& row = kReaders[static_cast<unsigned>(from)];
    if (auto bad = check_input(row, input, from, check)) return bad;
    JsonAsRead out(sink);
    if (auto error = markdown::read_markdown_into(input, markdown_flavour(from), out)) return to_invalid(*error, from);
    out.finish();
    return std::nullopt;
}

namespace {

// Writes each block as the reader hands it over, then frees it; once the
// writer asks for the whole document it takes nothing more.
class HtmlAsRead final : public markdown::DocumentSink {
public:
    explicit HtmlAsRead(html::TextSink& sink) : stream_(sink) {}
    void head(ast::Pandoc&) override {}
    void blocks(ast::Blocks& batch) override {
        for (ast::Block& b : batch) {
            if (whole_) return;
            whole_ = !stream_.block(b);
        }
    }
    // A long paragraph's beginning is written as it is read, and put in
    // its place when the paragraph's turn comes.
    bool takes_paragraph_pieces() const override { return true; }
    // Notes are numbered where their paragraph stands: a piece holding one
    // would make the document be written whole.
    bool takes_notes_in_pieces() const override { return false; }
    void paragraph_piece(uint64_t id, ast::Inlines& piece) override {
        if (!whole_) whole_ = !stream_.paragraph_piece(id, piece);
    }
    void paragraph_end(uint64_t id, ast::Block& rest) override {
        if (!whole_) whole_ = !stream_.paragraph_end(id, rest);
    }
    bool pad_short_rows() override {
        stream_.pad_short_rows();
        return true;
    }
    // False when the document is to be written whole.
    bool finish() { return !whole_ && stream_.finish(); }
    bool held_notes() const { return stream_.held_notes(); }

private:
    html::HtmlBlockStream stream_;
    bool whole_ = false;
};

}  // namespace

bool html_as_read(DocumentFormat from) { return json_as_read(from); }

std::optional<ConvertError> convert_to_html_as_read(std::string_view input, DocumentFormat from,
                                                    html::TextSink& sink, bool& whole, InputCheck check) {
    whole = false;
    if (!html_as_read(from)) return ConvertError::invalid(from, "not a format read as it is written");
    const ReaderRow& row = kReaders[static_cast<unsigned>(from)];
    if (auto bad = check_input(row, input, from, check)) return bad;
    bool notes = false;
    {
        HtmlAsRead out(sink);
        if (auto error = markdown::read_markdown_into(input, markdown_flavour(from), out))
            return to_invalid(*error, from);
        whole = !out.finish();
        notes = out.held_notes();
    }
    // The bodies of a big document's notes, held to the end in many small
    // blocks, go back before the caller makes its result of the text.
    if (notes && input.size() >= kTrimAfterNotesBytes) return_freed_memory_while_alone();
    return std::nullopt;
}

Result<std::string, ConvertError> convert_document(std::string_view input, DocumentFormat from, DocumentFormat to,
                                                   InputCheck check) {
    if (wants_media(to)) {
        auto read = read_document_with_media(input, from, check);
        if (!read) return Err{std::move(read).error()};
        const ast::DocumentWithMedia& got = read.value();
        MediaMapLookup in_map(got.media);
        DataUriThenLookup lookup(in_map);
        return write_document(got.document, to, lookup, input.size());
    }
    auto doc = read_document(input, from, check);
    if (!doc) return Err{std::move(doc).error()};
    return write_document(doc.value(), to, NoMediaLookup{}, input.size());
}

}  // namespace quillery::src
