// The document tree shared by every reader and writer.
//
// Variants are std::variant alternatives in their JSON tag order, so
// `index()` is the variant's ordinal. Alternatives larger than a Str (16
// bytes) are boxed so that an Inline stays at 24 bytes (documents are mostly
// Str and Space); the `get_if<T>()`, `as<T>()` and `visit()` helpers look
// through the boxes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ast/compact.hpp"

namespace quillery::ast {

// A heap-held value with value semantics: copying deep-copies, == compares
// the pointees.
template <class T>
class Box {
public:
    Box() : p_(std::make_unique<T>()) {}
    Box(T v) : p_(std::make_unique<T>(std::move(v))) {}
    Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) { if (this != &o) p_ = std::make_unique<T>(*o.p_); return *this; }
    Box& operator=(Box&&) noexcept = default;
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    bool operator==(const Box& o) const { return *p_ == *o.p_; }
private:
    std::unique_ptr<T> p_;
};

template <class T> struct unbox { using type = T; };
template <class T> struct unbox<Box<T>> { using type = T; };

struct Inline;
struct Block;
struct MetaValue;
using Inlines = CompactVector<Inline>;
using Blocks = std::vector<Block>;
// Ordered by the UTF-8 bytes of the keys; std::string's < is byte order.
using Meta = std::map<std::string, MetaValue, std::less<>>;

// ---- enumerations (ordinal = JSON tag order) ----
enum class ListNumberStyle : uint8_t { DefaultStyle, Example, Decimal, LowerRoman, UpperRoman, LowerAlpha, UpperAlpha };
enum class ListNumberDelim : uint8_t { DefaultDelim, Period, OneParen, TwoParens };
enum class Alignment : uint8_t { AlignLeft, AlignRight, AlignCenter, AlignDefault };
enum class QuoteType : uint8_t { SingleQuote, DoubleQuote };
enum class MathType : uint8_t { DisplayMath, InlineMath };
enum class CitationMode : uint8_t { AuthorInText, SuppressAuthor, NormalCitation };

// ---- records ----
struct Attr {
    std::string identifier;
    std::vector<std::string> classes;
    std::vector<std::pair<std::string, std::string>> attributes;
    bool empty() const { return identifier.empty() && classes.empty() && attributes.empty(); }
    bool operator==(const Attr&) const = default;
};

// An Attr held by pointer, none when empty: code and math spans are common,
// short and almost never carry attributes, and a full Attr (80 bytes) in
// each would make a flood of spans several times bigger than its text.
// Reads as a `const Attr&` (conversion, `get()`, `->`); `set()` and `mut()`
// change it.
class CompactAttr {
public:
    CompactAttr() noexcept = default;
    CompactAttr(Attr a) { set(std::move(a)); }
    CompactAttr(const CompactAttr& o) : p_(o.p_ ? std::make_unique<Attr>(*o.p_) : nullptr) {}
    CompactAttr(CompactAttr&&) noexcept = default;
    CompactAttr& operator=(const CompactAttr& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<Attr>(*o.p_) : nullptr;
        return *this;
    }
    CompactAttr& operator=(CompactAttr&&) noexcept = default;
    CompactAttr& operator=(Attr a) {
        set(std::move(a));
        return *this;
    }
    const Attr& get() const noexcept { return p_ ? *p_ : empty_attr(); }
    operator const Attr&() const noexcept { return get(); }
    const Attr* operator->() const noexcept { return &get(); }
    const Attr& operator*() const noexcept { return get(); }
    void set(Attr a) { p_ = a.empty() ? nullptr : std::make_unique<Attr>(std::move(a)); }
    // The attributes to change in place (held from then on).
    Attr& mut() {
        if (!p_) p_ = std::make_unique<Attr>();
        return *p_;
    }
    bool empty() const noexcept { return !p_ || p_->empty(); }
    bool operator==(const CompactAttr& o) const { return get() == o.get(); }
    bool operator==(const Attr& o) const { return get() == o; }

private:
    static const Attr& empty_attr() noexcept { return kNone; }
    static const Attr kNone;
    std::unique_ptr<Attr> p_;
};

inline const Attr CompactAttr::kNone{};

struct Target {
    std::string url;
    std::string title;
    bool operator==(const Target&) const = default;
};

struct Format {
    std::string text;
    bool operator==(const Format&) const = default;
};

struct ListAttributes {
    int64_t start = 1;
    ListNumberStyle style = ListNumberStyle::DefaultStyle;
    ListNumberDelim delim = ListNumberDelim::DefaultDelim;
    bool operator==(const ListAttributes&) const = default;
};

