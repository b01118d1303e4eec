// The JSON reader: type-directed readers build the tree straight from the
// bytes in one pass. Only a tagged object whose "c" precedes its "t" has its
// content held as a BufferedValue until the tag is known.
//
// Every tree type has one reader written against a "source" that stands for
// one JSON value: `Text` (the scanner, positioned before the value) or `Buf`
// (a buffered value). The two sources differ only where their messages and
// positions differ.
#include <charconv>
#include <deque>
#include <iterator>
#include <cstring>

#include "ast/debug.hpp"
#include "ast/json.hpp"
#include "ast/json_scan.hpp"

namespace quillery::ast {

namespace {

using json::BufferedValue;
using json::ErrorCode;
using json::Number;
using json::Scanner;

// ---- messages ----

std::string describe_number(const Number& n) {
    // Renders a scanned number for error messages, so an unsigned 300 gives "integer `300`" and a
    // float goes through append_json_double. The 24-byte buffer holds the longest 64-bit integer
    // text, which is 20 characters including the sign, so to_chars always has room here.
    std::string out;
    char buf[24];
    switch (n.kind) {
        case Number::Kind::Unsigned: {
            auto r = std::to_chars(buf, buf + sizeof buf, n.u);
            out = "integer `" + std::string(buf, r.ptr) + "`";
            break;
        }
        case Number::Kind::Signed: {
            auto r = std::to_chars(buf, buf + sizeof buf, n.i);
            out = "integer `" + std::string(buf, r.ptr) + "`";
            break;
        }
        case Number::Kind::Float:
            out = "floating point `";
            append_json_double(out, n.f);
            out += '`';
            break;
    }
    return out;
}

// The string is quoted by debug_string after the "string " prefix. Both sources use this, so a
// string of the wrong kind is worded the same whether it was read from the text or from a buffer.
std::string describe_string(std::string_view s) {
    std::string out = "string ";
    debug_string(out, s);
    return out;
}

// The buffered counterpart of Text::invalid_type_here. The three number kinds share
// describe_number, and sequences and maps are named only by their kind, never by their contents.
// The empty string after the switch is reached only by a kind that no case lists.
std::string describe(const BufferedValue& v) {
    switch (v.kind) {
        case BufferedValue::Kind::Null: return "null";
        case BufferedValue::Kind::Bool: return v.b ? "boolean `true`" : "boolean `false`";
        case BufferedValue::Kind::Unsigned:
        case BufferedValue::Kind::Signed:
        case BufferedValue::Kind::Float: return describe_number(v.number);
        case BufferedValue::Kind::Text: return describe_string(v.text);
        case BufferedValue::Kind::Sequence: return "sequence";
        case BufferedValue::Kind::Map: return "map";
    }
    return "";
}

// These builders give the wording of the readers' own errors. For example, invalid_type("map", "a
// string") yields "invalid type: map, expected a string".
std::string invalid_type(const std::string& found, std::string_view expected) {
    return "invalid type: " + found + ", expected " + std::string(expected);
}
std::string invalid_value(const std::string& found, std::string_view expected) {
    return "invalid value: " + found + ", expected " + std::string(expected);
}
// n is the count reached, not the count wanted: a 3-tuple that ends after 2 elements gives
// "invalid length 2, expected a tuple of size 3".
std::string invalid_length(size_t n, std::string_view expected) {
    return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}
// Gives the expected side when a buffered array is too long: n = 1 gives "1 element in sequence",
// and n = 2 gives "2 elements in sequence".
std::string in_sequence(size_t n) {
    return n == 1 ? std::string("1 element in sequence") : std::to_string(n) + " elements in sequence";
}
std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }
std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

// ---- the tagged enumerations ----

// Variant names by a hash of their length, first two and last letters
// (distinct within every enumeration, as checked below), so a tag is
// matched with one comparison. Names have at least two letters.
inline constexpr unsigned kSlotCount = 64;
// Adds the length, the first letter, four times the second letter and four times the last letter,
// then takes the sum modulo 64. For "Str": 3 + 83 + 4*116 + 4*114 = 1006, and 1006 mod 64 = 46. It
// reads n[1], so it needs at least two characters; match_variant checks that before calling it.
constexpr unsigned name_slot(std::string_view n) {
    return (static_cast<unsigned>(n.size()) + static_cast<unsigned char>(n[0]) +
            4u * static_cast<unsigned char>(n[1]) + 4u * static_cast<unsigned char>(n.back())) % kSlotCount;
}
// slot maps a hash value to a variant index, with -1 for an empty slot. collision records whether
// two names of one enumeration landed on the same slot.
struct VariantSlots {
    int8_t slot[kSlotCount];
    bool collision;
};
// Every slot starts at -1, then name i is written to its slot. Finding a slot already taken sets
// collision; the later name still overwrites the slot, but the static_assert below then rejects
// the table at compile time.
template <size_t N>
constexpr VariantSlots make_slots(const std::string_view (&names)[N]) {
    VariantSlots t{};
    for (auto& x : t.slot) x = -1;
    t.collision = false;
    for (size_t i = 0; i < N; ++i) {
        int8_t& at = t.slot[name_slot(names[i])];
        if (at >= 0) t.collision = true;
        at = static_cast<int8_t>(i);
    }
    return t;
}

// Holds what the tagged readers need about one enumeration. Each instance is a constexpr table
// below, reached through Tag<T>.
struct EnumInfo {
    // The type name, used by unit_phrase to build text such as "unit variant
    // Block::HorizontalRule".
    const char* name;
    // The names in variant-index order. count is their number; match_variant and unknown_variant
    // index the array up to count, so count must equal the array's length.
    const std::string_view* variants;
    int count;
    // Bit i set: variant i carries no content.
    uint32_t units;
    // phrase is the expected side for a value of the wrong kind and for tag arrays that are too
    // short. index_phrase is used only when the buffered source gets a numeric tag that is out of
    // range.
    const char* phrase;
    const char* index_phrase;
    const VariantSlots* slots;
};

constexpr std::string_view kBlockNames[] = {"Plain", "Para", "LineBlock", "CodeBlock", "RawBlock", "BlockQuote",
                                       "OrderedList", "BulletList", "DefinitionList", "Header",
                                       "HorizontalRule", "Table", "Figure", "Div"};
constexpr std::string_view kInlineNames[] = {"Str", "Emph", "Underline", "Strong", "Strikeout", "Superscript",
                                        "Subscript", "SmallCaps", "Quoted", "Cite", "Code", "Space",
                                        "SoftBreak", "LineBreak", "Math", "RawInline", "Link", "Image",
                                        "Note", "Span"};
constexpr std::string_view kMetaNames[] = {"MetaMap", "MetaList", "MetaBool", "MetaString", "MetaInlines", "MetaBlocks"};
constexpr std::string_view kColWidthNames[] = {"ColWidth", "ColWidthDefault"};
constexpr std::string_view kStyleNames[] = {"DefaultStyle", "Example", "Decimal", "LowerRoman",
                                       "UpperRoman", "LowerAlpha", "UpperAlpha"};
constexpr std::string_view kDelimNames[] = {"DefaultDelim", "Period", "OneParen", "TwoParens"};
constexpr std::string_view kAlignNames[] = {"AlignLeft", "AlignRight", "AlignCenter", "AlignDefault"};
constexpr std::string_view kQuoteNames[] = {"SingleQuote", "DoubleQuote"};
constexpr std::string_view kMathNames[] = {"DisplayMath", "InlineMath"};
constexpr std::string_view kCitationModeNames[] = {"AuthorInText", "SuppressAuthor", "NormalCitation"};

// Each hash table is checked at compile time. Adding or renaming a variant so that it collides
// with another name of the same enumeration stops the build here, instead of letting tags be
// matched wrongly at run time.
constexpr VariantSlots kBlockSlots = make_slots(kBlockNames);
static_assert(!kBlockSlots.collision);
constexpr VariantSlots kInlineSlots = make_slots(kInlineNames);
static_assert(!kInlineSlots.collision);
constexpr VariantSlots kMetaSlots = make_slots(kMetaNames);
static_assert(!kMetaSlots.collision);
constexpr VariantSlots kColWidthSlots = make_slots(kColWidthNames);
static_assert(!kColWidthSlots.collision);
constexpr VariantSlots kStyleSlots = make_slots(kStyleNames);
static_assert(!kStyleSlots.collision);
constexpr VariantSlots kDelimSlots = make_slots(kDelimNames);
static_assert(!kDelimSlots.collision);
constexpr VariantSlots kAlignSlots = make_slots(kAlignNames);
static_assert(!kAlignSlots.collision);
constexpr VariantSlots kQuoteSlots = make_slots(kQuoteNames);
static_assert(!kQuoteSlots.collision);
constexpr VariantSlots kMathSlots = make_slots(kMathNames);
static_assert(!kMathSlots.collision);
constexpr VariantSlots kCitationModeSlots = make_slots(kCitationModeNames);
static_assert(!kCitationModeSlots.collision);

// The units masks mark the variants that have no content. Bit 10 is Block's HorizontalRule; bits
// 11 to 13 are Inline's Space, SoftBreak and LineBreak; bit 1 is ColWidthDefault. The plain
// enumerations set every bit (0x7F for the seven styles), and MetaValue sets none. A unit variant
// may leave out "c"; any other variant must have it.
constexpr EnumInfo kBlockInfo{"Block", kBlockNames, 14, 1u << 10, "adjacently tagged enum Block",
                              "variant index 0 <= i < 14", &kBlockSlots};
constexpr EnumInfo kInlineInfo{"Inline", kInlineNames, 20, (1u << 11) | (1u << 12) | (1u << 13),
                               "adjacently tagged enum Inline", "variant index 0 <= i < 20", &kInlineSlots};
constexpr EnumInfo kMetaInfo{"MetaValue", kMetaNames, 6, 0, "adjacently tagged enum MetaValue",
                             "variant index 0 <= i < 6", &kMetaSlots};
constexpr EnumInfo kColWidthInfo{"ColWidth", kColWidthNames, 2, 1u << 1, "adjacently tagged enum ColWidth",
                                 "variant index 0 <= i < 2", &kColWidthSlots};
constexpr EnumInfo kStyleInfo{"ListNumberStyle", kStyleNames, 7, 0x7F, "adjacently tagged enum ListNumberStyle",
                              "variant index 0 <= i < 7", &kStyleSlots};
constexpr EnumInfo kDelimInfo{"ListNumberDelim", kDelimNames, 4, 0xF, "adjacently tagged enum ListNumberDelim",
                              "variant index 0 <= i < 4", &kDelimSlots};
constexpr EnumInfo kAlignInfo{"Alignment", kAlignNames, 4, 0xF, "adjacently tagged enum Alignment",
                              "variant index 0 <= i < 4", &kAlignSlots};
constexpr EnumInfo kQuoteInfo{"QuoteType", kQuoteNames, 2, 0x3, "adjacently tagged enum QuoteType",
                              "variant index 0 <= i < 2", &kQuoteSlots};
constexpr EnumInfo kMathInfo{"MathType", kMathNames, 2, 0x3, "adjacently tagged enum MathType",
                             "variant index 0 <= i < 2", &kMathSlots};
constexpr EnumInfo kCitationModeInfo{"CitationMode", kCitationModeNames, 3, 0x7,
                                     "adjacently tagged enum CitationMode", "variant index 0 <= i < 3", &kCitationModeSlots};

// Maps a tree type to its table, so the generic tagged and enum readers can find names, masks and
// phrases from T alone.
template <class T> struct Tag;
template <> struct Tag<Block> { static constexpr const EnumInfo& info = kBlockInfo; };
template <> struct Tag<Inline> { static constexpr const EnumInfo& info = kInlineInfo; };
template <> struct Tag<MetaValue> { static constexpr const EnumInfo& info = kMetaInfo; };
template <> struct Tag<ColWidth> { static constexpr const EnumInfo& info = kColWidthInfo; };
template <> struct Tag<ListNumberStyle> { static constexpr const EnumInfo& info = kStyleInfo; };
template <> struct Tag<ListNumberDelim> { static constexpr const EnumInfo& info = kDelimInfo; };
template <> struct Tag<Alignment> { static constexpr const EnumInfo& info = kAlignInfo; };
template <> struct Tag<QuoteType> { static constexpr const EnumInfo& info = kQuoteInfo; };
template <> struct Tag<MathType> { static constexpr const EnumInfo& info = kMathInfo; };
template <> struct Tag<CitationMode> { static constexpr const EnumInfo& info = kCitationModeInfo; };

// With two variants the message reads "expected `SingleQuote` or `DoubleQuote`". Otherwise it
// reads "one of " followed by every name in index order, separated by commas.
std::string unknown_variant(std::string_view name, const EnumInfo& e) {
    std::string out = "unknown variant `" + std::string(name) + "`, expected ";
    if (e.count == 2) {
        out += '`';
        out += e.variants[0];
        out += "` or `";
        out += e.variants[1];
        out += '`';
        return out;
    }
    out += "one of ";
    for (int i = 0; i < e.count; ++i) {
        if (i) out += ", ";
        out += '`';
        out += e.variants[i];
        out += '`';
    }
    return out;
}

// Does one slot lookup and then one full comparison. The slot alone is not proof, because an
// unknown name can hash onto a known variant's slot. Names shorter than two characters, such as ""
// or "X", return -1 before name_slot could read past their end.
int match_variant(std::string_view name, const EnumInfo& e) {
    if (name.size() < 2) return -1;
    const int i = e.slots->slot[name_slot(name)];
    return i >= 0 && e.variants[i] == name ? i : -1;
}

// The expected side when a unit variant's content is not null, such as "unit variant
// Inline::Space".
std::string unit_phrase(const EnumInfo& e, int variant) {
    return std::string("unit variant ") + e.name + "::" + std::string(e.variants[variant]);
}

// The value of a variant without content.
template <class T> T unit_value(int variant);
// Specializations for the tree types whose unit variants are not plain enumerators. Block has only
// one unit variant, so the index is ignored.
template <> Block unit_value<Block>(int) { return Block(HorizontalRule{}); }
// Inline's units are 11, 12 and 13, so any index other than 11 or 12 becomes LineBreak. Every call
// site either passes 11 to 13 or first checks the units bit.
template <> Inline unit_value<Inline>(int variant) {
    if (variant == 11) return Inline(Space{});
    if (variant == 12) return Inline(SoftBreak{});
    return Inline(LineBreak{});
}
// MetaValue's units mask is 0, so the tagged readers never call this. It exists only so that
// tagged<MetaValue> compiles.
template <> MetaValue unit_value<MetaValue>(int) { return MetaValue(); }
template <> ColWidth unit_value<ColWidth>(int) { return ColWidth{}; }
// For the plain enumerations the variant index becomes the enumerator value. This requires each
// name array to list its enumerators in their declared order, starting at zero.
template <class T> T unit_value(int variant) { return static_cast<T>(variant); }

// Elements of the lists being read, one vector per open list of one type
// (the vectors are kept and reused from list to list): a list is gathered
// in place, then moved into a vector of exact size. A deque, so that a
// vector keeps its place while the lists nested in its elements open more.
template <class T>
struct Levels {
    // depth counts the levels in use and never exceeds open.size(). The vectors at depth and above
    // are spare and keep their capacity.
    std::deque<std::vector<T>> open;
    size_t depth = 0;

