/*
 * Tests for reading document JSON into the AST and writing it back. Each test feeds text to
 * read_json or read_json_value and checks one of two things: the exact error text with its line
 * and column, or the normalized text write_json gives for a document that was accepted. The small
 * builders below wrap a fragment in a fixed document prefix, so error columns in block content can
 * be worked out from known offsets. The tests cover rejected input, the nesting limit, the
 * alternative encodings that are accepted, content buffered when "c" comes before "t", a fixture
 * round trip, metadata key order and generic values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "ast/json.hpp"
#include "canonical.hpp"

using namespace quillery::ast;

namespace {

// Exactly 51 characters long, ending with the "[" of the blocks array. A block passed to doc()
// therefore starts at column 52, which is the basis of the column numbers in the tests.
const std::string kHead = R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[)";

// A document whose blocks are `blocks` (JSON text).
std::string doc(const std::string& blocks) { return kHead + blocks + "]}"; }
// Wraps the inlines in one Para. The prefix up to and including the Para's "[" is 68 characters,
// so the first inline starts at column 69. For example, in {"t":"Str","c":5} the 5 sits 15
// characters in, at column 84.
std::string para(const std::string& inlines) { return doc(R"({"t":"Para","c":[)" + inlines + "]}"); }
// Builds a Table with an empty attribute, a [null,[]] caption, a single AlignLeft column spec
// whose width is `width`, an empty head, no bodies and an empty foot. The width text starts at
// column 111. A {"t":"ColWidth","c": prefix puts the number itself at column 131.
std::string table_width(const std::string& width) {
    return doc(R"({"t":"Table","c":[["",[],[]],[null,[]],[[{"t":"AlignLeft"},)" + width +
               R"(]],[["",[],[]],[]],[],[["",[],[]],[]]]})");
}

// Returns the error display on failure. On success it returns "OK " followed by the written
// document, so an accepted input can never equal an expected error message.
std::string error_of(const std::string& input) {
    auto r = read_json(input);
    if (r) return "OK " + write_json(r.value());
    return r.error().display();
}

// The reverse of error_of: it returns the written JSON on success and an "ERROR "-prefixed display
// on failure, so a rejected input cannot match an expected output.
std::string written(const std::string& input) {
    auto r = read_json(input);
    if (!r) return "ERROR " + r.error().display();
    return write_json(r.value());
}

// Produces n copies of `open`, then `inner`, then n copies of `close`. With n in the millions the
// result is several megabytes, which is used to probe depth handling.
std::string nested(const std::string& open, const std::string& inner, const std::string& close, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += inner;
    for (int i = 0; i < n; ++i) s += close;
    return s;
}

// Reads the fixture in binary mode from the QUILLERY_FIXTURES directory, so the round-trip test
// compares the exact bytes on disk with no newline translation.
std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(QUILLERY_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One rejected input paired with the exact text that error().display() must return: the message
// followed by " at line L column C".
struct ErrorCase {
    std::string input;
    std::string display;
};

}  // namespace

// Columns are 1-based and point at the character where the reader stopped. Empty input reports
// column 0, and a newline starts a new line at column 0. Missing-field and wrong-length errors
// point at the closing brace or bracket of the container. Duplicate-key errors point past the key
// and any blanks after it. Version parts must fit u32, and header levels must fit i64 even though
// they arrive as integers. Integer-looking text such as -0, or values beyond u64, are reported as
// floating point.
TEST(JsonRead, Errors) {
    // A minimal valid document of 53 characters, so anything appended to it starts at column 54.
    const std::string ok = R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]})";
    // The duplicate `blocks` cases differ only by two blanks before the colon, and the column
    // moves from 61 to 63. In the array form, a fourth element is reported as trailing characters
    // at that element rather than as a wrong length.
    const ErrorCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\n", "EOF while parsing a value at line 2 column 0"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" + ok, "expected value at line 1 column 1"},  // one mark is skipped, not two
        {ok + "x", "trailing characters at line 1 column 54"},
        {ok + ok, "trailing characters at line 1 column 54"},
        {"{}", "missing field `pandoc-api-version` at line 1 column 2"},
        {R"({"meta":{},"blocks":[]})", "missing field `pandoc-api-version` at line 1 column 23"},
        {R"({"pandoc-api-version":[],"blocks":[]})", "missing field `meta` at line 1 column 37"},
        {R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[],"blocks":[]})",
         "duplicate field `blocks` at line 1 column 61"},
        {R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[],"blocks"  :[]})",
         "duplicate field `blocks` at line 1 column 63"},
        {R"([[1,23,1],{}])", "invalid length 2, expected struct Pandoc with 3 elements at line 1 column 13"},
        {R"([[1,23,1],{},[],1])", "trailing characters at line 1 column 17"},
        {R"("x")", "invalid type: string \"x\", expected struct Pandoc at line 1 column 3"},
        {R"({"pandoc-api-version":[4294967296],"meta":{},"blocks":[]})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
        {R"({"pandoc-api-version":[-1],"meta":{},"blocks":[]})",
         "invalid value: integer `-1`, expected u32 at line 1 column 25"},
        {R"({"pandoc-api-version":[1.0],"meta":{},"blocks":[]})",
         "invalid type: floating point `1.0`, expected u32 at line 1 column 26"},
        {R"({"pandoc-api-version":["1"],"meta":{},"blocks":[]})",
         "invalid type: string \"1\", expected u32 at line 1 column 26"},
        {R"({"pandoc-api-version":[],"meta":[],"blocks":[]})",
         "invalid type: sequence, expected a map at line 1 column 32"},
        // Integers of the tree.
        {doc(R"({"t":"Header","c":[2.0,["",[],[]],[]]})"),
         "invalid type: floating point `2.0`, expected i64 at line 1 column 73"},
        {doc(R"({"t":"Header","c":[-0,["",[],[]],[]]})"),
         "invalid type: floating point `-0.0`, expected i64 at line 1 column 72"},
        {doc(R"({"t":"Header","c":[1e16,["",[],[]],[]]})"),
         "invalid type: floating point `1e+16`, expected i64 at line 1 column 74"},
        {doc(R"({"t":"Header","c":[9223372036854775808,["",[],[]],[]]})"),
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 89"},
        {doc(R"({"t":"Header","c":[18446744073709551616,["",[],[]],[]]})"),
         "invalid type: floating point `1.8446744073709552e+19`, expected i64 at line 1 column 90"},
        {doc(R"({"t":"Header","c":["2",["",[],[]],[]]})"),
         "invalid type: string \"2\", expected i64 at line 1 column 73"},
        // Doubles.
        {table_width(R"({"t":"ColWidth","c":1e400})"), "number out of range at line 1 column 135"},
        {table_width(R"({"t":"ColWidth","c":null})"), "invalid type: null, expected f64 at line 1 column 134"},
        {table_width(R"({"t":"ColWidth"})"), "missing field `c` at line 1 column 126"},
        // Records.
        {doc(R"({"t":"Div","c":[["",[]],[]]})"), "invalid length 2, expected a tuple of size 3 at line 1 column 74"},
        {doc(R"({"t":"Div","c":[["",[],[],1],[]]})"), "trailing characters at line 1 column 78"},
        {doc(R"({"t":"Div","c":[["",[],[],],[]]})"), "trailing comma at line 1 column 78"},
        {doc(R"({"t":"Div","c":[{},[]]})"), "invalid type: map, expected a tuple of size 3 at line 1 column 67"},
        {doc(R"({"t":"Figure","c":[["",[],[]],[nil,[]],[]]})"), "expected ident at line 1 column 84"},
        {doc(R"({"t":"Figure","c":[["",[],[]],[null,[]]]})"),
         "invalid length 2, expected tuple variant Block::Figure with 3 elements at line 1 column 91"},
        // Strings.
        {para("{\"t\":\"Str\",\"c\":\"a\tb\"}"),
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 86"},
        {para("{\"t\":\"Str\",\"c\":\"a\nb\"}"),
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {para(R"({"t":"Str","c":"\ud800"})"), "unexpected end of hex escape at line 1 column 91"},
        {para(R"({"t":"Str","c":"\ud800\u0041"})"), "lone leading surrogate in hex escape at line 1 column 96"},
        {para(R"({"t":"Str","c":"\udc00"})"), "lone leading surrogate in hex escape at line 1 column 90"},
        {para(R"({"t":"Str","c":"\x"})"), "invalid escape at line 1 column 86"},
        {para(R"({"t":"Str","c":"\u00g0"})"), "invalid escape at line 1 column 90"},
        {para("{\"t\":\"Str\",\"c\":\"\xff\"}"), "invalid unicode code point at line 1 column 86"},
        {para("{\"t\":\"Str\",\"c\":\"\xed\xa0\x80\"}"), "invalid unicode code point at line 1 column 88"},
        {para("{\"t\":\"Str\",\"c\":\"\xc3\"}"), "invalid unicode code point at line 1 column 86"},
        {para(R"({"t":"Str","c":5})"), "invalid type: integer `5`, expected a string at line 1 column 84"},
        {para(R"({"t":"Str","c":"a\"é\n'\u00a0"})").substr(0, 80), "EOF while parsing a string at line 1 column 80"},
        // Truncated documents.
        {R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[)", "EOF while parsing a list at line 1 column 51"},
        {R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[{"t":"Para","c":[)",
         "EOF while parsing a list at line 1 column 68"},
        {R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks")", "EOF while parsing an object at line 1 column 49"},
        {R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":)", "EOF while parsing a value at line 1 column 50"},
        {R"({"pandoc-api-version":[1,23,1],"meta":{},)", "EOF while parsing a value at line 1 column 41"},
        {R"({"pandoc-api-version":[1,23,1],"meta":{})", "EOF while parsing an object at line 1 column 40"},
        {R"({"pandoc-api-version":[1,23)", "EOF while parsing a list at line 1 column 27"},
        {R"({"pandoc-api-version":[1,23,)", "EOF while parsing a value at line 1 column 28"},
        {R"({"pandoc-api-version":[1,-)", "EOF while parsing a value at line 1 column 26"},
        {R"({"pandoc-api-version":[1,2.)", "EOF while parsing a value at line 1 column 27"},
        {R"({"pandoc-api-version":[1,2e)", "EOF while parsing a value at line 1 column 27"},
        {R"({"pandoc-api-version":[1,01]})", "invalid number at line 1 column 27"},
        {R"({"pandoc-api-version":[1,-x]})", "invalid number at line 1 column 27"},
        {R"({"pandoc-api-version":[1,2.x]})", "invalid number at line 1 column 28"},
        {R"({"pandoc-api-version":[1,2ex]})", "invalid number at line 1 column 28"},
        {R"({"pandoc-api-version":[1 2]})", "expected `,` or `]` at line 1 column 26"},
        {R"({"pandoc-api-version" [1]})", "expected `:` at line 1 column 23"},
        {R"({"pandoc-api-version":[] "meta":{}})", "expected `,` or `}` at line 1 column 26"},
        {R"({"pandoc-api-version":[],}")", "trailing comma at line 1 column 26"},
        {R"({"pandoc-api-version":[], 1})", "key must be a string at line 1 column 27"},
        {R"({1:2})", "key must be a string at line 1 column 2"},
        {R"({"pandoc-api-version":[tru]})", "expected ident at line 1 column 27"},
        {R"({"pandoc-api-version":[nul)", "EOF while parsing a value at line 1 column 26"},
        {R"({"pandoc-api-version":[#]})", "expected value at line 1 column 24"},
        // Tagged values.
        {doc(R"(5)"), "invalid type: integer `5`, expected adjacently tagged enum Block at line 1 column 52"},
        {doc(R"("Para")"), "invalid type: string \"Para\", expected adjacently tagged enum Block at line 1 column 57"},
        {doc(R"(["HorizontalRule"])"), "invalid length 1, expected adjacently tagged enum Block at line 1 column 69"},
        {doc(R"([])"), "invalid length 0, expected adjacently tagged enum Block at line 1 column 53"},
        {doc(R"([3,[["",[],[]],"x"]])"), "invalid type: integer `3`, expected variant identifier at line 1 column 53"},
        {doc(R"(["Para",[],1])"), "trailing characters at line 1 column 63"},
        {doc(R"({"t":"HorizontalRule","c":[]})"),
         "invalid type: sequence, expected unit variant Block::HorizontalRule at line 1 column 79"},
        {doc(R"({"t":"HorizontalRule","c":[1]})"),
         "invalid type: sequence, expected unit variant Block::HorizontalRule at line 1 column 78"},
        {doc(R"({"t":"HorizontalRule","c":1})"),
         "invalid type: integer `1`, expected unit variant Block::HorizontalRule at line 1 column 78"},
        {doc(R"({"t":"HorizontalRule","c":nil})"), "expected ident at line 1 column 79"},
        {doc(R"({"t":"Para"})"), "missing field `c` at line 1 column 63"},
        {doc(R"({"c":[]})"), "missing field `t` at line 1 column 59"},
        {doc(R"({})"), "missing field `t` at line 1 column 53"},
        {doc(R"({"x":1})"), "missing field `t` at line 1 column 58"},
        {doc(R"({"t":"Para","t":"Para"})"), "duplicate field `t` at line 1 column 66"},
        {doc(R"({"c":[],"c":[]})"), "duplicate field `c` at line 1 column 62"},
        {doc(R"({"t":"Para","c":[],"c":[]})"), "duplicate field `c` at line 1 column 73"},
        {doc(R"({"t":"Para","c":[],"t":"Para"})"), "duplicate field `t` at line 1 column 73"},
        {doc(R"({"t":"para","c":[]})"),
         "unknown variant `para`, expected one of `Plain`, `Para`, `LineBlock`, `CodeBlock`, `RawBlock`, "
         "`BlockQuote`, `OrderedList`, `BulletList`, `DefinitionList`, `Header`, `HorizontalRule`, `Table`, "
         "`Figure`, `Div` at line 1 column 62"},
        {table_width(R"({"t":"colwidth","c":1})"),
         "unknown variant `colwidth`, expected `ColWidth` or `ColWidthDefault` at line 1 column 125"},
        {doc(R"({"t":"Header","c":[1,["",[],[]]]})"),
         "invalid length 2, expected tuple variant Block::Header with 3 elements at line 1 column 83"},
        {doc(R"({"t":"Header","c":[1,["",[],[]],[],[]]})"), "trailing characters at line 1 column 87"},
        {doc(R"({"t":"Header","c":{}})"), "invalid type: map, expected tuple variant Block::Header at line 1 column 69"},
        {doc(R"({"t":{"Space":null}})"),
         "unknown variant `Space`, expected one of `Plain`, `Para`, `LineBlock`, `CodeBlock`, `RawBlock`, "
         "`BlockQuote`, `OrderedList`, `BulletList`, `DefinitionList`, `Header`, `HorizontalRule`, `Table`, "
         "`Figure`, `Div` at line 1 column 64"},
        {para(R"({"t":{"Space":null,}})"), "expected value at line 1 column 86"},
        {kHead + R"({"t":"Para","c":[{"t":{"Space":null)", "EOF while parsing an object at line 1 column 86"},
        {para(R"({"t":{"Space":1}})"), "invalid type: integer `1`, expected unit at line 1 column 83"},
        {para(R"({"t":{"Space":nul}})"), "expected ident at line 1 column 86"},
        {para(R"({"t":{}})"), "expected value at line 1 column 75"},
        {para(R"({"t":{1:null}})"), "key must be a string at line 1 column 75"},
        {para(R"({"t":5})"), "expected value at line 1 column 74"},
        {para(R"({"t":"Space",)"), "key must be a string at line 1 column 82"},
        // The compact Str and Space forms go on to the general checks after their content.
        {para(R"({"t":"Str","c":"a","t":"Str"})"), "duplicate field `t` at line 1 column 90"},
        {para(R"({"t":"Str","c":"a","c":"b"})"), "duplicate field `c` at line 1 column 90"},
        {para(R"({"t":"Str","c":"a"])"), "expected `,` or `}` at line 1 column 87"},
        {kHead + R"({"t":"Para","c":[{"t":"Str","c":"a)", "EOF while parsing a string at line 1 column 85"},
        {para(R"({"t":"Space","c":null,"t":"Space"})"), "duplicate field `t` at line 1 column 93"},
        {para(R"({"t":"Space","c":1})"),
         "invalid type: integer `1`, expected unit variant Inline::Space at line 1 column 86"},
        {kHead + R"({"t":"Para","c":[{"t":"Space",)", "EOF while parsing a value at line 1 column 81"},
        {doc(R"({"t":"MetaBool"})"),
         "unknown variant `MetaBool`, expected one of `Plain`, `Para`, `LineBlock`, `CodeBlock`, `RawBlock`, "
         "`BlockQuote`, `OrderedList`, `BulletList`, `DefinitionList`, `Header`, `HorizontalRule`, `Table`, "
         "`Figure`, `Div` at line 1 column 66"},
        {R"({"pandoc-api-version":[],"meta":{"k":{"t":"MetaBool"}},"blocks":[]})",
         "missing field `c` at line 1 column 53"},
        {doc(R"({"t":"OrderedList","c":[[1,"Decimal",{"t":"Period"}],[]]})"),
         "invalid type: string \"Decimal\", expected adjacently tagged enum ListNumberStyle at line 1 column 87"},
        // Citations.
        {para(R"({"t":"Cite","c":[[["k",[],[],{"t":"AuthorInText"},1]],[]]})"),
         "invalid length 5, expected struct Citation with 6 elements at line 1 column 120"},
        {para(R"({"t":"Cite","c":[[{"citationId":"k","citationPrefix":[],"citationSuffix":[],)"
              R"("citationMode":{"t":"AuthorInText"},"citationNoteNum":1}],[]]})"),
         "missing field `citationHash` at line 1 column 200"},
        {para(R"({"t":"Cite","c":[[{"citationId":"k","citationId":"k"}],[]]})"),
         "duplicate field `citationId` at line 1 column 116"},
        {para(R"({"t":"Cite","c":[["k"],[]]})"), "invalid type: string \"k\", expected struct Citation at line 1 column 89"},
    };
    // Streaming the input makes a failing case identifiable among the many entries that share a
    // message.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.input), c.display) << c.input;
}

// The depth limit is 127 levels: opening a 128th container fails with "recursion limit exceeded",
// whether the value is read directly, buffered, or parsed as a generic value.
TEST(JsonRead, Nesting) {
    // 61 BlockQuotes around a paragraph use 127 levels; 62 use one more.
    auto quotes = [](int n) {
        // Each BlockQuote adds two levels, its object and its content array. The document adds two
        // and the Para with its Str adds three, so n quotes use 2n + 5 levels: 61 gives 127 and 62
        // gives 129.
        return doc(nested(R"({"t":"BlockQuote","c":[)", R"({"t":"Para","c":[{"t":"Str","c":"x"}]})", "]}", n));
    };
    EXPECT_TRUE(read_json(quotes(61)));
    auto deep = read_json(quotes(62));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, "recursion limit exceeded");
    // The 62 quote prefixes take 23 characters each after the 51-character head. The Para's "[" is
    // the 17th character of its prefix, and that bracket opens the 128th level.
    EXPECT_EQ(deep.error().column, 51 + 62 * 23 + 17);  // the "[" of the paragraph's content

    // A million nested arrays stop at the limit, read directly or buffered.
    auto million = read_json(doc(nested(R"(["BlockQuote",[)", "", "]]", 1000000)));
    // In the array form each level prefix ["BlockQuote",[ is 15 characters, and a block uses two
    // levels. After 62 full prefixes (126 levels), the 63rd prefix opens level 127 at its first
    // "[" and level 128 at its 15th character, giving the column 51 + 62*15 + 15. Reading stops
    // there instead of descending a million levels.
    ASSERT_FALSE(million);
    EXPECT_EQ(million.error().display(), "recursion limit exceeded at line 1 column " + std::to_string(51 + 62 * 15 + 14 + 1));
    // Because "c" comes before "t", the brackets are buffered before the tag is known. The
    // document and the object use three levels, so the 125th "[" is the 128th level, at column 51
    // + 5 + 125.
    auto million_buffered = read_json(doc(R"({"c":)" + nested("[", "", "]", 1000000) + R"(,"t":"Para"})"));
    ASSERT_FALSE(million_buffered);
    EXPECT_EQ(million_buffered.error().display(), "recursion limit exceeded at line 1 column " + std::to_string(51 + 5 + 124 + 1));

    // Skipped members nest to any depth, and their strings need not be UTF-8.
    const std::string skipped = nested("[", "{\"a\":\"\xff\\udc00\"}", "]", 1000000);
    // An unknown top-level member is skipped without depth counting or string validation, so a
    // million levels with an invalid byte and a lone low surrogate still read. The member is
    // dropped from the output.
    EXPECT_EQ(written(R"({"pandoc-api-version":[1,23,1],"x":)" + skipped + R"(,"meta":{},"blocks":[]})"),
              R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]})");
    // The member prefix is 35 characters and the 2000 brackets end at 2035, so the closing brace,
    // where a missing field is reported, is column 2036.
    EXPECT_EQ(error_of(R"({"pandoc-api-version":[1,23,1],"x":)" + nested("[", "", "]", 1000) + "}"),
              "missing field `meta` at line 1 column 2036");
    // Inside a skipped member a trailing comma is reported as "expected value" at the "]" (column
    // 10). In typed content the same text gives "trailing comma". The next lines show that other
    // syntax errors in skipped values still stop the read.
    EXPECT_EQ(error_of(R"({"x":[[1,]]})"), "expected value at line 1 column 10");
    EXPECT_EQ(error_of(R"({"x":{"a":1,}})"), "key must be a string at line 1 column 13");
    EXPECT_EQ(error_of(R"({"x":[1 2]})"), "expected `,` or `]` at line 1 column 9");
    EXPECT_EQ(error_of(R"({"x":[)"), "EOF while parsing a list at line 1 column 6");

    // Buffering counts levels too.
    auto buffered = read_json(doc(R"({"c":)" + nested("[", "", "]", 200) + R"(,"t":"Para"})"));
    // 200 levels inside a buffered "c" are rejected even though the tag that would give them
    // meaning comes later.
    ASSERT_FALSE(buffered);
    EXPECT_EQ(buffered.error().message, "recursion limit exceeded");
}

// Each pair maps an accepted input to what write_json produces. Output always uses the
// {"t":…,"c":…} form with fields in canonical order. Unknown members and blanks are dropped, unit
// variants lose their "c", and integer-valued doubles gain ".0". Duplicate metadata keys keep the
// last value.
TEST(JsonRead, AcceptedForms) {
    const std::string hr = R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[{"t":"HorizontalRule"}]})";
    const std::string empty_para = R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[{"t":"Para","c":[]}]})";
    // Tags may appear as {"t","c"} in either order, as a two-element array, or as
    // {"t":{"Tag":null}}. A unit variant accepts "c" being absent or null. Escaped key and tag
    // names are matched after decoding.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]})" "\n  \r\n",
         R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]})"},
        {R"( {"blocks":[],"meta":{},"pandoc-api-version":[]} )", R"({"pandoc-api-version":[],"meta":{},"blocks":[]})"},
        {R"([[1,22],{},[]])", R"({"pandoc-api-version":[1,22],"meta":{},"blocks":[]})"},
        {R"({"Meta":{"x":1},"pandoc-api-version":[4294967295],"version":"x","meta":{},"blocks":[]})",
         R"({"pandoc-api-version":[4294967295],"meta":{},"blocks":[]})"},
        {doc(R"({"t":"HorizontalRule","c":null})"), hr},
        {doc(R"(["HorizontalRule",null])"), hr},
        {doc(R"({"c":null,"t":"HorizontalRule"})"), hr},
        {doc(R"({"t":{"HorizontalRule":null}})"), hr},
        {doc(R"({"c":[],"t":"Para"})"), empty_para},
        {doc(R"(["Para",[]])"), empty_para},
        {doc(R"({"x":{"y":[{}]},"c":[],"z":1,"t":"Para","w":null})"), empty_para},
        {doc(R"({ "t" : "Para" , "c" : [ ] })"), empty_para},
        {doc(R"({"\u0074":"P\u0061ra","\u0063":[]})"), empty_para},
        {para(R"({"t":"Space","x":{"y":{}}},{"x":{"y":{}},"t":"Space"},{"t":{"Space":null}})"),
         para(R"({"t":"Space"},{"t":"Space"},{"t":"Space"})")},
        {para(R"({"t":"Str","c":"a" ,"x":1},{"t":"Str" ,"c":"b"},{"t":"Space" },{"t":"Space","x":[1]})"),
         para(R"({"t":"Str","c":"a"},{"t":"Str","c":"b"},{"t":"Space"},{"t":"Space"})")},
        {para(R"({"t":"Str","c":"\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\"})"),
         para(R"({"t":"Str","c":"é😀/\b\f\n\r\t\"\\"})")},
        {R"({"pandoc-api-version":[],"meta":{"title":{"t":"MetaBool","c":true},"title":{"t":"MetaBool","c":false}},"blocks":[]})",
         R"({"pandoc-api-version":[],"meta":{"title":{"t":"MetaBool","c":false}},"blocks":[]})"},
        {doc(R"({"t":"Header","c":[-9223372036854775808,["",[],[]],[]]})"),
         doc(R"({"t":"Header","c":[-9223372036854775808,["",[],[]],[]]})")},
        {table_width(R"({"t":"ColWidth","c":1})"), table_width(R"({"t":"ColWidth","c":1.0})")},
        {table_width(R"({"t":"ColWidth","c":1e-400})"), table_width(R"({"t":"ColWidth","c":0.0})")},
        {table_width(R"({"t":"ColWidth","c":-1e-400})"), table_width(R"({"t":"ColWidth","c":-0.0})")},
        {table_width(R"({"t":"ColWidth","c":0.1E+1})"), table_width(R"({"t":"ColWidth","c":1.0})")},
        {table_width(R"({"t":"ColWidth","c":-9223372036854775809})"),
         table_width(R"({"t":"ColWidth","c":-9.223372036854776e+18})")},
        {table_width(R"({"t":"ColWidth","c":2.4703282292062328e-324})"), table_width(R"({"t":"ColWidth","c":5e-324})")},
        {table_width(R"({"t":"ColWidth","c":1e-99999999999999999999})"), table_width(R"({"t":"ColWidth","c":0.0})")},
        {table_width(R"({"t":"ColWidth","c":0e99999999999999999999})"), table_width(R"({"t":"ColWidth","c":0.0})")},
        {table_width(R"({"t":"ColWidthDefault"})"), table_width(R"({"t":"ColWidthDefault"})")},
        {para(R"({"t":"Cite","c":[[["k",[],[],{"t":"AuthorInText"},1,2]],[]]})"),
         para(R"({"t":"Cite","c":[[{"citationId":"k","citationPrefix":[],"citationSuffix":[],"citationMode":{"t":"AuthorInText"},"citationNoteNum":1,"citationHash":2}],[]]})")},
        {para(R"({"t":"Cite","c":[[{"citationHash":2,"extra":[1],"citationNoteNum":1,"citationMode":{"t":"AuthorInText"},"citationSuffix":[],"citationPrefix":[],"citationId":"k"}],[]]})"),
         para(R"({"t":"Cite","c":[[{"citationId":"k","citationPrefix":[],"citationSuffix":[],"citationMode":{"t":"AuthorInText"},"citationNoteNum":1,"citationHash":2}],[]]})")},
    };
    // Each entry is compared against the written form, so both the parse and the normalization are
    // checked.
    for (const auto& [input, output] : cases) EXPECT_EQ(written(input), output) << input;

    // A null short caption reads as an absent value, while an empty list reads as a present but
    // empty one. The written text alone would not show this difference, so it is checked on the
    // tree.
    auto lone = read_json(doc(R"({"t":"Figure","c":[["",[],[]],[null,[]],[]]})"));
    ASSERT_TRUE(lone);
    EXPECT_FALSE(lone.value().blocks[0].as<Figure>().caption.short_caption.has_value());
    auto present = read_json(doc(R"({"t":"Figure","c":[["",[],[]],[[],[]],[]]})"));
    ASSERT_TRUE(present);
    EXPECT_TRUE(present.value().blocks[0].as<Figure>().caption.short_caption.has_value());
}

// When "c" precedes "t", the content is held as a generic value and decoded once the tag is read.
// In that buffered content, variants may also be given as [index, content]. For example, [3,…]
// among blocks becomes CodeBlock, the fourth name in the block list, and [0,"x"] among inlines
// becomes Str.
TEST(JsonRead, BufferedContent) {
    const std::string header = R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[{"t":"Header","c":[2,["a",["b"],[["k","v"]]],[{"t":"Str","c":"x"}]]}]})";
    // The {"Header":{}} and {"Header":null} map-form tags are both accepted here, inside buffered
    // content. The same shows for ColWidthDefault with an explicit null "c".
    const std::pair<std::string, std::string> same[] = {
        {doc(R"({"c":[{"t":"Str","c":"x"}],"t":"Para"})"), para(R"({"t":"Str","c":"x"})")},
        {doc(R"({"c":[2,["a",["b"],[["k","v"]]],[{"c":"x","t":"Str"}]],"t":"Header"})"), header},
        {doc(R"({"c":[{"c":[2,["a",["b"],[["k","v"]]],[["Str","x"]]],"t":{"Header":{}}}],"t":"BlockQuote"})"),
         doc(R"({"t":"BlockQuote","c":[{"t":"Header","c":[2,["a",["b"],[["k","v"]]],[{"t":"Str","c":"x"}]]}]})")},
        {doc(R"({"c":[2,["a",["b"],[["k","v"]]],[[0,"x"]]],"t":{"Header":null}})"), header},
        {doc(R"({"c":[[[3,[["",[],[]],"code"]]]],"t":"BulletList"})"),
         doc(R"({"t":"BulletList","c":[[{"t":"CodeBlock","c":[["",[],[]],"code"]}]]})")},
        {doc(R"({"c":[{"c":[{"c":"deep","t":"Str"}],"t":"Emph"}],"t":"Plain"})"),
         doc(R"({"t":"Plain","c":[{"t":"Emph","c":[{"t":"Str","c":"deep"}]}]})")},
        {doc(R"({"c":[["",[],[]],[null,[]],[[{"t":"AlignLeft"},{"c":1,"t":"ColWidth"}]],[["",[],[]],[]],[],[["",[],[]],[]]],"t":"Table"})"),
         table_width(R"({"t":"ColWidth","c":1.0})")},
        {doc(R"({"c":[["",[],[]],[null,[]],[[{"t":"AlignLeft"},{"t":"ColWidthDefault","c":null}]],[["",[],[]],[]],[],[["",[],[]],[]]],"t":"Table"})"),
         table_width(R"({"t":"ColWidthDefault"})")},
        {doc(R"({"c":[["",[],[]],[[],[]],[]],"t":"Figure"})"), doc(R"({"t":"Figure","c":[["",[],[]],[[],[]],[]]})")},
        {doc(R"({"c":[["",[],[]],[null,[]],[]],"t":"Figure"})"), doc(R"({"t":"Figure","c":[["",[],[]],[null,[]],[]]})")},
        {R"({"pandoc-api-version":[],"meta":{"m":{"c":{"k":{"t":"MetaBool","c":true},"k":{"t":"MetaString","c":"s"}},"t":"MetaMap"}},"blocks":[]})",
         R"({"pandoc-api-version":[],"meta":{"m":{"t":"MetaMap","c":{"k":{"t":"MetaString","c":"s"}}}},"blocks":[]})"},
        {para(R"({"c":[[{"citationId":"k","x":1,"citationPrefix":[],"citationSuffix":[],"citationMode":{"t":"AuthorInText"},"citationNoteNum":1,"citationHash":2}],[]],"t":"Cite"})"),
         para(R"({"t":"Cite","c":[[{"citationId":"k","citationPrefix":[],"citationSuffix":[],"citationMode":{"t":"AuthorInText"},"citationNoteNum":1,"citationHash":2}],[]]})")},
    };
    // Compares each buffered input against the written form of its direct equivalent.
    for (const auto& [input, output] : same) EXPECT_EQ(written(input), output) << input;

    // Every error from a buffer reports the closing brace of the tagged object
    // read from the text.
    const ErrorCase errors[] = {
        {doc(R"({"c":[2.0,["",[],[]],[]],"t":"Header"})"),
         "invalid type: floating point `2.0`, expected i64 at line 1 column 89"},
        {doc(R"({"c":[18446744073709551615,["",[],[]],[]],"t":"Header"})"),
         "invalid value: integer `18446744073709551615`, expected i64 at line 1 column 106"},
        {doc(R"({"c":[["",[],[]],"x",1],"t":"CodeBlock"})"),
         "invalid length 3, expected 2 elements in sequence at line 1 column 91"},
        {doc(R"({"c":[["",[],[],1],"x"],"t":"CodeBlock"})"),
         "invalid length 4, expected 3 elements in sequence at line 1 column 91"},
        {doc(R"({"c":[["",[]],"x"],"t":"CodeBlock"})"),
         "invalid length 2, expected a tuple of size 3 at line 1 column 86"},
        {doc(R"({"c":[1],"t":"Header"})"),
         "invalid length 1, expected tuple variant Block::Header with 3 elements at line 1 column 73"},
        {doc(R"({"c":{},"t":"Header"})"), "invalid type: map, expected tuple variant Block::Header at line 1 column 72"},
        {para(R"({"c":[[{"citationId":"k","citationPrefix":[],"citationSuffix":[],"citationMode":{"t":"AuthorInText"},"citationNoteNum":1}],[]],"t":"Cite"})"),
         "missing field `citationHash` at line 1 column 206"},
        {para(R"({"c":[[["k",[],[],{"t":"AuthorInText"},1]],[]],"t":"Cite"})"),
         "invalid length 5, expected struct Citation with 6 elements at line 1 column 126"},
        {para(R"({"c":[[["k",[],[],{"t":"AuthorInText"},1,2,3]],[]],"t":"Cite"})"),
         "invalid length 7, expected 6 elements in sequence at line 1 column 130"},
        {doc(R"({"c":[[3,[["",[],[]],"x"],1]],"t":"BlockQuote"})"),
         "invalid length 3, expected 2 elements in sequence at line 1 column 98"},
        {doc(R"({"c":[[14,[]]],"t":"BlockQuote"})"),
         "invalid value: integer `14`, expected variant index 0 <= i < 14 at line 1 column 83"},
        {doc(R"({"c":[[-1,[]]],"t":"BlockQuote"})"),
         "invalid type: integer `-1`, expected variant identifier at line 1 column 83"},
        {doc(R"({"c":[{"t":{"Para":1},"c":[]}],"t":"BlockQuote"})"),
         "invalid type: integer `1`, expected unit at line 1 column 99"},
        {doc(R"({"c":[{"t":{},"c":[]}],"t":"BlockQuote"})"),
         "invalid value: map, expected map with a single key at line 1 column 91"},
        {doc(R"({"c":[{"t":{"Para":null,"Plain":null},"c":[]}],"t":"BlockQuote"})"),
         "invalid value: map, expected map with a single key at line 1 column 115"},
        {doc(R"({"c":[{"t":1,"c":[]}],"t":"BlockQuote"})"),
         "invalid type: integer `1`, expected string or map at line 1 column 90"},
        {doc(R"({"c":[{"t":"Para"}],"t":"BlockQuote"})"), "missing field `c` at line 1 column 88"},
        {doc(R"({"c":[{"c":[]}],"t":"BlockQuote"})"), "missing field `t` at line 1 column 84"},
        {doc(R"({"c":[{"t":"Para","c":[],"c":[]}],"t":"BlockQuote"})"), "duplicate field `c` at line 1 column 102"},
        {doc(R"({"c":[{"t":"Para","t":"Para","c":[]}],"t":"BlockQuote"})"), "duplicate field `t` at line 1 column 106"},
        {doc(R"({"c":[{"t":"HorizontalRule","c":[]}],"t":"BlockQuote"})"),
         "invalid type: sequence, expected unit variant Block::HorizontalRule at line 1 column 105"},
        {doc(R"({"c":[{"t":"Para","c":["x"]}],"t":"BlockQuote"})"),
         "invalid type: string \"x\", expected adjacently tagged enum Inline at line 1 column 98"},
    };
    // Index 14 is rejected because the message allows indices 0 to 13, matching the 14 block
    // names. A negative index is rejected as not a variant identifier at all. Array lengths that
    // are too long report the expected count plus one extra, as in "invalid length 4, expected 3
    // elements".
    for (const auto& c : errors) EXPECT_EQ(error_of(c.input), c.display) << c.input;

    // The reported place is the closing brace of the outer object, even when the
    // bad value stands lines earlier.
    const std::string multi = kHead + "\n{\"c\":[\n[\"x\",[]]\n],\n\"t\":\"BlockQuote\"\n}\n]}";
    EXPECT_EQ(error_of(multi),
              "unknown variant `x`, expected one of `Plain`, `Para`, `LineBlock`, `CodeBlock`, `RawBlock`, "
              "`BlockQuote`, `OrderedList`, `BulletList`, `DefinitionList`, `Header`, `HorizontalRule`, `Table`, "
              "`Figure`, `Div` at line 6 column 1");
    // A comma after the tag is left in place: the position is after the tag value.
    EXPECT_EQ(error_of(doc(R"({"c":[["x",[]]],"t":"BlockQuote" , "z":1})")).substr(0, 17), "unknown variant `");
    // The tag's closing quote is at column 83. Column 84 is the blank after it, and the comma at
    // 85 has not yet been consumed when the buffered content fails. The test only checks the
    // message prefix and the position, because the variant list is long.
    EXPECT_NE(error_of(doc(R"({"c":[["x",[]]],"t":"BlockQuote" , "z":1})")).find("at line 1 column 84"), std::string::npos);
}

// The fixture must both equal the tree that canonical::document() builds and be reproduced byte
// for byte by write_json. This catches differences in either direction.
TEST(JsonRead, CanonicalRoundTrip) {
    const std::string fixture = read_fixture("canonical.json");
    auto r = read_json(fixture);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r.value(), canonical::document());
    EXPECT_EQ(write_json(r.value()), fixture);
}

// Metadata keys come back sorted by byte value rather than in input order. Upper case "Zeta" comes
// before lower case keys, and the two-byte UTF-8 "é" (leading byte 0xC3) comes after "z".
TEST(JsonRead, MetadataOrder) {
    auto r = read_json(R"({"pandoc-api-version":[],"meta":{"title":{"t":"MetaString","c":"1"},"author":{"t":"MetaString","c":"2"},)"
                       R"("abstract":{"t":"MetaString","c":"3"},"Zeta":{"t":"MetaString","c":"4"},"\u00e9":{"t":"MetaString","c":"5"},"z":{"t":"MetaString","c":"6"}},"blocks":[]})");
    ASSERT_TRUE(r);
    std::vector<std::string> keys;
    for (const auto& [k, v] : r.value().meta) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"Zeta", "abstract", "author", "title", "z", "\xc3\xa9"}));
}

// read_json_value returns a BufferedValue tree without the document schema. Surrounding blanks are
// allowed. Repeated map keys stay as separate members in input order. Numbers fill u for
// non-negative integers, i for negative ones and f for values with a fraction.
TEST(JsonValue, GenericValues) {
    auto v = read_json_value(R"( {"a":[1,-2,0.5,"x\u00e9",true,null,{}],"a":false} )");
    ASSERT_TRUE(v) << v.error().display();
    const auto& root = v.value();
    ASSERT_EQ(root.kind, json::BufferedValue::Kind::Map);
    ASSERT_EQ(root.members.size(), 2u);  // repeated keys are kept in order
    const auto& items = root.members[0].value.items;
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].number.u, 1u);
    EXPECT_EQ(items[1].number.i, -2);
    EXPECT_EQ(items[2].number.f, 0.5);
    EXPECT_EQ(items[3].text, "x\xc3\xa9");
    EXPECT_TRUE(items[4].b);
    EXPECT_EQ(items[5].kind, json::BufferedValue::Kind::Null);
    EXPECT_EQ(items[6].kind, json::BufferedValue::Kind::Map);

    // Generic parsing shares the syntax errors and the 127-level limit. An empty expected message
    // means success, so 127 brackets pass and the 128th "[" fails at column 128.
    const std::pair<std::string, std::string> errors[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[1] 2", "trailing characters at line 1 column 5"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[\"\\ud800x\"]", "unexpected end of hex escape at line 1 column 9"},
        {std::string(127, '[') + std::string(127, ']'), ""},
        {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
    };
    // An accepted value is turned into an empty string so that success and failure cases fit in
    // one table.
    for (const auto& [input, message] : errors) {
        auto r = read_json_value(input);
        EXPECT_EQ(r ? std::string() : r.error().display(), message) << input;
    }
}