struct Citation {
    std::string citation_id;
    Inlines citation_prefix;
    Inlines citation_suffix;
    CitationMode citation_mode = CitationMode::NormalCitation;
    int64_t citation_note_num = 0;
    int64_t citation_hash = 0;
    bool operator==(const Citation&) const;
};

// ColWidth variant: a width (the column's share of the text width) or
// ColWidthDefault (no value). NaN compares unequal, as IEEE says.
struct ColWidth {
    std::optional<double> value;
    bool is_default() const { return !value.has_value(); }
    bool operator==(const ColWidth&) const = default;
};

struct ColSpec {
    Alignment alignment = Alignment::AlignDefault;
    ColWidth width;
    bool operator==(const ColSpec&) const = default;
};

// ---- inline variants ----
struct Str { CompactString text; bool operator==(const Str&) const = default; };
struct Emph { Inlines content; bool operator==(const Emph&) const; };
struct Underline { Inlines content; bool operator==(const Underline&) const; };
struct Strong { Inlines content; bool operator==(const Strong&) const; };
struct Strikeout { Inlines content; bool operator==(const Strikeout&) const; };
struct Superscript { Inlines content; bool operator==(const Superscript&) const; };
struct Subscript { Inlines content; bool operator==(const Subscript&) const; };
struct SmallCaps { Inlines content; bool operator==(const SmallCaps&) const; };
struct Quoted { QuoteType quote_type = QuoteType::DoubleQuote; Inlines content; bool operator==(const Quoted&) const; };
struct Cite { std::vector<Citation> citations; Inlines content; bool operator==(const Cite&) const; };
// Code and Math are 24 bytes (their box a 32-byte block): a flood of short
// spans stays a small multiple of its text.
struct Code { CompactAttr attr; CompactString text; bool operator==(const Code&) const = default; };
struct Space { bool operator==(const Space&) const = default; };
struct SoftBreak { bool operator==(const SoftBreak&) const = default; };
struct LineBreak { bool operator==(const LineBreak&) const = default; };
struct Math { MathType math_type = MathType::InlineMath; CompactString text; bool operator==(const Math&) const = default; };
struct RawInline { Format format; std::string text; bool operator==(const RawInline&) const = default; };
struct Link { Attr attr; Inlines content; Target target; bool operator==(const Link&) const; };
struct Image { Attr attr; Inlines content; Target target; bool operator==(const Image&) const; };
// A note's blocks behind a shared pointer: every reference to one
// definition holds the same list instead of a copy, so a note cited a
// million times costs one pointer per citation. Read it as a `const Blocks&`
// (conversion, `get()`, iteration); `mut()` gives a list of one's own,
// copied first when another note shares it.
class NoteBlocks {
public:
    NoteBlocks() noexcept = default;
    NoteBlocks(Blocks blocks);
    NoteBlocks(std::initializer_list<Block> blocks);
    // A list something else keeps alive (the pointer may alias its owner's):
    // the notes of many definitions can then share one allocation.
    explicit NoteBlocks(std::shared_ptr<Blocks> shared) noexcept : p_(std::move(shared)) {}
    const Blocks& get() const noexcept { return p_ ? *p_ : none(); }
    operator const Blocks&() const noexcept { return get(); }
    // No list at all (a note made empty, as a reader's stand-in is), as
    // against a list of no blocks.
    bool unset() const noexcept { return !p_; }
    Blocks& mut();
    // Defined below Block, which they need complete.
    Blocks::const_iterator begin() const noexcept;
    Blocks::const_iterator end() const noexcept;
    size_t size() const noexcept;
    bool empty() const noexcept;
    const Block& front() const;
    const Block& back() const;
    const Block& operator[](size_t i) const;
    const Block& at(size_t i) const;
    bool operator==(const NoteBlocks& o) const;

private:
    static const Blocks& none() noexcept;
    std::shared_ptr<Blocks> p_;  // null: no blocks
};

struct Note { NoteBlocks content; bool operator==(const Note&) const; };
struct Span { Attr attr; Inlines content; bool operator==(const Span&) const; };

enum class InlineKind : uint8_t {
    Str, Emph, Underline, Strong, Strikeout, Superscript, Subscript, SmallCaps, Quoted, Cite,
    Code, Space, SoftBreak, LineBreak, Math, RawInline, Link, Image, Note, Span
};