    // Reuses the vector at depth if one exists, and otherwise appends one. Either way the caller
    // gets the level for the list it is about to read.
    std::vector<T>& enter() {
        if (depth == open.size()) open.emplace_back();
        return open[depth++];
    }
    // Clears the elements but keeps the capacity for the next list at this depth. Calls must nest
    // in the reverse order of enter; read_stacked keeps that order by pairing enter and leave in
    // one function.
    void leave(std::vector<T>& level) {
        level.clear();
        --depth;
    }
};

// One Levels per list type that read_stacked gathers. A Text and every Buf made from it carry the
// same Stacks, so buffered content nests on the same levels.
struct Stacks {
    Levels<Inline> inlines;
    Levels<Block> blocks;
};

// ---- the text source ----

struct Text {
    // The scalar and container readers start at optional white space before one JSON value. s
    // holds the position and the error state; st is passed on to every Buf made from this source.
    Scanner& s;
    Stacks& st;

    // Records the message, then calls fix_position. It is used once the offending value has
    // already been consumed, as in a range check after a number was parsed.
    bool fail_fix(std::string message) {
        s.fail(std::move(message));
        s.fix_position();
        return false;
    }

    // The value at the (white-space-skipped) position has the wrong kind:
    // read it to describe it, then fail with the invalid-type message.
    // Arrays and objects are not entered.
    bool invalid_type_here(std::string_view phrase) {
        // The scalar is consumed so that its text can appear in the message: a 7 where a string is
        // expected fails with "invalid type: integer `7`, expected a string". If reading it fails,
        // as with a misspelled literal, the scanner's error is returned instead of the type
        // message.
        int c = s.peek();
        std::string found;
        switch (c) {
            case 'n': s.eat(); if (!s.parse_ident("ull")) return false; found = "null"; break;
            case 't': s.eat(); if (!s.parse_ident("rue")) return false; found = "boolean `true`"; break;
            case 'f': s.eat(); if (!s.parse_ident("alse")) return false; found = "boolean `false`"; break;
            case '"': {
                s.eat();
                std::string_view v;
                if (!s.parse_string(v)) return false;
                found = describe_string(v);
                break;
            }
            // Arrays and objects are named by their opening character alone; that character is not
            // consumed.
            case '[': found = "sequence"; break;
            case '{': found = "map"; break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    Number n;
                    if (!s.parse_number(n)) return false;
                    found = describe_number(n);
                    break;
                }
                // Any other character cannot start a JSON value, so the scanner's own error is
                // raised.
                return s.fail_peek(ErrorCode::ExpectedSomeValue);
        }
        return fail_fix(invalid_type(found, phrase));
    }

