/*
 * Checks the JSON writer byte for byte: the empty document, number and string formatting, node
 * shapes, a stored fixture, and the streaming ways of writing (consuming, block by block and
 * paragraph by paragraph). Expected strings are literal JSON, so a change in key order, spacing or
 * number format shows up here. Streaming output is compared with write_json on the same document.
 * A sink that throws bad_alloc must stop each way of writing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "ast/json.hpp"
#include "canonical.hpp"

using namespace quillery::ast;

namespace {

// Binary mode compares the fixture's bytes, line endings included; a file that cannot be opened
// reads as empty and fails the comparison.
std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(QUILLERY_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string width_json(double w) {
    std::string out;
    append_json_double(out, w);
    return out;
}

}  // namespace

TEST(JsonWrite, EmptyDocument) {
    // The default document carries API version 1,23,1 with empty meta and blocks, and
    // document_from_blocks of no blocks must equal it.
    EXPECT_EQ(write_json(empty_document()), R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]})");
    EXPECT_EQ(document_from_blocks({}), empty_document());
}

TEST(JsonWrite, Doubles) {
    const double inf = std::numeric_limits<double>::infinity();
    // Values with a decimal exponent from -5 to 15 stay in plain notation, so 9007199254740992.0
    // is written in full and whole numbers keep a trailing .0, while 1e16 and 0.000001 switch to
    // exponent form. NaN and both infinities become null, and negative zero keeps its sign.
    const std::pair<double, const char*> cases[] = {
        {0.5, "0.5"},
        {1.0, "1.0"},
        {0.1, "0.1"},
        {1e16, "1e+16"},
        {1.25e-7, "1.25e-7"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {std::nan(""), "null"},
        {inf, "null"},
        {-inf, "null"},
        {250, "250.0"},
        {12.5, "12.5"},
        {1e15, "1000000000000000.0"},
        {1.5e15, "1500000000000000.0"},
        {123456789012345.6, "123456789012345.6"},
        {0.05, "0.05"},
        {0.00001, "0.00001"},
        {0.000012345, "0.000012345"},
        {0.000001, "1e-6"},
        {1.5e300, "1.5e+300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-2.5, "-2.5"},
        {0.30000000000000004, "0.30000000000000004"},
        {9007199254740993.0, "9007199254740992.0"},  // 2^53 + 1 rounds to 2^53 (E = 15)
        {1e17, "1e+17"},
        {12345678901234567890.0, "1.2345678901234567e+19"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(width_json(value), text) << value;
}

TEST(JsonWrite, StringEscapes) {
    std::string out;
    // The length 19 keeps the NUL and the bytes after it; splitting the literal after \x1f stops
    // the e being read as another hex digit.
    append_json_string(out, std::string("a\tb\"c\\d\x1f" "e\xc3\xa9\x7f/\x0b\x00\b\f\r\n", 19));
    EXPECT_EQ(out, "\"a\\tb\\\"c\\\\d\\u001fe\xc3\xa9\x7f/\\u000b\\u0000\\b\\f\\r\\n\"");
}

TEST(JsonWrite, Shapes) {
    Pandoc doc = document_from_blocks({
        Header{2, Attr{}, {Str{"Hi"}}},
        HorizontalRule{},
        Para{},
        Para{{Space{}, SoftBreak{}, LineBreak{}}},
    });
    // Inserted as b, B, a but written as B, a, b: meta keys come out in byte order.
    doc.meta["b"] = MetaBool{true};
    doc.meta["B"] = MetaString{"x"};
    doc.meta["a"] = MetaList{};
    // Nodes without a payload, such as HorizontalRule and Space, have only a t field, yet an empty
    // Para still writes c as an empty array.
    EXPECT_EQ(write_json(doc),
              R"({"pandoc-api-version":[1,23,1],"meta":{"B":{"t":"MetaString","c":"x"},"a":{"t":"MetaList","c":[]},)"
              R"("b":{"t":"MetaBool","c":true}},"blocks":[{"t":"Header","c":[2,["",[],[]],[{"t":"Str","c":"Hi"}]]},)"
              R"({"t":"HorizontalRule"},{"t":"Para","c":[]},{"t":"Para","c":[{"t":"Space"},{"t":"SoftBreak"},{"t":"LineBreak"}]}]})");
}

TEST(JsonWrite, CaptionsWidthsAndLists) {
    Table t;
    t.colspecs = {ColSpec{Alignment::AlignLeft, ColWidth{std::nan("")}}, ColSpec{}};
    Figure f;
    // An empty but present short caption writes [], where the table's absent one writes null; a
    // NaN column width writes null inside ColWidth.
    f.caption.short_caption = Inlines{};
    Pandoc doc = document_from_blocks({t, f, OrderedList{ListAttributes{-3, ListNumberStyle::Decimal, ListNumberDelim::Period}, {}}});
    doc.api_version = {};
    EXPECT_EQ(write_json(doc),
              R"({"pandoc-api-version":[],"meta":{},"blocks":[{"t":"Table","c":[["",[],[]],[null,[]],)"
              R"([[{"t":"AlignLeft"},{"t":"ColWidth","c":null}],[{"t":"AlignDefault"},{"t":"ColWidthDefault"}]],)"
              R"([["",[],[]],[]],[],[["",[],[]],[]]]},{"t":"Figure","c":[["",[],[]],[[],[]],[]]},)"
              R"({"t":"OrderedList","c":[[-3,{"t":"Decimal"},{"t":"Period"}],[]]}]})");
}

TEST(JsonWrite, Citation) {
    Citation c;
    c.citation_id = "k";
    c.citation_mode = CitationMode::AuthorInText;
    // The most negative note number must still be written in full.
    c.citation_note_num = INT64_MIN;
    c.citation_hash = 3;
    Pandoc doc = document_from_blocks({Plain{{Cite{{c}, {}}}}});
    EXPECT_EQ(write_json(doc),
              R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[{"t":"Plain","c":[{"t":"Cite","c":[[{"citationId":"k",)"
              R"("citationPrefix":[],"citationSuffix":[],"citationMode":{"t":"AuthorInText"},)"
              R"("citationNoteNum":-9223372036854775808,"citationHash":3}],[]]}]}]})");
}

TEST(JsonWrite, CanonicalFixture) {
    const std::string written = write_json(canonical::document());
    // Setting QUILLERY_WRITE_FIXTURES rewrites the fixture from the current output first, so the
    // test passes and any change shows as a difference in the fixture file.
    if (std::getenv("QUILLERY_WRITE_FIXTURES")) {
        std::ofstream(std::string(QUILLERY_FIXTURES) + "/canonical.json", std::ios::binary) << written;
    }
    EXPECT_EQ(written, read_fixture("canonical.json"));
}

// The writer that frees each block once written gives the same text, in
// pieces that each end on a character boundary, and leaves the document empty.
TEST(JsonWrite, ConsumingWriterGivesTheSameText) {
    // whole_characters turns false if a piece starts with a UTF-8 continuation byte (top bits 10),
    // meaning a multi-byte character was split between two appends.
    struct Pieces final : JsonSink {
        std::string text;
        bool whole_characters = true;
        void append(std::string_view piece) override {
            if (!piece.empty() && (static_cast<unsigned char>(piece.front()) & 0xC0) == 0x80) whole_characters = false;
            text.append(piece);
        }
    };
    // Enough non-ASCII text that the writer's 64 KB stage fills mid-document.
    Blocks many;
    for (int i = 0; i < 3000; ++i) many.push_back(Para{{Str{"é€𝄞 " + std::to_string(i)}, Space{}, Str{"\"\\\n"}}});
    // doc is a fresh copy on each iteration, so the move leaves the source documents intact;
    // expected is taken before the move, while doc still has its blocks.
    for (Pandoc doc : {canonical::document(), document_from_blocks(many)}) {
        const std::string expected = write_json(doc);
        Pieces sink;
        write_json_consuming(std::move(doc), sink);
        EXPECT_EQ(sink.text, expected);
        EXPECT_TRUE(sink.whole_characters);
        EXPECT_TRUE(doc.blocks.empty());
    }
    // Handed over block by block (as a reader writing as it reads does):
    // the same text, each block left empty once written.
    for (const Pandoc& doc : {canonical::document(), document_from_blocks(many), empty_document()}) {
        Pieces sink;
        {
            JsonBlockStream stream(doc, sink);
            // The blocks are copies, so block() emptying them leaves doc whole for the write_json
            // call below.
            for (Block b : doc.blocks) {
                stream.block(b);
                EXPECT_EQ(b, Block());
            }
            stream.finish();
            EXPECT_EQ(sink.text, write_json(doc));
        }
        EXPECT_TRUE(sink.whole_characters);
    }
}

// A sink that runs out of memory stops the writing with bad_alloc, however
// often it is asked again: the writer hands it on to the caller, every way
// the writer is driven, and never ends the process (a write retried while
// the exception unwinds would).
TEST(JsonWrite, SinkOutOfMemoryReachesTheCaller) {
    // Once a piece does not fit, room drops to zero, so every later non-empty piece throws too;
    // calls counts each attempt.
    struct Exhausted final : JsonSink {
        size_t room;
        size_t calls = 0;
        explicit Exhausted(size_t bytes) : room(bytes) {}
        void append(std::string_view piece) override {
            ++calls;
            if (piece.size() > room) {
                room = 0;
                throw std::bad_alloc();
            }
            room -= piece.size();
        }
    };
    Blocks many;
    for (int i = 0; i < 20000; ++i) many.push_back(Para{{Str{"word " + std::to_string(i)}, Space{}, Str{"\x01\x02"}}});
    const Pandoc doc = document_from_blocks(many);
    const size_t whole = write_json(doc).size();
    // The sink fails on its first byte, early, just past one 64 KB stage, midway, and on the last
    // byte.
    for (size_t room : {size_t{0}, size_t{100}, size_t{65536 + 7}, whole / 2, whole - 1}) {
        {
            Exhausted sink(room);
            EXPECT_THROW(write_json_document(doc, sink), std::bad_alloc) << room;
            // An append was attempted, so the throw came from the sink.
            EXPECT_GE(sink.calls, 1u);
        }
        {
            Exhausted sink(room);
            Pandoc copy = doc;
            EXPECT_THROW(write_json_consuming(std::move(copy), sink), std::bad_alloc) << room;
        }
        {
            Exhausted sink(room);
            const auto streamed = [&] {
                JsonBlockStream stream(doc, sink);
                for (Block b : doc.blocks) stream.block(b);
                stream.finish();
            };
            EXPECT_THROW(streamed(), std::bad_alloc) << room;
        }
        {
            Exhausted sink(room);
            const auto ahead = [&] {
                JsonBlockStream stream(doc, sink);
                JsonInlinesAhead texts;
                // Every block in many is a Para; its inlines go into texts, and a small fixed
                // paragraph is written with them through paragraph().
                for (const Block& b : doc.blocks) {
                    Inlines first = b.as<Para>().content;
                    texts.append(first);
                    Block rest = Para{{Str{"end"}}};
                    stream.paragraph(rest, texts);
                }
                stream.finish();
            };
            EXPECT_THROW(ahead(), std::bad_alloc) << room;
        }
    }
}