namespace detail {
template <class... F> struct overloaded : F... { using F::operator()...; };
template <class... F> overloaded(F...) -> overloaded<F...>;

template <class T, class V> struct holds;
template <class T, class... Ts> struct holds<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

// Shared machinery of Inline, Block and MetaValue: typed access through boxes.
template <class Self, class Variant>
struct Tagged {
    template <class T, class V>
    static auto* find(V& v) {
        using Plain = std::remove_const_t<T>;
        if constexpr (holds<Plain, Variant>::value) {
            return std::get_if<Plain>(&v);
        } else {
            auto* b = std::get_if<Box<Plain>>(&v);
            return b ? &**b : nullptr;
        }
    }
};
}  // namespace detail

#define QUILLERY_TAGGED_ACCESS(Kind)                                                              \
    Kind kind() const { return static_cast<Kind>(v.index()); }                                    \
    template <class T> bool is() const { return get_if<T>() != nullptr; }                          \
    template <class T> const T* get_if() const { return detail::Tagged<void, Variant>::find<T>(v); } \
    template <class T> T* get_if() { return detail::Tagged<void, Variant>::find<T>(v); }             \
    template <class T> const T& as() const { return *get_if<T>(); }                                 \
    template <class T> T& as() { return *get_if<T>(); }                                             \
    /* Calls f with the unboxed alternative. */                                                    \
    template <class F> decltype(auto) visit(F&& f) const {                                          \
        return std::visit([&](const auto& x) -> decltype(auto) {                                    \
            using X = std::decay_t<decltype(x)>;                                                    \
            if constexpr (std::is_same_v<X, typename unbox<X>::type>) return f(x); else return f(*x); \
        }, v);                                                                                      \
    }                                                                                               \
    template <class F> decltype(auto) visit(F&& f) {                                                \
        return std::visit([&](auto& x) -> decltype(auto) {                                          \
            using X = std::decay_t<decltype(x)>;                                                    \
            if constexpr (std::is_same_v<X, typename unbox<X>::type>) return f(x); else return f(*x); \
        }, v);                                                                                      \
    }

struct Inline {
    using Variant = std::variant<Str, Emph, Underline, Strong, Strikeout, Superscript, Subscript, SmallCaps,
                                 Box<Quoted>, Box<Cite>, Box<Code>, Space, SoftBreak, LineBreak, Box<Math>,
                                 Box<RawInline>, Box<Link>, Box<Image>, Box<Note>, Box<Span>>;
    Variant v;

    Inline();  // defined below Block: building the variant needs Note's Blocks complete
    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Inline>>>
    Inline(T&& x) : v(wrap(std::forward<T>(x))) {}
    QUILLERY_TAGGED_ACCESS(InlineKind)
    bool operator==(const Inline& o) const { return v == o.v; }
    // False for the values whose destruction does nothing (spaces, breaks,
    // words held in place: most of a document), so freeing a list skips
    // the variant's dispatch for them.
    bool needs_destruction() const noexcept {
        switch (v.index()) {
            case size_t(InlineKind::Str): return std::get_if<Str>(&v)->text.on_heap();
            case size_t(InlineKind::Space):
            case size_t(InlineKind::SoftBreak):
            case size_t(InlineKind::LineBreak): return false;
            default: return true;
        }
    }

private:
    template <class T> static Variant wrap(T&& x) {
        using D = std::decay_t<T>;
        if constexpr (std::is_constructible_v<Variant, std::in_place_type_t<D>, T&&>) return Variant(std::in_place_type<D>, std::forward<T>(x));
        else return Variant(std::in_place_type<Box<D>>, Box<D>(std::forward<T>(x)));
    }
};

// Every alternative is a pointer, a CompactString or a CompactVector: none
// points into itself, so a list of inlines may move them as bytes.
template <> struct is_trivially_relocatable<Inline> : std::true_type {};

static_assert(sizeof(Code) == 24 && sizeof(Math) == 24);

// ---- tables and captions ----
struct Caption {
    std::optional<Inlines> short_caption;  // absent and empty are different values
    Blocks blocks;
    bool operator==(const Caption&) const;
};

// Cells and rows hold their attributes by pointer: a wide table has many,
// and they almost never carry any.
struct Cell {
    CompactAttr attr;
    Alignment alignment = Alignment::AlignDefault;
    int64_t row_span = 1;
    int64_t col_span = 1;
    Blocks blocks;
    bool operator==(const Cell&) const;
};

struct Row {
    CompactAttr attr;
    std::vector<Cell> cells;
    bool operator==(const Row&) const;
};