    // Skips white space; fails at the end of the input.
    bool value_start(int& c) {
        // peek_ws returns a negative value at the end of the input. On success, c holds the first
        // character of the value, which is not yet consumed.
        c = s.peek_ws();
        if (c < 0) return s.fail_peek(ErrorCode::EofWhileParsingValue);
        return true;
    }

    // After a reader of an array failed or succeeded: the closing check, whose
    // own error is dropped when the reader already failed.
    bool close_seq(bool ok) {
        // On success, the closing check is end_seq's. On a failure with no position recorded yet,
        // one ']' or ',' is consumed (plus the white space after a comma) before fix_position is
        // called.
        if (ok) return s.end_seq();
        if (!s.error_has_position()) {
            int c = s.peek_ws();
            if (c == ']' || c == ',') {
                s.eat();
                if (c == ',') s.peek_ws();
            }
            s.fix_position();
        }
        return false;
    }
    // The map counterpart of close_seq: only a '}' is consumed before the position is fixed, never
    // a comma.
    bool close_map(bool ok) {
        if (ok) return s.end_map();
        if (!s.error_has_position()) {
            if (s.peek_ws() == '}') s.eat();
            s.fix_position();
        }
        return false;
    }

    // S is std::string or CompactString, and both take the scanned view through assign. The
    // opening quote is eaten here, so parse_string starts inside the string.
    template <class S>
    bool string(S& out) {
        int c;
        if (!value_start(c)) return false;
        if (c != '"') return invalid_type_here("a string");
        s.eat();
        std::string_view v;
        if (!s.parse_string(v)) return false;
        out.assign(v);
        return true;
    }

    // The first character is checked before parse_number, so a value that is not a number becomes
    // a type error naming phrase, such as "expected i64", instead of a scanner syntax error.
    bool number(std::string_view phrase, Number& n) {
        int c;
        if (!value_start(c)) return false;
        if (c != '-' && (c < '0' || c > '9')) return invalid_type_here(phrase);
        return s.parse_number(n);
    }

    // An unsigned value above INT64_MAX is a value error: 9223372036854775808 gives "invalid
    // value: integer `9223372036854775808`, expected i64". A float is a type error.
    bool i64(int64_t& out) {
        Number n;
        if (!number("i64", n)) return false;
        switch (n.kind) {
            case Number::Kind::Unsigned:
                if (n.u > static_cast<uint64_t>(INT64_MAX)) return fail_fix(invalid_value(describe_number(n), "i64"));
                out = static_cast<int64_t>(n.u);
                return true;
            case Number::Kind::Signed: out = n.i; return true;
            case Number::Kind::Float: break;
        }
        return fail_fix(invalid_type(describe_number(n), "i64"));
    }

    // A negative integer is a value error, as in "invalid value: integer `-1`, expected u32", and
    // so is a value above UINT32_MAX; a float is a type error. The buffered source has no u32, so
    // only the api version list in read_pandoc reaches this.
    bool u32(uint32_t& out) {
        Number n;
        if (!number("u32", n)) return false;
        switch (n.kind) {
            case Number::Kind::Unsigned:
                if (n.u > UINT32_MAX) return fail_fix(invalid_value(describe_number(n), "u32"));
                out = static_cast<uint32_t>(n.u);
                return true;
            case Number::Kind::Signed: return fail_fix(invalid_value(describe_number(n), "u32"));
            case Number::Kind::Float: break;
        }
        return fail_fix(invalid_type(describe_number(n), "u32"));
    }

    // Accepts every number kind. Integers are converted to double, which rounds magnitudes above
    // 2^53.
    bool f64(double& out) {
        Number n;
        if (!number("f64", n)) return false;
        switch (n.kind) {
            case Number::Kind::Unsigned: out = static_cast<double>(n.u); break;
            case Number::Kind::Signed: out = static_cast<double>(n.i); break;
            case Number::Kind::Float: out = n.f; break;
        }
        return true;
    }

    // Only the first letter decides here; parse_ident then requires the rest of "true" or "false".
    bool boolean(bool& out) {
        int c;
        if (!value_start(c)) return false;
        if (c == 't') {
            s.eat();
            out = true;
            return s.parse_ident("rue");
        }
        if (c == 'f') {
            s.eat();
            out = false;
            return s.parse_ident("alse");
        }
        return invalid_type_here("a boolean");
    }

    // A list: each(source) reads one element.
    template <class F>
    bool seq(F&& each) {
        // next_element returns a negative value on a scanner error, 0 when the list ends, and a
        // positive value when an element follows; first is carried across the calls. Both exits
        // from the loop go through s.leave and close_seq.
        int c;
        if (!value_start(c)) return false;
        if (c != '[') return invalid_type_here("a sequence");
        if (!s.enter()) return false;
        s.eat();
        bool first = true;
        bool ok = true;
        for (;;) {
            int k = s.next_element(first);
            if (k <= 0) {
                ok = k == 0;
                break;
            }
            if (!each(*this)) {
                ok = false;
                break;
            }
        }
        s.leave();
        return close_seq(ok);
    }

    // A fixed-length array: field(i, source) reads element i.
    template <class F>
    bool tuple(size_t n, std::string_view type_phrase, std::string_view length_phrase, F&& field) {
        // A tuple with too few elements is caught in tuple_elements. After n elements, the closing
        // check is left to end_seq through close_seq.
        int c;
        if (!value_start(c)) return false;
        if (c != '[') return invalid_type_here(type_phrase);
        if (!s.enter()) return false;
        s.eat();
        bool ok = tuple_elements(n, length_phrase, field);
        s.leave();
        return close_seq(ok);
    }

    // Shared by tuple and by the array form of structure. Reading stops at the first missing
    // element: with n = 5 and three present, it reports "invalid length 3, expected a tuple of
    // size 5".
    template <class F>
    bool tuple_elements(size_t n, std::string_view length_phrase, F& field) {
        bool first = true;
        for (size_t i = 0; i < n; ++i) {
            int k = s.next_element(first);
            if (k < 0) return false;
            if (k == 0) return s.fail(invalid_length(i, length_phrase));
            if (!field(i, *this)) return false;
        }
        return true;
    }

    // The short caption: null or a list of inlines.
    template <class F>
    bool option(bool& present, F&& some) {
        // Only the first character decides: 'n' is taken as null and must spell "null". Anything
        // else goes to some, which reports its own type error; present tells the caller whether to
        // keep the result.
        if (s.peek_ws() == 'n') {
            s.eat();
            present = false;
            return s.parse_ident("ull");
        }
        present = true;
        return some(*this);
    }

