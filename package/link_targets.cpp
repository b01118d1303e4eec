/*
 * Collects the identifiers that a document's "#" links point at, resolving each fragment through a
 * LinkFragments table built from the same blocks, and hands each one out once. The constructor
 * walks the tree with explicit stacks of spans, draining every pending inline list before it opens
 * the next list of blocks. claim erases an identifier on success, so only the first claim of it
 * returns true. link_url rewrites a link's URL with the same resolution the scan used.
 */
#include "package/link_targets.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace quillery::package {

namespace {

// The lists still to scan, held on stacks of our own: hostile nesting never
// reaches the call stack. Most inlines hold nothing to look at, so the scan
// spends a load and a jump on each and takes no frame per node.
struct Scan {
    std::vector<std::span<const ast::Block>> blocks;
    std::vector<std::span<const ast::Inline>> inlines;

    // Only non-empty lists are pushed, so every popped span has something to iterate. The spans
    // point into the constructor's blocks, which outlive the scan.
    void add(const ast::Blocks& b) {
        if (!b.empty()) blocks.emplace_back(b.data(), b.size());
    }
    void add(const ast::Inlines& l) {
        if (!l.empty()) inlines.emplace_back(l.data(), l.size());
    }
    void add(const ast::Caption& c) {
        if (c.short_caption) add(*c.short_caption);
        add(c.blocks);
    }
    void add(const std::vector<ast::Row>& rows) {
        for (const ast::Row& r : rows)
            for (const ast::Cell& c : r.cells) add(c.blocks);
    }
    // Pushes the lists a block holds without looking into them; inline lists are handled by the
    // constructor's inner loop, block lists by its outer loop. Code, raw blocks and rules add
    // nothing.
    void add_children(const ast::Block& b) {
        using K = ast::BlockKind;
        switch (b.kind()) {
            case K::Plain: add(b.as<ast::Plain>().content); break;
            case K::Para: add(b.as<ast::Para>().content); break;
            case K::LineBlock:
                for (const ast::Inlines& line : b.as<ast::LineBlock>().lines) add(line);
                break;
            case K::BlockQuote: add(b.as<ast::BlockQuote>().content); break;
            case K::OrderedList:
                for (const ast::Blocks& item : b.as<ast::OrderedList>().items) add(item);
                break;
            case K::BulletList:
                for (const ast::Blocks& item : b.as<ast::BulletList>().items) add(item);
                break;
            case K::DefinitionList:
                for (const ast::DefinitionItem& item : b.as<ast::DefinitionList>().items) {
                    add(item.term);
                    for (const ast::Blocks& d : item.definitions) add(d);
                }
                break;
            case K::Header: add(b.as<ast::Header>().content); break;
            case K::Table: {
                const ast::Table& t = b.as<ast::Table>();
                add(t.caption);
                add(t.head.rows);
                for (const ast::TableBody& body : t.bodies) {
                    add(body.head);
                    add(body.body);
                }
                add(t.foot.rows);
                break;
            }
            case K::Figure: {
                const ast::Figure& f = b.as<ast::Figure>();
                add(f.caption);
                add(f.content);
                break;
            }
            case K::Div: add(b.as<ast::Div>().content); break;
            case K::CodeBlock:
            case K::RawBlock:
            case K::HorizontalRule: break;
        }
    }
};

// The inline kinds that hold inlines or blocks, or a target.
constexpr uint32_t kHolders = [] {
    using K = ast::InlineKind;
    // Bit k is set for the inline kind whose value is k, so skipping a leaf in the scan costs one
    // shift and mask.
    uint32_t bits = 0;
    for (K k : {K::Emph, K::Underline, K::Strong, K::Strikeout, K::Superscript, K::Subscript, K::SmallCaps, K::Quoted,
                K::Cite, K::Link, K::Image, K::Note, K::Span})
        bits |= uint32_t{1} << static_cast<unsigned>(k);
    return bits;
}();

}  // namespace

// fragments_ is built first, from the same blocks, because every link found below is resolved
// through it.
LinkTargets::LinkTargets(const ast::Blocks& blocks) : fragments_(blocks) {
    Scan scan;
    scan.add(blocks);
    // The inline stack is emptied before one block list is popped, so inline lists never pile up
    // across blocks. Discovery order does not matter, since identifiers land in a set.
    while (!scan.blocks.empty() || !scan.inlines.empty()) {
        while (!scan.inlines.empty()) {
            const std::span<const ast::Inline> list = scan.inlines.back();
            scan.inlines.pop_back();
            for (const ast::Inline& in : list) {
                using K = ast::InlineKind;
                // Words, spaces and the other leaves: most of a document.
                if (!((kHolders >> static_cast<unsigned>(in.kind())) & 1)) continue;
                switch (in.kind()) {
                    case K::Emph: scan.add(in.as<ast::Emph>().content); break;
                    case K::Underline: scan.add(in.as<ast::Underline>().content); break;
                    case K::Strong: scan.add(in.as<ast::Strong>().content); break;
                    case K::Strikeout: scan.add(in.as<ast::Strikeout>().content); break;
                    case K::Superscript: scan.add(in.as<ast::Superscript>().content); break;
                    case K::Subscript: scan.add(in.as<ast::Subscript>().content); break;
                    case K::SmallCaps: scan.add(in.as<ast::SmallCaps>().content); break;
                    case K::Quoted: scan.add(in.as<ast::Quoted>().content); break;
                    case K::Cite: {
                        const ast::Cite& c = in.as<ast::Cite>();
                        for (const ast::Citation& citation : c.citations) {
                            scan.add(citation.citation_prefix);
                            scan.add(citation.citation_suffix);
                        }
                        scan.add(c.content);
                        break;
                    }
                    case K::Link: {
                        const ast::Link& link = in.as<ast::Link>();
                        // For "#intro" the fragment "intro" is resolved and its identifier stored;
                        // many links to one place leave one entry.
                        if (link.target.url.starts_with('#'))
                            ids_.insert(std::string(fragments_.target(std::string_view(link.target.url).substr(1))));
                        scan.add(link.content);
                        break;
                    }
                    case K::Image: scan.add(in.as<ast::Image>().content); break;
                    case K::Note: scan.add(in.as<ast::Note>().content.get()); break;
                    case K::Span: scan.add(in.as<ast::Span>().content); break;
                    case K::Str:
                    case K::Code:
                    case K::Space:
                    case K::SoftBreak:
                    case K::LineBreak:
                    case K::Math:
                    case K::RawInline: break;
                }
            }
        }
        // Ends when both stacks are empty, without taking back() of an empty block stack.
        if (scan.blocks.empty()) break;
        const std::span<const ast::Block> list = scan.blocks.back();
        scan.blocks.pop_back();
        for (const ast::Block& b : list) scan.add_children(b);
    }
}

// An empty identifier is never claimed. For two headings "intro" and a link to it, the first claim
// returns true and the second false.
bool LinkTargets::claim(std::string_view identifier) {
    if (identifier.empty() || ids_.empty()) return false;
    const auto it = ids_.find(identifier);
    if (it == ids_.end()) return false;
    ids_.erase(it);
    return true;
}

// Expects a URL starting with "#". When the fragment resolves to itself, the URL is returned
// unchanged; otherwise it becomes "#" plus the resolved identifier.
std::string LinkTargets::link_url(std::string_view url) {
    const std::string_view fragment = url.substr(1);
    const std::string_view id = fragments_.target(fragment);
    if (id == fragment) return std::string(url);
    std::string written = "#";
    written += id;
    return written;
}

}  // namespace quillery::package