struct TableHead { Attr attr; std::vector<Row> rows; bool operator==(const TableHead&) const; };
struct TableBody {
    Attr attr;
    int64_t row_head_columns = 0;
    std::vector<Row> head;
    std::vector<Row> body;
    bool operator==(const TableBody&) const;
};
struct TableFoot { Attr attr; std::vector<Row> rows; bool operator==(const TableFoot&) const; };

// ---- block variants ----
struct DefinitionItem {
    Inlines term;
    std::vector<Blocks> definitions;
    bool operator==(const DefinitionItem&) const;
};

struct Plain { Inlines content; bool operator==(const Plain&) const; };
struct Para { Inlines content; bool operator==(const Para&) const; };
struct LineBlock { std::vector<Inlines> lines; bool operator==(const LineBlock&) const; };
struct CodeBlock { Attr attr; std::string text; bool operator==(const CodeBlock&) const = default; };
struct RawBlock { Format format; std::string text; bool operator==(const RawBlock&) const = default; };
struct BlockQuote { Blocks content; bool operator==(const BlockQuote&) const; };
struct OrderedList { ListAttributes list_attributes; std::vector<Blocks> items; bool operator==(const OrderedList&) const; };
struct BulletList { std::vector<Blocks> items; bool operator==(const BulletList&) const; };
struct DefinitionList { std::vector<DefinitionItem> items; bool operator==(const DefinitionList&) const; };
struct Header { int64_t level = 1; Attr attr; Inlines content; bool operator==(const Header&) const; };
struct HorizontalRule { bool operator==(const HorizontalRule&) const = default; };
struct Table {
    Attr attr;
    Caption caption;
    std::vector<ColSpec> colspecs;
    TableHead head;
    std::vector<TableBody> bodies;
    TableFoot foot;
    bool operator==(const Table&) const;
};
struct Figure { Attr attr; Caption caption; Blocks content; bool operator==(const Figure&) const; };
struct Div { Attr attr; Blocks content; bool operator==(const Div&) const; };

enum class BlockKind : uint8_t {
    Plain, Para, LineBlock, CodeBlock, RawBlock, BlockQuote, OrderedList, BulletList,
    DefinitionList, Header, HorizontalRule, Table, Figure, Div
};

struct Block {
    // Alternatives larger than a list are boxed, so that a Block is 32
    // bytes: a table's cells each hold a list of blocks, mostly one Plain.
    using Variant = std::variant<Plain, Para, LineBlock, Box<CodeBlock>, Box<RawBlock>, BlockQuote,
                                 Box<OrderedList>, BulletList, DefinitionList, Box<Header>, HorizontalRule,
                                 Box<Table>, Box<Figure>, Box<Div>>;
    Variant v;

    Block() : v(HorizontalRule{}) {}
    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Block>>>
    Block(T&& x) : v(wrap(std::forward<T>(x))) {}
    QUILLERY_TAGGED_ACCESS(BlockKind)
    bool operator==(const Block& o) const { return v == o.v; }

private:
    template <class T> static Variant wrap(T&& x) {
        using D = std::decay_t<T>;
        if constexpr (std::is_constructible_v<Variant, std::in_place_type_t<D>, T&&>) return Variant(std::in_place_type<D>, std::forward<T>(x));
        else return Variant(std::in_place_type<Box<D>>, Box<D>(std::forward<T>(x)));
    }
};

// ---- metadata ----
struct MetaMap { Meta entries; bool operator==(const MetaMap&) const; };
struct MetaList { std::vector<MetaValue> items; bool operator==(const MetaList&) const; };
struct MetaBool { bool value = false; bool operator==(const MetaBool&) const = default; };
struct MetaString { std::string text; bool operator==(const MetaString&) const = default; };
struct MetaInlines { Inlines content; bool operator==(const MetaInlines&) const; };
struct MetaBlocks { Blocks content; bool operator==(const MetaBlocks&) const; };

enum class MetaKind : uint8_t { MetaMap, MetaList, MetaBool, MetaString, MetaInlines, MetaBlocks };

struct MetaValue {
    using Variant = std::variant<MetaMap, MetaList, MetaBool, MetaString, MetaInlines, MetaBlocks>;
    Variant v;

    MetaValue() : v(MetaBool{}) {}
    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, MetaValue>>>
    MetaValue(T&& x) : v(std::forward<T>(x)) {}
    QUILLERY_TAGGED_ACCESS(MetaKind)
    bool operator==(const MetaValue& o) const { return v == o.v; }
};

#undef QUILLERY_TAGGED_ACCESS

inline Inline::Inline() : v(Space{}) {}