    // An object of entries: entry(key, source) reads the value.
    template <class F>
    bool map(F&& entry) {
        // The key is copied into one reused std::string before the colon and the value are read.
        // That way entry receives a const std::string& in both sources, since the buffered source
        // stores its keys as std::string.
        int c;
        if (!value_start(c)) return false;
        if (c != '{') return invalid_type_here("a map");
        if (!s.enter()) return false;
        s.eat();
        bool first = true;
        bool ok = true;
        std::string key;
        for (;;) {
            std::string_view k;
            int r = s.next_key(first, k);
            if (r <= 0) {
                ok = r == 0;
                break;
            }
            key.assign(k);
            if (!s.object_colon() || !entry(key, *this)) {
                ok = false;
                break;
            }
        }
        s.leave();
        return close_map(ok);
    }

    // A record read from an object with named fields or from an array of
    // them in order. field(i, source) reads field i; unknown keys are skipped.
    template <size_t N, class F>
    bool structure(const char* const (&names)[N], std::string_view type_phrase,
                   std::string_view length_phrase, F&& field) {
        // An array is read by position through tuple_elements, so a Citation can be six values in
        // kCitationKeys order. An object is read by key.
        int c;
        if (!value_start(c)) return false;
        if (c == '[') {
            if (!s.enter()) return false;
            s.eat();
            bool ok = tuple_elements(N, length_phrase, field);
            s.leave();
            return close_seq(ok);
        }
        if (c != '{') return invalid_type_here(type_phrase);
        if (!s.enter()) return false;
        s.eat();
        // seen[i] marks field i as read. It catches a repeated key, and at the end of the object
        // it finds the first field never given.
        bool seen[N] = {};
        bool ok = true;
        bool first = true;
        for (;;) {
            std::string_view k;
            int r = s.next_key(first, k);
            if (r < 0) {
                ok = false;
                break;
            }
            // Only the first missing field, in the order of names, is reported: a Citation lacking
            // both citationMode and citationHash fails with "missing field `citationMode`". If no
            // field is missing, ok stays true.
            if (r == 0) {
                for (size_t i = 0; i < N; ++i) {
                    if (!seen[i]) {
                        ok = s.fail(missing_field(names[i]));
                        break;
                    }
                }
                break;
            }
            // A linear search for the exact key. idx == N means the key is unknown, and its whole
            // value is skipped.
            size_t idx = N;
            for (size_t i = 0; i < N; ++i) {
                if (k == names[i]) {
                    idx = i;
                    break;
                }
            }
            if (idx == N) {
                if (!s.object_colon() || !s.skip_value()) {
                    ok = false;
                    break;
                }
                continue;
            }
            // Checked before the colon, so a repeated key fails without its value being read.
            if (seen[idx]) {
                ok = s.fail(duplicate_field(names[idx]));
                break;
            }
            seen[idx] = true;
            if (!s.object_colon() || !field(idx, *this)) {
                ok = false;
                break;
            }
        }
        s.leave();
        return close_map(ok);
    }

    // The content of a variant without content: null only.
    bool unit(const EnumInfo& e, int variant) {
        // Only null counts as content for a unit variant. An array or object is entered and the
        // failure recorded, then closed through close_seq(false) or close_map(false), which fix
        // the position without reading the contents. Any other scalar is read and described by
        // invalid_type_here.
        int c;
        if (!value_start(c)) return false;
        if (c == 'n') {
            s.eat();
            return s.parse_ident("ull");
        }
        if (c == '[' || c == '{') {
            if (!s.enter()) return false;
            s.eat();
            s.fail(invalid_type(c == '[' ? "sequence" : "map", unit_phrase(e, variant)));
            s.leave();
            return c == '[' ? close_seq(false) : close_map(false);
        }
        return invalid_type_here(unit_phrase(e, variant));
    }

    template <class T>
    bool tagged(T& out);
    template <class T>
    bool tagged_object(T& out);
    template <class T>
    bool tagged_array(T& out);
    bool variant_tag(const EnumInfo& e, int& variant);
    bool variant_name(const EnumInfo& e, int& variant);
    // After a tagged object's "t" and "c": no other "t" or "c" may follow.
    bool after_content(bool& first);
    // Classifies the next member key: 1 "t", 2 "c", 0 none (object ended);
    // other members are skipped.
    bool next_relevant_key(bool& first, int& which);
};

// ---- the buffered source ----

struct Buf {
    // Reads one value v that was already scanned. s is used only to record errors, and st holds
    // the shared list levels. A Buf is a short-lived view made for each element, member or content
    // it reads.
    Scanner& s;
    Stacks& st;
    BufferedValue& v;

    // Errors here do not call fix_position; the position stays wherever the scanner has it.
    bool fail(std::string message) { return s.fail(std::move(message)); }
    bool wrong(std::string_view phrase) { return fail(invalid_type(describe(v), phrase)); }

    // The text is moved out of the buffer, so a buffered string can be read only once.
    template <class S>
    bool string(S& out) {
        if (v.kind != BufferedValue::Kind::Text) return wrong("a string");
        out = std::move(v.text);
        return true;
    }
    // Follows the same rules and messages as Text::i64, with describe(v) giving the found side; a
    // float is a type error.
    bool i64(int64_t& out) {
        if (v.kind == BufferedValue::Kind::Signed) {
            out = v.number.i;
            return true;
        }
        if (v.kind == BufferedValue::Kind::Unsigned) {
            if (v.number.u > static_cast<uint64_t>(INT64_MAX)) return fail(invalid_value(describe(v), "i64"));
            out = static_cast<int64_t>(v.number.u);
            return true;
        }
        return wrong("i64");
    }
    bool f64(double& out) {
        switch (v.kind) {
            case BufferedValue::Kind::Unsigned: out = static_cast<double>(v.number.u); return true;
            case BufferedValue::Kind::Signed: out = static_cast<double>(v.number.i); return true;
            case BufferedValue::Kind::Float: out = v.number.f; return true;
            default: return wrong("f64");
        }
    }
    bool boolean(bool& out) {
        if (v.kind != BufferedValue::Kind::Bool) return wrong("a boolean");
        out = v.b;
        return true;
    }
    // Each item gets its own Buf sharing s and st, and reading stops at the first element that
    // fails.
    template <class F>
    bool seq(F&& each) {
        if (v.kind != BufferedValue::Kind::Sequence) return wrong("a sequence");
        for (auto& item : v.items) {
            Buf b{s, st, item};
            if (!each(b)) return false;
        }
        return true;
    }
    // Checks both bounds, whereas Text::tuple_elements leaves extra elements to the scanner. Four
    // items where three are wanted give "invalid length 4, expected 3 elements in sequence".
    template <class F>
    bool elements(size_t n, std::string_view length_phrase, F& field) {
        for (size_t i = 0; i < n; ++i) {
            if (i >= v.items.size()) return fail(invalid_length(i, length_phrase));
            Buf b{s, st, v.items[i]};
            if (!field(i, b)) return false;
        }
        if (v.items.size() > n) return fail(invalid_length(v.items.size(), in_sequence(n)));
        return true;
    }
    template <class F>
    bool tuple(size_t n, std::string_view type_phrase, std::string_view length_phrase, F&& field) {
        if (v.kind != BufferedValue::Kind::Sequence) return wrong(type_phrase);
        return elements(n, length_phrase, field);
    }
    // Any kind other than null counts as present and goes to some, which reports its own type
    // error.
    template <class F>
    bool option(bool& present, F&& some) {
        present = v.kind != BufferedValue::Kind::Null;
        return !present || some(*this);
    }
    template <class F>
    bool map(F&& entry) {
        if (v.kind != BufferedValue::Kind::Map) return wrong("a map");
        for (auto& m : v.members) {
            Buf b{s, st, m.value};
            if (!entry(m.key, b)) return false;
        }
        return true;
    }
    // Follows Text::structure, but unknown keys need no skipping, and all members are visited
    // (unless one fails) before the missing-field check. That check reports the first missing
    // field in the order of names.
    template <size_t N, class F>
    bool structure(const char* const (&names)[N], std::string_view type_phrase,
                   std::string_view length_phrase, F&& field) {
        if (v.kind == BufferedValue::Kind::Sequence) return elements(N, length_phrase, field);
        if (v.kind != BufferedValue::Kind::Map) return wrong(type_phrase);
        bool seen[N] = {};
        for (auto& m : v.members) {
            size_t idx = N;
            for (size_t i = 0; i < N; ++i) {
                if (m.key == names[i]) {
                    idx = i;
                    break;
                }
            }
            if (idx == N) continue;
            if (seen[idx]) return fail(duplicate_field(names[idx]));
            seen[idx] = true;
            Buf b{s, st, m.value};
            if (!field(idx, b)) return false;
        }
        for (size_t i = 0; i < N; ++i) {
            if (!seen[i]) return fail(missing_field(names[i]));
        }
        return true;
    }
    // Only null is accepted here, whereas Buf::variant_tag also takes an empty map as a unit
    // value.
    bool unit(const EnumInfo& e, int variant) {
        if (v.kind == BufferedValue::Kind::Null) return true;
        return wrong(unit_phrase(e, variant));
    }

