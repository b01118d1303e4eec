// The XML pull tokenizer.
#include "xml/tokenizer.hpp"

#include <array>
#include <cstring>
#include <unordered_set>

#include "unicode/unicode.hpp"

namespace quillery::xml {

namespace {

// Tags with more attributes than this check names for repeats with a hash
// set; fewer are compared pairwise, which is faster at that size.
constexpr size_t kLinearDuplicateScan = 8;

// Only the four XML white-space characters count; form feed and vertical tab do not.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Appended to fault descriptions to give the absolute position of the fault.
std::string at_byte(size_t offset) { return " at byte " + std::to_string(offset); }

// A reference starting at the '&' at `at`.
struct Reference {
    // Broken is the default, so a Reference is valid only once a parse branch sets Named or Char.
    enum class Kind : uint8_t { Named, Char, Broken } kind = Kind::Broken;
    // An offset into the text given to parse_reference, so within an attribute value it is
    // relative to that value.
    size_t end = 0;  // just past the ';'
    std::string_view name;
    char32_t code = 0;
    // Set only for Broken references; it holds the kind and reason the caller reports.
    Fault fault;
};

// When the name or digits stop at a character other than ';', this test tells a missing ';' apart
// from a malformed reference.
bool ends_name(char c) {
    return is_space(c) || c == ';' || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c == '=';
}

// A '#' selects a character reference, decimal or, after a lowercase 'x', hexadecimal. Otherwise
// the name runs to the first character that ends_name accepts, and it must end in ';'. E.g.
// "&#x41;" gives Char 0x41 with end just past the ';', and "&amp;" gives Named "amp".
Reference parse_reference(std::string_view text, size_t at) {
    Reference r;
    size_t i = at + 1;
    const size_t n = text.size();
    auto broken = [&](Fault::Kind kind, std::string why) {
        r.kind = Reference::Kind::Broken;
        r.fault = Fault{kind, std::move(why)};
        return r;
    };
    if (i < n && text[i] == '#') {
        ++i;
        bool hex = i < n && text[i] == 'x';
        if (hex) ++i;
        size_t digits_start = i;
        uint32_t value = 0;
        // Once value passes 0x10FFFF it stops growing, so the largest product, 0x10FFFF * 16 + 15
        // = 0x10FFFFF, stays far below the uint32_t limit.
        for (; i < n; ++i) {
            char c = text[i];
            uint32_t d;
            if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
            else if (hex && c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
            else break;
            // Saturate past the last code point; the value is refused anyway.
            value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + d;
        }
        // "&#;" has no digits and "&#z;" is not a number, while "&#" at the end of the text or
        // before a space only lacks its ';'.
        if (i == digits_start) {
            if (i < n && text[i] == ';')
                return broken(Fault::Kind::Reference, "character reference has no digits");
            if (i < n && !ends_name(text[i]))
                return broken(Fault::Kind::Reference, "character reference is not a number");
            return broken(Fault::Kind::IllFormed, "reference lacks its closing `;`");
        }
        // For digits not followed by ';', decimal "&#12a;" is not a number, while "&#12 " only
        // lacks the ';'.
        if (i >= n || text[i] != ';') {
            if (i < n && !ends_name(text[i]))
                return broken(Fault::Kind::Reference, "character reference is not a number");
            return broken(Fault::Kind::IllFormed, "reference lacks its closing `;`");
        }
        // NUL, surrogate halves and values past U+10FFFF are refused even when the reference is
        // well written.
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            return broken(Fault::Kind::Reference, "character reference `" + std::string(text.substr(at, i + 1 - at)) +
                                                      "` names no allowed character");
        r.kind = Reference::Kind::Char;
        r.code = value;
        r.end = i + 1;
        return r;
    }
    size_t name_start = i;
    while (i < n && !ends_name(text[i])) ++i;
    // "&;" and "& " begin no reference, and "&amp" at the end of the text lacks its ';'.
    if (i == name_start)
        return broken(Fault::Kind::IllFormed, "`&` begins no reference");
    if (i >= n || text[i] != ';')
        return broken(Fault::Kind::IllFormed, "reference lacks its closing `;`");
    r.kind = Reference::Kind::Named;
    r.name = text.substr(name_start, i - name_start);
    r.end = i + 1;
    return r;
}

// Only the five entities that XML predefines are known; any other name gives nullopt.
std::optional<char> predefined_entity(std::string_view name) {
    if (name == "amp") return '&';
    if (name == "lt") return '<';
    if (name == "gt") return '>';
    if (name == "quot") return '"';
    if (name == "apos") return '\'';
    return std::nullopt;
}

}  // namespace

// Returns the '>' that ends the markup, skipping any inside single or double quotes. When brackets
// is set, it also skips any inside [ ] nesting, as a DOCTYPE's internal subset needs; a ']' with
// no open '[' is ignored. in_quote reports whether the text ran out inside quotes. E.g. in <a
// t="x>y">, the first '>' is quoted, so the second is returned.
size_t find_markup_end(std::string_view text, size_t from, bool brackets, bool& in_quote) {
    char quote = 0;
    size_t depth = 0;
    for (size_t i = from; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (brackets && c == '[') {
            ++depth;
        } else if (brackets && c == ']') {
            if (depth) --depth;
        } else if (c == '>' && depth == 0) {
            in_quote = false;
            return i;
        }
    }
    in_quote = quote != 0;
    return std::string_view::npos;
}

// Attribute and Reference faults carry a complete description and get no prefix.
std::string Fault::display() const {
    switch (kind) {
        case Kind::Syntax: return "syntax error: " + description;
        case Kind::IllFormed: return "ill-formed document: " + description;
        case Kind::Encoding: return "cannot decode input using UTF-8: " + description;
        case Kind::Attribute:
        case Kind::Reference: break;
    }
    return description;
}

// Skips a leading UTF-8 byte order mark (EF BB BF) so that it is not read as text.
Tokenizer::Tokenizer(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

// Setting spent_ makes every later call to next report the fault again instead of reading further.
EventKind Tokenizer::fail(Fault::Kind kind, std::string description) {
    fault_ = Fault{kind, std::move(description)};
    spent_ = true;
    return EventKind::Fault;
}

// Checks only the bytes from..to and adds from to the offset it finds, so the message gives a
// position in the whole text. A length of 0 means the slice ended inside a sequence.
bool Tokenizer::valid_utf8(size_t from, size_t to) {
    size_t length = 0;
    size_t bad = unicode::utf8_error_offset(text_.substr(from, to - from), &length);
    if (bad == std::string_view::npos) return true;
    bad += from;
    fail(Fault::Kind::Encoding, length == 0 ? "incomplete utf-8 byte sequence from index " + std::to_string(bad)
                                            : "invalid utf-8 sequence of " + std::to_string(length) +
                                                  " bytes from index " + std::to_string(bad));
    return false;
}

EventKind Tokenizer::next(Event& event) {
    // After a fault, next keeps returning Fault. An empty description would read as End, but every
    // fail call in this file passes a non-empty one.
    if (spent_) {
        event = Event{fault_.description.empty() ? EventKind::End : EventKind::Fault, pos_, {}, {}, 0};
        return event.kind;
    }
    const size_t n = text_.size();
    if (pos_ >= n) {
        event = Event{EventKind::End, n, {}, {}, 0};
        return EventKind::End;
    }
    const char c = text_[pos_];
    if (c == '<') return markup(event);
    if (c == '&') return reference(event);
    // Text runs to the next '<' or '&' and is returned raw: references come as separate events,
    // and line ends are normalised only by append_text.
    size_t end = pos_;
    while (end < n && text_[end] != '<' && text_[end] != '&') ++end;
    // Only this run is validated, so across calls to next each byte is checked once.
    if (!valid_utf8(pos_, end)) return EventKind::Fault;
    event = Event{EventKind::Text, pos_, {}, text_.substr(pos_, end - pos_), 0};
    pos_ = end;
    return EventKind::Text;
}

EventKind Tokenizer::reference(Event& event) {
    // A Char event carries the code point, and an EntityRef carries only the name; names are not
    // resolved here.
    Reference r = parse_reference(text_, pos_);
    if (r.kind == Reference::Kind::Broken) return fail(r.fault.kind, r.fault.description + at_byte(pos_));
    if (!valid_utf8(pos_, r.end)) return EventKind::Fault;
    if (r.kind == Reference::Kind::Char) event = Event{EventKind::CharRef, pos_, {}, {}, r.code};
    else event = Event{EventKind::EntityRef, pos_, r.name, {}, 0};
    pos_ = r.end;
    return event.kind;
}

EventKind Tokenizer::markup(Event& event) {
    const size_t at = pos_;
    const std::string_view rest = text_.substr(at);
    // closed_by ends a construct at the first closer after its body and returns the body without
    // its delimiters; e.g. "<!--a-->" gives a Comment with text "a". Nothing inside the body is
    // checked except its UTF-8.
    auto closed_by = [&](size_t body_start, std::string_view closer, EventKind kind, const char* what) {
        size_t close = text_.find(closer, body_start);
        if (close == std::string_view::npos) return fail(Fault::Kind::Syntax, std::string(what) + at_byte(at) + " is not closed");
        size_t end = close + closer.size();
        if (!valid_utf8(at, end)) return EventKind::Fault;
        event = Event{kind, at, {}, text_.substr(body_start, close - body_start), 0};
        pos_ = end;
        return kind;
    };
    if (rest.size() >= 2 && rest[1] == '?') {
        // "<?xml" followed by white space or "?>" is the declaration.
        bool declaration = rest.substr(2, 3) == "xml" && (rest.size() == 5 || is_space(rest[5]) || rest[5] == '?');
        return closed_by(at + 2, "?>", declaration ? EventKind::Declaration : EventKind::ProcessingInstruction,
                         "processing instruction");
    }
    if (rest.size() >= 2 && rest[1] == '!') {
        if (rest.substr(0, 4) == "<!--") return closed_by(at + 4, "-->", EventKind::Comment, "comment");
        if (rest.substr(0, 9) == "<![CDATA[") return closed_by(at + 9, "]]>", EventKind::CData, "CDATA section");
        // DOCTYPE matches in any case, because clearing bit 0x20 maps each lowercase letter to its
        // capital ('d' 0x64 to 'D' 0x44). Near the end of the text, substr gives fewer than seven
        // characters, which fails the size test.
        std::string_view word = rest.substr(2, 7);
        bool doctype = word.size() == 7;
        for (size_t i = 0; doctype && i < 7; ++i) doctype = (word[i] & ~0x20) == "DOCTYPE"[i];
        if (doctype) {
            bool in_quote = false;
            // Brackets are tracked so that a '>' inside the internal subset does not end the
            // declaration. The event text starts after "<!DOCTYPE" and stops before the final '>'.
            size_t close = find_markup_end(text_, at + 9, true, in_quote);
            if (close == std::string_view::npos)
                return fail(Fault::Kind::Syntax, "document type declaration" + at_byte(at) + " is not closed");
            if (!valid_utf8(at, close + 1)) return EventKind::Fault;
            event = Event{EventKind::DocType, at, {}, text_.substr(at + 9, close - at - 9), 0};
            pos_ = close + 1;
            return EventKind::DocType;
        }
        return fail(Fault::Kind::Syntax, "unknown markup after `<!`" + at_byte(at));
    }
    if (rest.size() >= 2 && rest[1] == '/') {
        // An end tag runs to the first '>', and its name loses any trailing white space. It must
        // match the innermost start tag that is still open.
        size_t close = text_.find('>', at + 2);
        if (close == std::string_view::npos) return fail(Fault::Kind::Syntax, "end tag" + at_byte(at) + " is not closed");
        if (!valid_utf8(at, close + 1)) return EventKind::Fault;
        std::string_view name = text_.substr(at + 2, close - at - 2);
        while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
        if (open_.empty())
            return fail(Fault::Kind::IllFormed, "end tag `</" + std::string(name) + ">`" + at_byte(at) + " closes nothing");
        if (open_.back() != name)
            return fail(Fault::Kind::IllFormed, "expected `</" + std::string(open_.back()) + ">`, but `</" +
                                                    std::string(name) + ">` was found" + at_byte(at));
        open_.pop_back();
        event = Event{EventKind::EndTag, at, name, {}, 0};
        pos_ = close + 1;
        return EventKind::EndTag;
    }
    bool in_quote = false;
    // in_quote chooses between the two messages for an unclosed tag.
    size_t close = find_markup_end(text_, at + 1, false, in_quote);
    if (close == std::string_view::npos)
        return fail(Fault::Kind::Syntax, in_quote ? "quoted attribute value in the tag" + at_byte(at) + " is not closed"
                                                  : "tag" + at_byte(at) + " is not closed");
    if (!valid_utf8(at, close + 1)) return EventKind::Fault;
    std::string_view inside = text_.substr(at + 1, close - at - 1);
    // A '/' just before '>' makes an empty-element tag: "<br/>" gives EmptyTag "br" with empty
    // attribute text. It is not pushed onto open_, since no end tag will close it.
    bool empty = !inside.empty() && inside.back() == '/';
    if (empty) inside.remove_suffix(1);
    size_t name_end = 0;
    while (name_end < inside.size() && !is_space(inside[name_end]) && inside[name_end] != '/') ++name_end;
    if (name_end == 0) return fail(Fault::Kind::Syntax, "tag" + at_byte(at) + " has no name");
    std::string_view name = inside.substr(0, name_end);
    event = Event{empty ? EventKind::EmptyTag : EventKind::StartTag, at, name, inside.substr(name_end), 0};
    if (!empty) open_.push_back(name);
    pos_ = close + 1;
    return event.kind;
}

// Each "\r\n" and each lone '\r' becomes '\n', and the runs between them are copied whole; e.g.
// "a\r\nb\rc" becomes "a\nb\nc".
void append_text(std::string& out, std::string_view raw) {
    size_t from = 0;
    for (;;) {
        const void* cr = std::memchr(raw.data() + from, '\r', raw.size() - from);
        if (!cr) {
            out.append(raw.substr(from));
            return;
        }
        size_t i = static_cast<size_t>(static_cast<const char*>(cr) - raw.data());
        out.append(raw.substr(from, i - from));
        out.push_back('\n');
        from = i + 1;
        if (from < raw.size() && raw[from] == '\n') ++from;
    }
}

// Appends the name-value pairs of raw attribute text to out and returns a fault at the first
// error, or nullopt at the end. offset is the position of raw in the document and is used only for
// byte positions in messages. Pairs appended before a fault stay in out.
std::optional<Fault> read_attributes(std::string_view raw, size_t offset,
                                     std::vector<std::pair<std::string, std::string>>& out) {
    // Repeats are checked only among the pairs this call appends, from index first on.
    const size_t first = out.size();
    std::unordered_set<std::string_view> names;
    std::array<std::string_view, kLinearDuplicateScan> listed;
    size_t i = 0;
    const size_t n = raw.size();
    auto fault = [&](std::string why) { return Fault{Fault::Kind::Attribute, std::move(why)}; };
    for (;;) {
        while (i < n && is_space(raw[i])) ++i;
        if (i >= n) return std::nullopt;
        size_t name_at = i;
        while (i < n && !is_space(raw[i]) && raw[i] != '=' && raw[i] != '"' && raw[i] != '\'') ++i;
        if (i == name_at) return fault("attribute" + at_byte(offset + name_at) + " has no name");
        std::string_view name = raw.substr(name_at, i - name_at);
        while (i < n && is_space(raw[i])) ++i;
        if (i >= n || raw[i] != '=')
            return fault("attribute `" + std::string(name) + "`" + at_byte(offset + name_at) + " lacks `=` and a value");
        ++i;
        while (i < n && is_space(raw[i])) ++i;
        if (i >= n || (raw[i] != '"' && raw[i] != '\''))
            return fault("value of attribute `" + std::string(name) + "`" + at_byte(offset + name_at) + " is not quoted");
        const char quote = raw[i++];
        // The value ends at the next matching quote, so the other quote character may appear
        // inside it.
        size_t value_end = raw.find(quote, i);
        if (value_end == std::string_view::npos)
            return fault("value of attribute `" + std::string(name) + "`" + at_byte(offset + name_at) + " is not closed");

        bool repeated = false;
        const size_t count = out.size() - first;
        // While fewer than eight names have been read, the new name is compared with each listed
        // one. From the ninth attribute on, the hash set is filled from listed once and takes
        // over, because names.empty() is false after that.
        if (count < kLinearDuplicateScan) {
            for (size_t k = 0; k < count; ++k) repeated = repeated || listed[k] == name;
            listed[count] = name;
        } else {
            if (names.empty()) names.insert(listed.begin(), listed.end());
            repeated = !names.insert(name).second;
        }
        if (repeated)
            return fault("attribute `" + std::string(name) + "`" + at_byte(offset + name_at) + " is written twice");

        std::string value;
        std::string_view v = raw.substr(i, value_end - i);
        value.reserve(v.size());
        // Each "\r\n", '\r', '\n' and '\t' becomes one space, so "a\r\nb" gives "a b", and
        // references are replaced by what they stand for.
        for (size_t k = 0; k < v.size(); ++k) {
            char c = v[k];
            if (c == '\r') {
                if (k + 1 < v.size() && v[k + 1] == '\n') ++k;
                value.push_back(' ');
            } else if (c == '\n' || c == '\t') {
                value.push_back(' ');
            } else if (c == '&') {
                // Adding offset and i turns k into a document byte position for the message.
                Reference r = parse_reference(v, k);
                if (r.kind == Reference::Kind::Broken)
                    return fault(r.fault.description + " in the value of attribute `" + std::string(name) + "`" +
                                 at_byte(offset + i + k));
                if (r.kind == Reference::Kind::Char) {
                    // A character reference goes in as its UTF-8 bytes; any name other than the
                    // five predefined ones is refused.
                    unicode::append_utf8(value, r.code);
                } else if (auto ch = predefined_entity(r.name)) {
                    value.push_back(*ch);
                } else {
                    return fault("unknown entity reference `&" + std::string(r.name) + ";` in the value of attribute `" +
                                 std::string(name) + "`" + at_byte(offset + i + k));
                }
                // r.end is relative to v, so setting k to r.end - 1 lets the loop resume just past
                // the ';'.
                k = r.end - 1;
            } else {
                value.push_back(c);
            }
        }
        out.emplace_back(std::string(name), std::move(value));
        // Scanning resumes just after the closing quote; no white space is needed before the next
        // name.
        i = value_end + 1;
    }
}

}  // namespace quillery::xml
