/*
 * Maps the format names callers write to `DocumentFormat` codes and maps codes back to display
 * names, readability and binary output. A name is lowered in ASCII and looked up in
 * `kAcceptedNames`. A code indexes `kDisplayNames` and the bits of `kWriteOnlyMask`, so both
 * follow the enum's numbering. The public name lists run `known_format_names` through the same
 * parser. An unknown name yields a message that quotes the caller's text with escapes and then
 * lists those names.
 */
#include "src/formats.hpp"

#include <cstdio>

#include "unicode/unicode.hpp"

namespace quillery::src {
namespace {

// One accepted spelling and the code it selects; several spellings may share a code.
struct NameCode {
    std::string_view name;
    DocumentFormat format;
};

// Every accepted spelling (lower case) and its code. "markdown" and "md"
// mean the `markdown` dialect; CommonMark is asked for by that name alone.
constexpr NameCode kAcceptedNames[] = {
    {"commonmark", DocumentFormat::CommonMark},
    {"gfm", DocumentFormat::Gfm},
    {"markdown", DocumentFormat::PandocMarkdown},
    {"md", DocumentFormat::PandocMarkdown},
    {"pandoc_markdown", DocumentFormat::PandocMarkdown},
    {"pandoc-markdown", DocumentFormat::PandocMarkdown},
    {"markdown_github", DocumentFormat::PandocMarkdown},
    {"html", DocumentFormat::Html},
    {"htm", DocumentFormat::Html},
    {"html5", DocumentFormat::Html},
    {"docx", DocumentFormat::Docx},
    {"odt", DocumentFormat::Odt},
    {"epub", DocumentFormat::Epub},
    {"epub2", DocumentFormat::Epub},
    {"epub3", DocumentFormat::Epub},
    {"ipynb", DocumentFormat::Ipynb},
    {"jupyter", DocumentFormat::Ipynb},
    {"notebook", DocumentFormat::Ipynb},
    {"latex", DocumentFormat::Latex},
    {"tex", DocumentFormat::Latex},
    {"rst", DocumentFormat::Rst},
    {"rest", DocumentFormat::Rst},
    {"restructuredtext", DocumentFormat::Rst},
    {"asciidoc", DocumentFormat::AsciiDoc},
    {"adoc", DocumentFormat::AsciiDoc},
    {"asciidoctor", DocumentFormat::AsciiDoc},
    {"json", DocumentFormat::Json},
    {"plain", DocumentFormat::Plain},
    {"txt", DocumentFormat::Plain},
    {"text", DocumentFormat::Plain},
};

// Indexed by the numeric code, so the order must match the enum: index 0 (CommonMark) is shown as
// "markdown".
constexpr std::string_view kDisplayNames[kFormatCount] = {
    "markdown", "gfm", "pandoc_markdown", "html", "docx", "odt", "epub",
    "ipynb", "latex", "rst", "asciidoc", "json", "plain",
};

// Bit n set: code n cannot be read (latex, rst, asciidoc, plain).
constexpr unsigned kWriteOnlyMask = 0x1700;

// Longest accepted name; anything longer is unknown without looking.
constexpr size_t kLongestName = 16;

// Unicode space separators other than the ASCII space, which `is_printable` rejects so they are
// escaped rather than shown.
bool is_space_separator(char32_t c) {
    return c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_private_use(char32_t c) {
    return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

bool is_printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    if (c == 0x2028 || c == 0x2029 || is_space_separator(c) || is_private_use(c)) return false;
    return unicode::is_assigned(c) && !unicode::is_format(c);
}

void append_code_escape(std::string& out, unsigned long c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%lx}", c);
    out += buf;
}

}  // namespace

std::optional<DocumentFormat> parse_format_name(std::string_view name) {
    // The length check also keeps the copy below inside the fixed `lowered` buffer;
    // "restructuredtext" is exactly 16 bytes.
    if (name.empty() || name.size() > kLongestName) return std::nullopt;
    char lowered[kLongestName];
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // Only A–Z are lowered, and every other byte is copied unchanged, so "HTML" matches "html"
        // but no non-ASCII spelling does.
        lowered[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::string_view key(lowered, name.size());
    for (const auto& entry : kAcceptedNames)
        if (entry.name == key) return entry.format;
    return std::nullopt;
}

std::string_view display_format(DocumentFormat format) {
    auto code = static_cast<unsigned>(format);
    // Codes past the table, which a cast could produce, show as "unknown" instead of reading out
    // of bounds.
    return code < kFormatCount ? kDisplayNames[code] : std::string_view("unknown");
}

bool can_read(DocumentFormat format) {
    auto code = static_cast<unsigned>(format);
    // Rst is code 9: 0x1700 >> 9 is 0xB, whose low bit is 1, so it is write-only; Json is 11:
    // 0x1700 >> 11 is 2, low bit 0, so it is readable.
    return code < kFormatCount && ((kWriteOnlyMask >> code) & 1u) == 0;
}

bool is_binary_output(DocumentFormat format) {
    return format == DocumentFormat::Docx || format == DocumentFormat::Odt || format == DocumentFormat::Epub;
}

std::vector<std::string> collect_known_format_names() {
    std::vector<std::string> names;
    for (auto name : known_format_names)
        if (parse_format_name(name)) names.emplace_back(name);
    return names;
}

std::vector<std::string> collect_readable_format_names() {
    std::vector<std::string> names;
    for (auto name : known_format_names) {
        auto format = parse_format_name(name);
        if (format && can_read(*format)) names.emplace_back(name);
    }
    return names;
}

std::string quote_name(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out.push_back('"');
    size_t i = 0;
    while (i < name.size()) {
        size_t bad_len = 0;
        // At most 4 bytes, the longest UTF-8 sequence, are checked; an offset of 0 means the byte
        // at `i` starts no valid sequence.
        size_t bad = unicode::utf8_error_offset(name.substr(i, 4), &bad_len);
        if (bad == 0) {
            // Not UTF-8 (cannot come from a Python str): show the byte.
            append_code_escape(out, static_cast<unsigned char>(name[i]));
            ++i;
            continue;
        }
        size_t start = i;
        // Advances `i` past the whole sequence, so `start` to `i` spans its bytes.
        char32_t c = unicode::decode_utf8(name, i);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case 0: out += "\\0"; break;
            default:
                // Combining marks are escaped even when printable, so they stay visible instead of
                // joining the character before them.
                if (!is_printable(c) || unicode::is_grapheme_extend(c))
                    append_code_escape(out, c);
                else
                    out.append(name.substr(start, i - start));
        }
    }
    out.push_back('"');
    return out;
}

Result<DocumentFormat, std::string> resolve_format_argument(std::string_view name, std::string_view role) {
    // A known name returns its code with no message built.
    if (auto format = parse_format_name(name)) return *format;
    std::string message = "unknown ";
    message += role;
    message += " format ";
    message += quote_name(name);
    message += "; known formats: ";
    bool first = true;
    // For "Foo" as an input this gives: unknown input format "Foo"; known formats: markdown,
    // commonmark, … plain.
    for (auto known : known_format_names) {
        if (!first) message += ", ";
        message += known;
        first = false;
    }
    return Err{std::move(message)};
}

}  // namespace quillery::src