    template <class T>
    bool tagged(T& out);
    bool variant_tag(const EnumInfo& e, int& variant);
};

// ---- the readers of the tree types, one per type, for both sources ----

template <class D> bool read(D& d, std::string& out) { return d.string(out); }
// The leaf readers: strings and integers go to the source's scalar readers, and every tagged type
// goes to its tagged reader. The composite readers below are written once, against these
// overloads, for both sources.
template <class D> bool read(D& d, CompactString& out) { return d.string(out); }
template <class D> bool read(D& d, int64_t& out) { return d.i64(out); }
template <class D> bool read(D& d, Block& out) { return d.tagged(out); }
template <class D> bool read(D& d, Inline& out) { return d.tagged(out); }
template <class D> bool read(D& d, MetaValue& out) { return d.tagged(out); }
template <class D> bool read(D& d, ColWidth& out) { return d.tagged(out); }
template <class D> bool read(D& d, ListNumberStyle& out) { return d.tagged(out); }
template <class D> bool read(D& d, ListNumberDelim& out) { return d.tagged(out); }
template <class D> bool read(D& d, Alignment& out) { return d.tagged(out); }
template <class D> bool read(D& d, QuoteType& out) { return d.tagged(out); }
template <class D> bool read(D& d, MathType& out) { return d.tagged(out); }
template <class D> bool read(D& d, CitationMode& out) { return d.tagged(out); }

// A generic vector grows by one default element, and each element is read into it in place.
// Inlines and Blocks have their own overloads below.
template <class D, class T>
bool read(D& d, std::vector<T>& out) {
    return d.seq([&out](auto& e) {
        out.emplace_back();
        return read(e, out.back());
    });
}

// The elements gather in a reused level vector and are then moved into out with a single assign.
// On failure out is left untouched, and the level is still cleared.
template <class D, class T, class Out>
bool read_stacked(D& d, Levels<T>& levels, Out& out) {
    std::vector<T>& level = levels.enter();
    // Lists nested in an element gather in the levels above this one.
    bool ok = d.seq([&level](auto& e) { return read(e, level.emplace_back()); });
    if (ok) out.assign(std::make_move_iterator(level.begin()), std::make_move_iterator(level.end()));
    levels.leave(level);
    return ok;
}
// d.st is the Stacks reference that both Text and Buf carry.
template <class D> bool read(D& d, Inlines& out) { return read_stacked(d, d.st.inlines, out); }
template <class D> bool read(D& d, Blocks& out) { return read_stacked(d, d.st.blocks, out); }

template <class D> bool read(D& d, std::pair<std::string, std::string>& out) {
    return d.tuple(2, "a tuple of size 2", "a tuple of size 2", [&out](size_t i, auto& e) {
        return i == 0 ? read(e, out.first) : read(e, out.second);
    });
}

// Attr is the array [identifier, classes, attributes]; a wrong length or kind names "a tuple of
// size 3".
template <class D> bool read(D& d, Attr& out) {
    return d.tuple(3, "a tuple of size 3", "a tuple of size 3", [&out](size_t i, auto& e) {
        switch (i) {
            case 0: return read(e, out.identifier);
            case 1: return read(e, out.classes);
            default: return read(e, out.attributes);
        }
    });
}

// Read through a full Attr, which is handed to set only if reading succeeds.
template <class D> bool read(D& d, CompactAttr& out) {
    Attr a;
    if (!read(d, a)) return false;
    out.set(std::move(a));
    return true;
}

template <class D> bool read(D& d, Target& out) {
    return d.tuple(2, "a tuple of size 2", "a tuple of size 2", [&out](size_t i, auto& e) {
        return i == 0 ? read(e, out.url) : read(e, out.title);
    });
}

template <class D> bool read(D& d, ListAttributes& out) {
    return d.tuple(3, "a tuple of size 3", "a tuple of size 3", [&out](size_t i, auto& e) {
        switch (i) {
            case 0: return read(e, out.start);
            case 1: return read(e, out.style);
            default: return read(e, out.delim);
        }
    });
}

// Element 0 is the optional short caption, either null or a list of inlines. It is read into a
// local and moved into short_caption only when present, so a null leaves short_caption as it was.
// Element 1 is the blocks.
template <class D> bool read(D& d, Caption& out) {
    return d.tuple(2, "a tuple of size 2", "a tuple of size 2", [&out](size_t i, auto& e) {
        if (i == 1) return read(e, out.blocks);
        bool present = false;
        Inlines content;
        bool ok = e.option(present, [&content](auto& x) { return read(x, content); });
        if (ok && present) out.short_caption = std::move(content);
        return ok;
    });
}

template <class D> bool read(D& d, ColSpec& out) {
    return d.tuple(2, "a tuple of size 2", "a tuple of size 2", [&out](size_t i, auto& e) {
        return i == 0 ? read(e, out.alignment) : read(e, out.width);
    });
}

// The five positions map, in order, to attr, alignment, row_span, col_span and blocks.
template <class D> bool read(D& d, Cell& out) {
    return d.tuple(5, "a tuple of size 5", "a tuple of size 5", [&out](size_t i, auto& e) {
        switch (i) {
            case 0: return read(e, out.attr);
            case 1: return read(e, out.alignment);
            case 2: return read(e, out.row_span);
            case 3: return read(e, out.col_span);
            default: return read(e, out.blocks);
        }
    });
}

template <class D> bool read(D& d, Row& out) {
    return d.tuple(2, "a tuple of size 2", "a tuple of size 2", [&out](size_t i, auto& e) {
        return i == 0 ? read(e, out.attr) : read(e, out.cells);
    });
}

template <class D> bool read(D& d, TableHead& out) {
    return d.tuple(2, "a tuple of size 2", "a tuple of size 2", [&out](size_t i, auto& e) {
        return i == 0 ? read(e, out.attr) : read(e, out.rows);
    });
}

template <class D> bool read(D& d, TableFoot& out) {
    return d.tuple(2, "a tuple of size 2", "a tuple of size 2", [&out](size_t i, auto& e) {
        return i == 0 ? read(e, out.attr) : read(e, out.rows);
    });
}

template <class D> bool read(D& d, TableBody& out) {
    return d.tuple(4, "a tuple of size 4", "a tuple of size 4", [&out](size_t i, auto& e) {
        switch (i) {
            case 0: return read(e, out.attr);
            case 1: return read(e, out.row_head_columns);
            case 2: return read(e, out.head);
            default: return read(e, out.body);
        }
    });
}

// A table is a six-element array. Its caption, head, bodies and foot go through the tuple readers
// above, so a table error names the size of the tuple it was found in.
template <class D> bool read(D& d, Table& out) {
    return d.tuple(6, "a tuple of size 6", "a tuple of size 6", [&out](size_t i, auto& e) {
        switch (i) {
            case 0: return read(e, out.attr);
            case 1: return read(e, out.caption);
            case 2: return read(e, out.colspecs);
            case 3: return read(e, out.head);
            case 4: return read(e, out.bodies);
            default: return read(e, out.foot);
        }
    });
}

template <class D> bool read(D& d, DefinitionItem& out) {
    return d.tuple(2, "a tuple of size 2", "a tuple of size 2", [&out](size_t i, auto& e) {
        return i == 0 ? read(e, out.term) : read(e, out.definitions);
    });
}

// Index i here is case i in the Citation reader and also position i in the array form, so this
// order must match both.
constexpr const char* kCitationKeys[] = {"citationId", "citationPrefix", "citationSuffix",
                                         "citationMode", "citationNoteNum", "citationHash"};

// Accepts an object with these keys in any order, with other keys skipped, or an array of six
// elements.
template <class D> bool read(D& d, Citation& out) {
    return d.structure(kCitationKeys, "struct Citation", "struct Citation with 6 elements",
                       [&out](size_t i, auto& e) {
                           switch (i) {
                               case 0: return read(e, out.citation_id);
                               case 1: return read(e, out.citation_prefix);
                               case 2: return read(e, out.citation_suffix);
                               case 3: return read(e, out.citation_mode);
                               case 4: return read(e, out.citation_note_num);
                               default: return read(e, out.citation_hash);
                           }
                       });
}

