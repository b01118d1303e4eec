// A pull tokenizer for the XML parts of document packages: one forward
// pass over UTF-8 text held in memory, events in document order, no DTD
// processing. It is lenient where packages are (several top-level elements,
// text outside them, tags left open at the end) and strict where content
// would be lost (unmatched end tags, broken references, bad UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillery::xml {

// Bytes of a character XML 1.0 forbids at s[i] (C0 controls but TAB, LF and
// CR; U+FFFE and U+FFFF), or 0; the text is valid UTF-8 already. Writers
// drop them: a reader refuses a whole part for one.
inline size_t forbidden_length(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r' ? 0 : 1;
    if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE)
        return 3;
    return 0;
}

enum class EventKind : uint8_t {
    StartTag,               // <name attributes>
    EndTag,                 // </name>
    EmptyTag,               // <name attributes/>
    Text,                   // characters between markup, raw (see append_text)
    CData,                  // <![CDATA[body]]>
    Comment,                // <!--body-->
    Declaration,            // <?xml body?>
    ProcessingInstruction,  // <?body?>
    DocType,                // <!DOCTYPE body>
    EntityRef,              // &name;
    CharRef,                // &#NN; or &#xHH; (code holds the character)
    End,                    // end of input (also on every later call)
    Fault,                  // see Tokenizer::fault(); the tokenizer is spent
};

struct Event {
    EventKind kind = EventKind::End;
    size_t offset = 0;       // byte offset in the text of the event's first byte
    std::string_view name;   // tags: the name as written; EntityRef: the name
    std::string_view body;   // tags: the raw attribute text; Text: the raw text; others: the content
    char32_t code = 0;       // CharRef only
};

struct Fault {
    enum class Kind : uint8_t {
        Syntax,     // something not closed, unknown markup: "syntax error: {}"
        IllFormed,  // end tag mismatch, broken reference: "ill-formed document: {}"
        Encoding,   // not UTF-8: "cannot decode input using UTF-8: {}"
        Attribute,  // attribute syntax or value: the description alone
        Reference,  // a character reference to no allowed character: the description alone
    };
    Kind kind = Kind::Syntax;
    std::string description;  // names the byte offset where it helps
    bool operator==(const Fault&) const = default;
    std::string display() const;
};

class Tokenizer {
public:
    // A UTF-8 byte-order mark at the very start is skipped; offsets still
    // count it.
    explicit Tokenizer(std::string_view text);

    EventKind next(Event& event);
    const Fault& fault() const { return fault_; }
    // Byte offset of the next event.
    size_t position() const { return pos_; }
    // Tags open right now.
    size_t depth() const { return open_.size(); }

private:
    EventKind fail(Fault::Kind kind, std::string description);
    EventKind markup(Event& event);
    EventKind reference(Event& event);
    bool valid_utf8(size_t from, size_t to);

    std::string_view text_;
    size_t pos_ = 0;
    bool spent_ = false;
    std::vector<std::string_view> open_;
    Fault fault_;
};

// Appends text as XML reads it: CR LF and a lone CR each become LF.
void append_text(std::string& out, std::string_view raw);

// Reads the raw attribute text of a tag (starting at byte `offset` of the
// document) into (name as written, normalised value) pairs: every attribute
// needs "=" and a quoted value, a name may not repeat, tab, CR and LF become
// spaces (CR LF one space), the five predefined entities and character
// references are replaced and any other entity is a fault.
std::optional<Fault> read_attributes(std::string_view raw, size_t offset,
                                     std::vector<std::pair<std::string, std::string>>& out);

// Where the '>' closing markup that starts at `from` lies, skipping quoted
// stretches (and, where `brackets`, bracketed ones, as in a document type
// declaration); npos when the text ends first. `in_quote` tells whether it
// ended in quotes.
size_t find_markup_end(std::string_view text, size_t from, bool brackets, bool& in_quote);

}  // namespace quillery::xml
