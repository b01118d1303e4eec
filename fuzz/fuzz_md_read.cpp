// Fuzzes the Markdown reader in its three dialects and writes each document
// as JSON. Checks that the reader either fails with one of its two errors or
// gives a document whose JSON form is written; written block by block as
// it is read, its JSON and HTML are those of the whole document.
//
// The input is read as Markdown tokens so that random bytes (the standalone
// driver's) still make nested quotes, lists, fences, tables, notes and HTML:
// a first byte below 0x20 keeps the input as raw text (when it is UTF-8),
// anything else maps each byte to a token or a letter. Seeds:
// fuzz/seeds/fuzz_md_read (raw texts of shapes that once took quadratic
// time); dictionary: fuzz/fuzz_md.dict.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ast/json.hpp"
#include "html/write/write.hpp"
#include "markdown/read/read.hpp"
#include "unicode/unicode.hpp"

using namespace quillery;

namespace {

constexpr std::string_view kTokens[] = {
    "\n", "\n", "\n\n", " ", "  ", "    ", "\t", "> ", ">", "- ", "* ", "+ ", "1. ", "2) ", "99999999999999999999. ",
    "[ ] ", "[x] ", "```", "~~~", "```py x\n", "```{.c #i}\n", "|", " | ", "|---|", "|:-:|", "---", "***", "===",
    "# ", "## ", "#", "[^a]", "[^a]: ", "[^b]: ", "^[", "]", "[", "](", ")", "![", "{#id .cl k=v}", "{", "}", "<div>",
    "</div>", "<span>", "</span>", "<!-- ", " -->", "<pre>", "</pre>", "<!DOCTYPE html>", "<![CDATA[", "]]>", "<?", "?>",
    "<http://x.y>", "<a@b.c>", "www.x.y", "$", "$$", "~~", "~", "^", "*", "**", "_", "__", "`", "``", "\\", "\\>",
    "&amp;", "&#", ";", "\"", "'", "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x98", "\xE2\x80\x99", "\xC3\xA9",
    "Term\n: ", ": ", "---\n", "title: x\n", "- item\n", "k: |\n", "[x]: /u\n", "\r", "\r\n", "\xC2\xA0"};
constexpr size_t kTokenCount = sizeof kTokens / sizeof kTokens[0];

std::string tokens_to_text(const uint8_t* data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        if (b >= 0xE0) text += static_cast<char>('a' + (b - 0xE0) % 26);
        else text.append(kTokens[b % kTokenCount]);
    }
    return text;
}

// JSON text gathered in a string.
class StringJsonSink final : public ast::JsonSink {
public:
    void append(std::string_view piece) override { text.append(piece); }
    std::string text;
};

// Writes the blocks as they are read, as Markdown to JSON does, and long
// paragraphs from their beginnings on while they are read.
class JsonAsRead final : public markdown::DocumentSink {
public:
    void head(ast::Pandoc& head) override { stream.emplace(head, out); }
    void blocks(ast::Blocks& batch) override {
        for (ast::Block& b : batch) stream->block(b);
    }
    bool takes_paragraph_pieces() const override { return true; }
    void paragraph_piece(uint64_t id, ast::Inlines& piece) override { ahead[id].append(piece); }
    void paragraph_end(uint64_t id, ast::Block& rest) override {
        if (!ahead.count(id)) abort();
        stream->paragraph(rest, ahead[id]);
        ahead.erase(id);
    }
    StringJsonSink out;
    std::optional<ast::JsonBlockStream> stream;
    std::map<uint64_t, ast::JsonInlinesAhead> ahead;
};

// HTML text gathered in a string.
class StringTextSink final : public html::TextSink {
public:
    void append(std::string_view piece) override { text.append(piece); }
    std::string text;
};

// Writes the blocks as HTML as they are read, as Markdown to HTML does
// (which takes no piece holding a note), or taking such pieces too.
class HtmlAsRead final : public markdown::DocumentSink {
public:
    explicit HtmlAsRead(bool notes_in_pieces) : notes_in_pieces(notes_in_pieces) {}
    void head(ast::Pandoc&) override {}
    void blocks(ast::Blocks& batch) override {
        for (ast::Block& b : batch) whole = whole || !stream.block(b);
    }
    bool takes_paragraph_pieces() const override { return true; }
    bool takes_notes_in_pieces() const override { return notes_in_pieces; }
    void paragraph_piece(uint64_t id, ast::Inlines& piece) override {
        whole = whole || !stream.paragraph_piece(id, piece);
    }
    void paragraph_end(uint64_t id, ast::Block& rest) override { whole = whole || !stream.paragraph_end(id, rest); }
    bool notes_in_pieces;
    StringTextSink out;
    html::HtmlBlockStream stream{out};
    bool whole = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text;
    if (size > 0 && data[0] < 0x20) {
        text.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
        if (!unicode::is_valid_utf8(text)) return 0;
    } else {
        text = tokens_to_text(data, size);
    }
    for (auto flavour : {markdown::MarkdownFlavour::CommonMark, markdown::MarkdownFlavour::Gfm,
                         markdown::MarkdownFlavour::Pandoc}) {
        auto doc = markdown::read_markdown(text, flavour);
        if (!doc) {
            if (markdown::display_markdown_error(doc.error()).empty()) abort();
            continue;
        }
        std::string json = ast::write_json(doc.value());
        if (json.empty()) abort();
        // Written block by block as it is read, the document is the same,
        // also with every long paragraph cut at every node.
        for (bool everywhere : {false, true}) {
            markdown::cut_long_paragraphs_everywhere(everywhere);
            JsonAsRead as_read;
            if (markdown::read_markdown_into(text, flavour, as_read) || !as_read.stream) abort();
            as_read.stream->finish();
            if (as_read.out.text != json || !as_read.ahead.empty()) abort();
        }
        markdown::cut_long_paragraphs_everywhere(false);
        // So is its HTML, unless the writer asks for the whole document.
        std::string page;
        html::write_html_default(page, doc.value());
        for (bool everywhere : {false, true}) {
            markdown::cut_long_paragraphs_everywhere(everywhere);
            for (bool notes_in_pieces : {false, true}) {
                HtmlAsRead html_as_read(notes_in_pieces);
                if (markdown::read_markdown_into(text, flavour, html_as_read)) abort();
                if (!html_as_read.whole && html_as_read.stream.finish() && html_as_read.out.text != page) abort();
            }
        }
        markdown::cut_long_paragraphs_everywhere(false);
    }
    return 0;
}