// Repeated keys are not rejected here, unlike the fields of a structure.
template <class D> bool read(D& d, Meta& out) {
    return d.map([&out](const std::string& key, auto& e) {
        MetaValue v;
        if (!read(e, v)) return false;
        out.insert_or_assign(key, std::move(v));  // the last occurrence wins
        return true;
    });
}

// variant is a valid index here, since it comes from match_variant or a range-checked number, so
// default stands for 13, Div. Each case builds its node in a local and assigns out only after the
// content was read.
template <class D> bool content(D& d, int variant, Block& out) {
    switch (variant) {
        case 0: { Plain x; if (!read(d, x.content)) return false; out = Block(std::move(x)); return true; }
        case 1: { Para x; if (!read(d, x.content)) return false; out = Block(std::move(x)); return true; }
        case 2: { LineBlock x; if (!read(d, x.lines)) return false; out = Block(std::move(x)); return true; }
        case 3: {
            CodeBlock x;
            if (!d.tuple(2, "tuple variant Block::CodeBlock", "tuple variant Block::CodeBlock with 2 elements",
                         [&x](size_t i, auto& e) { return i == 0 ? read(e, x.attr) : read(e, x.text); }))
                return false;
            out = Block(std::move(x));
            return true;
        }
        case 4: {
            RawBlock x;
            if (!d.tuple(2, "tuple variant Block::RawBlock", "tuple variant Block::RawBlock with 2 elements",
                         [&x](size_t i, auto& e) { return i == 0 ? read(e, x.format.text) : read(e, x.text); }))
                return false;
            out = Block(std::move(x));
            return true;
        }
        case 5: { BlockQuote x; if (!read(d, x.content)) return false; out = Block(std::move(x)); return true; }
        case 6: {
            OrderedList x;
            if (!d.tuple(2, "tuple variant Block::OrderedList", "tuple variant Block::OrderedList with 2 elements",
                         [&x](size_t i, auto& e) { return i == 0 ? read(e, x.list_attributes) : read(e, x.items); }))
                return false;
            out = Block(std::move(x));
            return true;
        }
        case 7: { BulletList x; if (!read(d, x.items)) return false; out = Block(std::move(x)); return true; }
        case 8: { DefinitionList x; if (!read(d, x.items)) return false; out = Block(std::move(x)); return true; }
        case 9: {
            Header x;
            if (!d.tuple(3, "tuple variant Block::Header", "tuple variant Block::Header with 3 elements",
                         [&x](size_t i, auto& e) {
                             switch (i) {
                                 case 0: return read(e, x.level);
                                 case 1: return read(e, x.attr);
                                 default: return read(e, x.content);
                             }
                         }))
                return false;
            out = Block(std::move(x));
            return true;
        }
        // HorizontalRule is a unit variant: its "c", if present, must be null.
        case 10: if (!d.unit(kBlockInfo, 10)) return false; out = Block(HorizontalRule{}); return true;
        case 11: { Table x; if (!read(d, x)) return false; out = Block(std::move(x)); return true; }
        case 12: {
            Figure x;
            if (!d.tuple(3, "tuple variant Block::Figure", "tuple variant Block::Figure with 3 elements",
                         [&x](size_t i, auto& e) {
                             switch (i) {
                                 case 0: return read(e, x.attr);
                                 case 1: return read(e, x.caption);
                                 default: return read(e, x.content);
                             }
                         }))
                return false;
            out = Block(std::move(x));
            return true;
        }
        default: {
            Div x;
            if (!d.tuple(2, "tuple variant Block::Div", "tuple variant Block::Div with 2 elements",
                         [&x](size_t i, auto& e) { return i == 0 ? read(e, x.attr) : read(e, x.content); }))
                return false;
            out = Block(std::move(x));
            return true;
        }
    }
}

// For the inline variants whose content is only a list of inlines.
template <class X, class D>
bool inlines_content(D& d, Inline& out) {
    X x;
    if (!read(d, x.content)) return false;
    out = Inline(std::move(x));
    return true;
}

// Link and Image share the shape [attr, inlines, target], and only their phrases differ.
template <class X, class D>
bool link_content(D& d, const char* type_phrase, const char* length_phrase, Inline& out) {
    X x;
    if (!d.tuple(3, type_phrase, length_phrase, [&x](size_t i, auto& e) {
            switch (i) {
                case 0: return read(e, x.attr);
                case 1: return read(e, x.content);
                default: return read(e, x.target);
            }
        }))
        return false;
    out = Inline(std::move(x));
    return true;
}

// Variant 19, Span, is the default case; the other indices come from the same checked range as for
// Block.
template <class D> bool content(D& d, int variant, Inline& out) {
    switch (variant) {
        // The most common inline, read in place.
        case 0: return read(d, out.v.emplace<Str>().text);
        case 1: return inlines_content<Emph>(d, out);
        case 2: return inlines_content<Underline>(d, out);
        case 3: return inlines_content<Strong>(d, out);
        case 4: return inlines_content<Strikeout>(d, out);
        case 5: return inlines_content<Superscript>(d, out);
        case 6: return inlines_content<Subscript>(d, out);
        case 7: return inlines_content<SmallCaps>(d, out);
        case 8: {
            Quoted x;
            if (!d.tuple(2, "tuple variant Inline::Quoted", "tuple variant Inline::Quoted with 2 elements",
                         [&x](size_t i, auto& e) { return i == 0 ? read(e, x.quote_type) : read(e, x.content); }))
                return false;
            out = Inline(std::move(x));
            return true;
        }
        case 9: {
            Cite x;
            if (!d.tuple(2, "tuple variant Inline::Cite", "tuple variant Inline::Cite with 2 elements",
                         [&x](size_t i, auto& e) { return i == 0 ? read(e, x.citations) : read(e, x.content); }))
                return false;
            out = Inline(std::move(x));
            return true;
        }
        case 10: {
            Code x;
            // The attribute is read into a plain Attr and handed to x.attr.set only after both
            // elements were read.
            Attr a;
            if (!d.tuple(2, "tuple variant Inline::Code", "tuple variant Inline::Code with 2 elements",
                         [&x, &a](size_t i, auto& e) { return i == 0 ? read(e, a) : read(e, x.text); }))
                return false;
            x.attr.set(std::move(a));
            out = Inline(std::move(x));
            return true;
        }
        // Space, SoftBreak and LineBreak: the content must be null, then unit_value chooses the
        // node from the index.
        case 11:
        case 12:
        case 13:
            if (!d.unit(kInlineInfo, variant)) return false;
            out = unit_value<Inline>(variant);
            return true;
        case 14: {
            Math x;
            if (!d.tuple(2, "tuple variant Inline::Math", "tuple variant Inline::Math with 2 elements",
                         [&x](size_t i, auto& e) { return i == 0 ? read(e, x.math_type) : read(e, x.text); }))
                return false;
            out = Inline(std::move(x));
            return true;
        }
        case 15: {
            RawInline x;
            if (!d.tuple(2, "tuple variant Inline::RawInline", "tuple variant Inline::RawInline with 2 elements",
                         [&x](size_t i, auto& e) { return i == 0 ? read(e, x.format.text) : read(e, x.text); }))
                return false;
            out = Inline(std::move(x));
            return true;
        }
        case 16: return link_content<Link>(d, "tuple variant Inline::Link", "tuple variant Inline::Link with 3 elements", out);
        case 17: return link_content<Image>(d, "tuple variant Inline::Image", "tuple variant Inline::Image with 3 elements", out);
        // Note's content is a bare list of blocks, read into a local and wrapped afterwards.
        case 18: {
            Blocks content;
            if (!read(d, content)) return false;
            out = Inline(Note{std::move(content)});
            return true;
        }
        default: {
            Span x;
            if (!d.tuple(2, "tuple variant Inline::Span", "tuple variant Inline::Span with 2 elements",
                         [&x](size_t i, auto& e) { return i == 0 ? read(e, x.attr) : read(e, x.content); }))
                return false;
            out = Inline(std::move(x));
            return true;
        }
    }
}