inline const Blocks& NoteBlocks::none() noexcept {
    static const Blocks kNone;
    return kNone;
}
inline NoteBlocks::NoteBlocks(Blocks blocks) : p_(std::make_shared<Blocks>(std::move(blocks))) {}
inline NoteBlocks::NoteBlocks(std::initializer_list<Block> blocks) : p_(std::make_shared<Blocks>(blocks)) {}
inline Blocks::const_iterator NoteBlocks::begin() const noexcept { return get().begin(); }
inline Blocks::const_iterator NoteBlocks::end() const noexcept { return get().end(); }
inline size_t NoteBlocks::size() const noexcept { return get().size(); }
inline bool NoteBlocks::empty() const noexcept { return get().empty(); }
inline const Block& NoteBlocks::front() const { return get().front(); }
inline const Block& NoteBlocks::back() const { return get().back(); }
inline const Block& NoteBlocks::operator[](size_t i) const { return get()[i]; }
inline const Block& NoteBlocks::at(size_t i) const { return get().at(i); }
inline Blocks& NoteBlocks::mut() {
    if (!p_) p_ = std::make_shared<Blocks>();
    else if (p_.use_count() > 1) p_ = std::make_shared<Blocks>(*p_);
    return *p_;
}
inline bool NoteBlocks::operator==(const NoteBlocks& o) const { return p_ == o.p_ || get() == o.get(); }
static_assert(sizeof(Inline) == 24, "an Inline is 24 bytes: a larger alternative must be boxed");
static_assert(sizeof(Block) == 32, "a Block is 32 bytes: a larger alternative must be boxed");

// ---- the document ----
struct Pandoc {
    std::vector<uint32_t> api_version;
    Meta meta;
    Blocks blocks;
    bool operator==(const Pandoc&) const = default;
};

// A document of version 1.23.1 with empty metadata and the given blocks.
Pandoc document_from_blocks(Blocks blocks);
// A document of version 1.23.1 with empty metadata and no blocks.
Pandoc empty_document();

// The identifier of a code block, table or figure (blocks whose own markup
// in some formats has no place for it, so that their writers write it as
// a target of its own), or null for any other block.
const std::string* own_identifier(const Block& b);

// ---- out-of-line equality (the recursive types need the element types complete) ----
inline bool Citation::operator==(const Citation& o) const = default;
inline bool Emph::operator==(const Emph&) const = default;
inline bool Underline::operator==(const Underline&) const = default;
inline bool Strong::operator==(const Strong&) const = default;
inline bool Strikeout::operator==(const Strikeout&) const = default;
inline bool Superscript::operator==(const Superscript&) const = default;
inline bool Subscript::operator==(const Subscript&) const = default;
inline bool SmallCaps::operator==(const SmallCaps&) const = default;
inline bool Quoted::operator==(const Quoted&) const = default;
inline bool Cite::operator==(const Cite&) const = default;
inline bool Link::operator==(const Link&) const = default;
inline bool Image::operator==(const Image&) const = default;
inline bool Note::operator==(const Note&) const = default;
inline bool Span::operator==(const Span&) const = default;
inline bool Caption::operator==(const Caption&) const = default;
inline bool Cell::operator==(const Cell&) const = default;
inline bool Row::operator==(const Row&) const = default;
inline bool TableHead::operator==(const TableHead&) const = default;
inline bool TableBody::operator==(const TableBody&) const = default;
inline bool TableFoot::operator==(const TableFoot&) const = default;
inline bool DefinitionItem::operator==(const DefinitionItem&) const = default;
inline bool Plain::operator==(const Plain&) const = default;
inline bool Para::operator==(const Para&) const = default;
inline bool LineBlock::operator==(const LineBlock&) const = default;
inline bool BlockQuote::operator==(const BlockQuote&) const = default;
inline bool OrderedList::operator==(const OrderedList&) const = default;
inline bool BulletList::operator==(const BulletList&) const = default;
inline bool DefinitionList::operator==(const DefinitionList&) const = default;
inline bool Header::operator==(const Header&) const = default;
inline bool Table::operator==(const Table&) const = default;
inline bool Figure::operator==(const Figure&) const = default;
inline bool Div::operator==(const Div&) const = default;
inline bool MetaMap::operator==(const MetaMap&) const = default;
inline bool MetaList::operator==(const MetaList&) const = default;
inline bool MetaInlines::operator==(const MetaInlines&) const = default;
inline bool MetaBlocks::operator==(const MetaBlocks&) const = default;

}  // namespace quillery::ast
