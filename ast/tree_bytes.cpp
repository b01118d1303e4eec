/*
 * Walks a block tree recursively and sums an estimate of what a deep copy would take: fixed
 * charges per block, row and cell, each inline's slot, the size of larger records, and the length
 * of every string. Estimate carries one flag through its mutually recursive methods, and the two
 * public functions differ only in that flag.
 */
#include "ast/tree_bytes.hpp"

namespace quillery::ast {

namespace {

constexpr uint64_t kBlockEstimate = 120;
constexpr uint64_t kRowEstimate = 104;
constexpr uint64_t kCellEstimate = 128;

// Counts the Attr itself, its identifier's characters, one string object plus characters per
// class, and two string objects plus both texts per pair; for example, identifier "x" and class
// "a" give sizeof(Attr) + 1 + sizeof(std::string) + 1.
uint64_t attr_bytes(const Attr& a) {
    uint64_t n = sizeof(Attr) + a.identifier.size();
    for (const auto& c : a.classes) n += sizeof(std::string) + c.size();
    for (const auto& [k, v] : a.attributes) n += 2 * sizeof(std::string) + k.size() + v.size();
    return n;
}

// The walk over one tree; `notes` says whether a note's blocks count where
// the note stands.
struct Estimate {
    bool notes = true;

    // Two rows of three cells with no blocks give 2*104 + 6*128 = 976.
    uint64_t cell_rows_bytes(const std::vector<Row>& rows) {
        uint64_t n = 0;
        for (const auto& r : rows) {
            n += kRowEstimate;
            for (const auto& c : r.cells) n += kCellEstimate + blocks_bytes(c.blocks);
        }
        return n;
    }

    // Every inline pays its 24-byte slot. Only what lies outside that slot (text, boxed records,
    // nested lists) adds more, recursing through nested inline lists.
    uint64_t inlines_bytes(const Inlines& inlines) {
        uint64_t n = 0;
        for (const Inline& x : inlines) {
            n += sizeof(Inline);
            x.visit(detail::overloaded{
                [&](const Str& s) { n += s.text.size(); },
                [&](const Code& c) { n += sizeof(Code) + c.text.size() + attr_bytes(c.attr); },
                [&](const Math& m) { n += m.text.size(); },
                [&](const RawInline& r) { n += sizeof(RawInline) + r.text.size() + r.format.text.size(); },
                [&](const Link& l) {
                    n += sizeof(Link) + attr_bytes(l.attr) + inlines_bytes(l.content) + l.target.url.size() +
                         l.target.title.size();
                },
                [&](const Image& l) {
                    n += sizeof(Image) + attr_bytes(l.attr) + inlines_bytes(l.content) + l.target.url.size() +
                         l.target.title.size();
                },
                [&](const Span& s) { n += sizeof(Span) + attr_bytes(s.attr) + inlines_bytes(s.content); },
                [&](const Note& note) {
                    // With notes off, a note adds nothing beyond its slot, leaving its shared
                    // blocks to the caller's own count.
                    if (notes) n += blocks_bytes(note.content);
                },
                [&](const Cite& c) { n += sizeof(Cite) + inlines_bytes(c.content); },
                [&](const Space&) {},
                [&](const SoftBreak&) {},
                [&](const LineBreak&) {},
                [&](const auto& container) { n += inlines_bytes(container.content); },
            });
        }
        return n;
    }

    uint64_t blocks_bytes(const Blocks& blocks) {
        uint64_t n = 0;
        for (const Block& b : blocks) {
            // A Para holding Str "ab" and Str "c" gives 120 + 2*24 + 3 = 171.
            n += kBlockEstimate;
            b.visit(detail::overloaded{
                [&](const Plain& p) { n += inlines_bytes(p.content); },
                [&](const Para& p) { n += inlines_bytes(p.content); },
                [&](const LineBlock& l) {
                    for (const auto& line : l.lines) n += sizeof(Inlines) + inlines_bytes(line);
                },
                [&](const CodeBlock& c) { n += c.text.size() + attr_bytes(c.attr); },
                [&](const RawBlock& r) { n += r.text.size() + r.format.text.size(); },
                [&](const BlockQuote& q) { n += blocks_bytes(q.content); },
                [&](const OrderedList& l) {
                    // Each item is a block list of its own, so it adds that vector's header before
                    // its blocks.
                    for (const auto& item : l.items) n += sizeof(Blocks) + blocks_bytes(item);
                },
                [&](const BulletList& l) {
                    for (const auto& item : l.items) n += sizeof(Blocks) + blocks_bytes(item);
                },
                [&](const DefinitionList& l) {
                    for (const auto& item : l.items) {
                        n += sizeof(DefinitionItem) + inlines_bytes(item.term);
                        for (const auto& d : item.definitions) n += sizeof(Blocks) + blocks_bytes(d);
                    }
                },
                [&](const Header& h) { n += attr_bytes(h.attr) + inlines_bytes(h.content); },
                [&](const HorizontalRule&) {},
                [&](const Table& t) {
                    n += sizeof(Table) + attr_bytes(t.attr) + blocks_bytes(t.caption.blocks) +
                         t.colspecs.size() * sizeof(ColSpec) + cell_rows_bytes(t.head.rows) +
                         cell_rows_bytes(t.foot.rows);
                    // Each body adds both its head rows and its body rows.
                    for (const auto& body : t.bodies) n += cell_rows_bytes(body.head) + cell_rows_bytes(body.body);
                },
                [&](const Figure& f) {
                    n += sizeof(Figure) + attr_bytes(f.attr) + blocks_bytes(f.caption.blocks) + blocks_bytes(f.content);
                },
                [&](const Div& d) { n += attr_bytes(d.attr) + blocks_bytes(d.content); },
            });
        }
        return n;
    }
};

}  // namespace

// Each call takes a fresh Estimate, and notes defaults to true.
uint64_t estimated_tree_bytes(const Blocks& blocks) { return Estimate{}.blocks_bytes(blocks); }

uint64_t estimated_tree_bytes_outside_notes(const Blocks& blocks) { return Estimate{false}.blocks_bytes(blocks); }

}  // namespace quillery::ast