// MetaBool reads a boolean directly. The other variants read a map, a list, a string, inlines or
// blocks, and variant 5, MetaBlocks, is the default case.
template <class D> bool content(D& d, int variant, MetaValue& out) {
    switch (variant) {
        case 0: { MetaMap x; if (!read(d, x.entries)) return false; out = MetaValue(std::move(x)); return true; }
        case 1: { MetaList x; if (!read(d, x.items)) return false; out = MetaValue(std::move(x)); return true; }
        case 2: { MetaBool x; if (!d.boolean(x.value)) return false; out = MetaValue(x); return true; }
        case 3: { MetaString x; if (!read(d, x.text)) return false; out = MetaValue(std::move(x)); return true; }
        case 4: { MetaInlines x; if (!read(d, x.content)) return false; out = MetaValue(std::move(x)); return true; }
        default: { MetaBlocks x; if (!read(d, x.content)) return false; out = MetaValue(std::move(x)); return true; }
    }
}

// Variant 1, ColWidthDefault, takes null. Variant 0 takes any number through f64, so an integer 1
// is read as the double 1.
template <class D> bool content(D& d, int variant, ColWidth& out) {
    if (variant == 1) {
        if (!d.unit(kColWidthInfo, 1)) return false;
        out = ColWidth{};
        return true;
    }
    double w = 0;
    if (!d.f64(w)) return false;
    out = ColWidth{w};
    return true;
}

// Every variant of a plain enumeration is a unit, so only null content is accepted, and the index
// becomes the enumerator.
template <class D, class E>
bool content(D& d, int variant, E& out) {
    if (!d.unit(Tag<E>::info, variant)) return false;
    out = static_cast<E>(variant);
    return true;
}

// ---- tagged values read from the text ----

bool Text::next_relevant_key(bool& first, int& which) {
    // Keys other than exactly "t" or "c" are skipped together with their values, so
    // {"id":1,"t":"Para",...} is read as if "id" were absent. On "t" or "c", the colon is left for
    // the caller.
    for (;;) {
        std::string_view k;
        int r = s.next_key(first, k);
        if (r < 0) return false;
        if (r == 0) {
            which = 0;
            return true;
        }
        if (k.size() == 1 && (k[0] == 't' || k[0] == 'c')) {
            which = k[0] == 't' ? 1 : 2;
            return true;
        }
        if (!s.object_colon() || !s.skip_value()) return false;
    }
}

// Called once "t" and "c" have both been read. It walks the remaining members and fails on another
// "t" or "c".
bool Text::after_content(bool& first) {
    int which;
    if (!next_relevant_key(first, which)) return false;
    if (which == 1) return s.fail(duplicate_field("t"));
    if (which == 2) return s.fail(duplicate_field("c"));
    return true;
}

// Called after the opening quote. take_letters is tried first, and parse_string reads the name
// when take_letters does not succeed. An unknown name fails with the list of valid names.
bool Text::variant_name(const EnumInfo& e, int& variant) {
    std::string_view name;
    if (!s.take_letters(name) && !s.parse_string(name)) return false;
    variant = match_variant(name, e);
    if (variant < 0) return fail_fix(unknown_variant(name, e));
    return true;
}

// The value of "t": a variant name, or {"Name": null}.
bool Text::variant_tag(const EnumInfo& e, int& variant) {
    // A map tag must have exactly one key, the variant name, with the value null. Anything
    // unexpected right after '{' is a scanner error, and a non-null value such as {"Para":{}}
    // fails with an invalid-type message expecting "unit".
    int c;
    if (!value_start(c)) return false;
    if (c == '"') {
        s.eat();
        return variant_name(e, variant);
    }
    if (c != '{') return s.fail_peek(ErrorCode::ExpectedSomeValue);
    if (!s.enter()) return false;
    s.eat();
    int k = s.peek_ws();
    if (k < 0) return s.fail_peek(ErrorCode::EofWhileParsingObject);
    if (k == '}') return s.fail_peek(ErrorCode::ExpectedSomeValue);
    if (k != '"') return s.fail_peek(ErrorCode::KeyMustBeAString);
    s.eat();
    if (!variant_name(e, variant)) return false;
    if (!s.object_colon()) return false;
    int u;
    if (!value_start(u)) return false;
    if (u != 'n') return invalid_type_here("unit");
    s.eat();
    if (!s.parse_ident("ull")) return false;
    // The nesting entered at '{' is left here, before the closing brace is checked. A second key
    // after the null fails as ExpectedSomeValue.
    s.leave();
    int end = s.peek_ws();
    if (end == '}') {
        s.eat();
        return true;
    }
    return s.fail_here(end < 0 ? ErrorCode::EofWhileParsingObject : ErrorCode::ExpectedSomeValue);
}

template <class T>
bool Text::tagged_object(T& out) {
    // Called just after '{' with first still true. Outside the fast path, keys go through
    // next_relevant_key. With "t" first, the content is read straight from the text; with "c"
    // first, it is buffered until the tag is known. A missing "c" is allowed only for a unit
    // variant, and any later "t" or "c" fails as a duplicate.
    const EnumInfo& e = Tag<T>::info;
    bool first = true;
    int which;
    // The compact form this writer makes, {"t":"Name","c":...}, read
    // without the general key steps (which reach the same state on it).
    if (s.take_literal("\"t\":\"")) {
        first = false;
        int variant = -1;
        if constexpr (std::is_same_v<T, Inline>) {
            // Most of a document is Str and Space: their compact forms are
            // matched whole, the closing brace left to the caller as usual.
            if (s.take_literal("Str\",\"c\":\"")) {
                // The Str literal covers the name, the comma, the "c" key and the opening quote of
                // the text. The text is then appended to the freshly emplaced Str.
                std::string_view text;
                if (!s.parse_string(text)) return false;
                out.v.template emplace<Str>().text.append(text.data(), text.size());
                // If the object does not close right after the text, the remaining members are
                // checked for another "t" or "c".
                return s.peek() == '}' || after_content(first);
            }
            // A Space followed by anything but '}' keeps variant 11 and goes on to the "c" checks
            // below, where null content or no "c" at all is accepted.
            if (s.take_literal("Space\"")) {
                variant = 11;
                if (s.peek() == '}') {
                    out.v.template emplace<Space>();
                    return true;
                }
            }
        }
        // variant is still -1 unless the Space literal matched, so every other name is read here.
        if (variant < 0 && !variant_name(e, variant)) return false;
        // The compact ",\"c\":" literal stands in for next_relevant_key and object_colon.
        if (s.take_literal(",\"c\":")) {
            if (!content(*this, variant, out)) return false;
        } else {
            if (!next_relevant_key(first, which)) return false;
            if (which == 1) return s.fail(duplicate_field("t"));
            if (which == 0) {
                // For example, {"t":"HorizontalRule"} has no "c", and bit 10 of Block's units
                // makes it a HorizontalRule; {"t":"Para"} alone fails with "missing field `c`".
                if (e.units & (1u << variant)) {
                    out = unit_value<T>(variant);
                    return true;
                }
                return s.fail(missing_field("c"));
            }
            if (!s.object_colon() || !content(*this, variant, out)) return false;
        }
        return after_content(first);
    }
    // The general path: "t" and "c" may come in either order, with other members mixed in.
    if (!next_relevant_key(first, which)) return false;
    if (which == 0) return s.fail(missing_field("t"));
    int variant;
    if (which == 1) {
        if (!s.object_colon() || !variant_tag(e, variant)) return false;
        if (!next_relevant_key(first, which)) return false;
        if (which == 1) return s.fail(duplicate_field("t"));
        if (which == 0) {
            if (e.units & (1u << variant)) {
                out = unit_value<T>(variant);
                return true;
            }
            return s.fail(missing_field("c"));
        }
        if (!s.object_colon() || !content(*this, variant, out)) return false;
    } else {
        // "c" before "t": hold the content until the tag names the variant.
        BufferedValue held;
        // read_buffered scans the whole content without knowing its type. The Buf built from it
        // then reads the content with the same readers as the text path.
        if (!s.object_colon() || !s.read_buffered(held)) return false;
        if (!next_relevant_key(first, which)) return false;
        if (which == 0) return s.fail(missing_field("t"));
        if (which == 2) return s.fail(duplicate_field("c"));
        if (!s.object_colon() || !variant_tag(e, variant)) return false;
        Buf b{s, st, held};
        if (!content(b, variant, out)) return false;
    }
    // After both "t" and "c" have been read, only other members may remain.
    if (!next_relevant_key(first, which)) return false;
    if (which == 1) return s.fail(duplicate_field("t"));
    if (which == 2) return s.fail(duplicate_field("c"));
    return true;
}

template <class T>
bool Text::tagged_array(T& out) {
    // Called just after '['. The form is ["Name", content], and only names are accepted as tags
    // here, not numeric indices. Too few elements fail with the count reached; extra elements are
    // left to close_seq.
    const EnumInfo& e = Tag<T>::info;
    bool first = true;
    int k = s.next_element(first);
    if (k < 0) return false;
    if (k == 0) return s.fail(invalid_length(0, e.phrase));
    int variant;
    // Only a quote can start the tag here. A number or any other value is described by
    // invalid_type_here against "variant identifier".
    if (s.peek() != '"') return invalid_type_here("variant identifier");
    s.eat();
    if (!variant_name(e, variant)) return false;
    k = s.next_element(first);
    if (k < 0) return false;
    if (k == 0) return s.fail(invalid_length(1, e.phrase));
    return content(*this, variant, out);
}

template <class T>
bool Text::tagged(T& out) {
    // Objects and arrays are each wrapped in enter, leave and the matching close. Any other kind
    // fails with an invalid-type message ending in "expected adjacently tagged enum Block" (or the
    // phrase of the type being read).
    int c;
    if (!value_start(c)) return false;
    if (c == '{') {
        if (!s.enter()) return false;
        s.eat();
        bool ok = tagged_object(out);
        s.leave();
        return close_map(ok);
    }
    if (c == '[') {
        if (!s.enter()) return false;
        s.eat();
        bool ok = tagged_array(out);
        s.leave();
        return close_seq(ok);
    }
    return invalid_type_here(Tag<T>::info.phrase);
}

// ---- tagged values read from a buffer ----

bool Buf::variant_tag(const EnumInfo& e, int& variant) {
    // Accepts a name string, or a one-key map whose value is null or an empty map, such as
    // {"Para":{}}. The text source's variant_tag accepts only null as that value.
    if (v.kind == BufferedValue::Kind::Text) {
        variant = match_variant(v.text, e);
        return variant >= 0 || fail(unknown_variant(v.text, e));
    }
    if (v.kind != BufferedValue::Kind::Map) return wrong("string or map");
    // For example, {} or {"Para":null,"Plain":null} fails with "invalid value: map, expected map
    // with a single key".
    if (v.members.size() != 1) return fail(invalid_value("map", "map with a single key"));
    auto& name = v.members[0].key;
    auto& value = v.members[0].value;
    variant = match_variant(name, e);
    if (variant < 0) return fail(unknown_variant(name, e));
    bool unit = value.kind == BufferedValue::Kind::Null ||
                (value.kind == BufferedValue::Kind::Map && value.members.empty());
    if (!unit) return fail(invalid_type(describe(value), "unit"));
    return true;
}

template <class T>
bool Buf::tagged(T& out) {
    // Accepts two shapes: an array [tag, content], or an object with "t" and "c" in either order.
    const EnumInfo& e = Tag<T>::info;
    if (v.kind == BufferedValue::Kind::Sequence) {
        auto& items = v.items;
        if (items.empty()) return fail(invalid_length(0, e.phrase));
        int variant;
        BufferedValue& tag = items[0];
        if (tag.kind == BufferedValue::Kind::Text) {
            variant = match_variant(tag.text, e);
            if (variant < 0) return fail(unknown_variant(tag.text, e));
        } else if (tag.kind == BufferedValue::Kind::Unsigned) {
            if (tag.number.u >= static_cast<uint64_t>(e.count)) return fail(invalid_value(describe(tag), e.index_phrase));
            variant = static_cast<int>(tag.number.u);
        } else {
            return fail(invalid_type(describe(tag), "variant identifier"));
        }
        // The content is read before extra elements are counted, so a content error is reported
        // ahead of a length error. Three items then fail with "invalid length 3, expected 2
        // elements in sequence".
        if (items.size() < 2) return fail(invalid_length(1, e.phrase));
        Buf b{s, st, items[1]};
        if (!content(b, variant, out)) return false;
        if (items.size() > 2) return fail(invalid_length(items.size(), in_sequence(2)));
        return true;
    }
    if (v.kind != BufferedValue::Kind::Map) return wrong(e.phrase);
    // held points at the "c" value seen so far. Whichever of "t" and "c" comes second triggers the
    // content read, so their order does not matter, and have_content records that the read
    // happened.
    BufferedValue* held = nullptr;
    int variant = -1;
    bool have_content = false;
    for (auto& m : v.members) {
        const std::string& key = m.key;
        BufferedValue& value = m.value;
        bool is_t = key == "t";
        bool is_c = key == "c";
        if (!is_t && !is_c) continue;
        if (is_t) {
            if (variant >= 0) return fail(duplicate_field("t"));
            Buf tag{s, st, value};
            if (!tag.variant_tag(e, variant)) return false;
            if (held) {
                Buf b{s, st, *held};
                if (!content(b, variant, out)) return false;
                have_content = true;
            }
        } else {
            if (held) return fail(duplicate_field("c"));
            held = &value;
            if (variant >= 0) {
                Buf b{s, st, value};
                if (!content(b, variant, out)) return false;
                have_content = true;
            }
        }
    }
    // Without "c", only a unit variant is accepted, and it gets its unit_value:
    // {"t":"ColWidthDefault"} gives ColWidth{}.
    if (variant < 0) return fail(missing_field("t"));
    if (!have_content) {
        if (!(e.units & (1u << variant))) return fail(missing_field("c"));
        out = unit_value<T>(variant);
    }
    return true;
}

// ---- the document ----

constexpr const char* kPandocKeys[] = {"pandoc-api-version", "meta", "blocks"};

// Reads the api version as a plain list of u32. Only read_pandoc uses it, with the text source.
template <class D> bool read(D& d, std::vector<uint32_t>& out) {
    return d.seq([&out](auto& e) {
        out.emplace_back();
        return e.u32(out.back());
    });
}

// The document is an object with the three keys, or an array of three in kPandocKeys order. The
// version, the meta map and the top-level blocks are all read straight from the text.
bool read_pandoc(Text& t, Pandoc& doc) {
    return t.structure(kPandocKeys, "struct Pandoc", "struct Pandoc with 3 elements", [&doc](size_t i, Text& e) {
        switch (i) {
            case 0: return read(e, doc.api_version);
            case 1: return read(e, doc.meta);
            default: return read(e, doc.blocks);
        }
    });
}

}  // namespace

std::string JsonError::display() const {
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

// The position is fixed before it is read, then turned into a line and column against bytes, the
// same view the scanner was built on.
JsonError scanner_error(Scanner& s, std::string_view bytes) {
    s.fix_position();
    JsonError err;
    err.message = s.error_message_text();
    json::line_column(bytes, s.error_position(), err.line, err.column);
    return err;
}

// Editors on some systems start UTF-8 files with a byte-order mark; one is
// skipped, and positions count from after it.
std::string_view without_bom(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return bytes;
}

}  // namespace

// Reads any one JSON value into a BufferedValue. Anything other than white space after it fails as
// TrailingCharacters.
Result<BufferedValue, JsonError> read_json_value(std::string_view bytes) {
    bytes = without_bom(bytes);
    Scanner s(bytes);
    BufferedValue value;
    bool ok = s.read_buffered(value);
    if (ok && s.peek_ws() >= 0) ok = s.fail_peek(ErrorCode::TrailingCharacters);
    if (!ok) return Err<JsonError>{scanner_error(s, bytes)};
    return value;
}

// The entry point for the tree: one pass over the bytes with a fresh Stacks. Trailing input that
// is not white space fails as it does in read_json_value, and any failure becomes a JsonError with
// a line and column.
Result<Pandoc, JsonError> read_json(std::string_view bytes) {
    bytes = without_bom(bytes);
    Scanner s(bytes);
    Stacks stacks;
    Text t{s, stacks};
    Pandoc doc;
    bool ok = read_pandoc(t, doc);
    if (ok && s.peek_ws() >= 0) ok = s.fail_peek(ErrorCode::TrailingCharacters);
    if (!ok) return Err<JsonError>{scanner_error(s, bytes)};
    return doc;
}

}  // namespace quillery::ast
