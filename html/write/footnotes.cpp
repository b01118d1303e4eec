// Notes as endnotes: numbering, reference anchors and the footnotes section.
//
// The writer never copies the tree: notes are numbered up front (a map from
// each Note to its number) and the renderer writes the reference where it
// meets a numbered Note.
#include <string>

#include "html/write/write_internal.hpp"

namespace quillery::html::detail {
namespace {

struct NoteFinder {
    bool found = false;
    bool enter_inline(const ast::Inline& in) {
        if (in.is<ast::Note>()) found = true;
        return !found;
    }
    bool done() const { return found; }
};

// Gives each code block without identifier the next number, filed under the
// note that contains it (null: the main text). Notes are entered where they
// stand, so the numbers follow the place of the note's reference.
struct CodeNumberer {
    uint64_t counter = 0;
    std::vector<const ast::Note*> open;
    std::vector<uint64_t> main;
    std::unordered_map<const ast::Note*, std::vector<uint64_t>> in_notes;

    void enter_inline(const ast::Inline& in) {
        if (const auto* n = in.get_if<ast::Note>()) open.push_back(n);
    }
    void leave_inline(const ast::Inline& in) {
        if (in.is<ast::Note>()) open.pop_back();
    }
    void enter_block(const ast::Block& b) {
        const auto* cb = b.get_if<ast::CodeBlock>();
        if (!cb || !cb->attr.identifier.empty()) return;
        counter = saturating_add(counter, 1);
        (open.empty() ? main : in_notes[open.back()]).push_back(counter);
    }
};

// Numbers the notes of one block list in walk order without entering them.
struct NoteNumberer {
    NotePlan& plan;
    std::vector<const ast::Note*>& order;
    // Notes numbered before those of the plan.
    uint64_t before = 0;
    bool enter_inline(const ast::Inline& in) {
        const auto* n = in.get_if<ast::Note>();
        if (!n) return true;
        plan.bodies.push_back(&n->content.get());
        order.push_back(n);
        plan.numbers.emplace(n, before + plan.bodies.size());
        return false;
    }
};

void walk_blocks(std::span<const ast::Block> blocks, auto& visitor) {
    ast::walk_tree(blocks, kRenderedContainers, visitor);
}

}  // namespace

bool blocks_have_notes(std::span<const ast::Block> blocks) {
    NoteFinder f;
    walk_blocks(blocks, f);
    return f.found;
}

bool inlines_have_notes(std::span<const ast::Inline> inlines) {
    NoteFinder f;
    ast::walk_tree(inlines, kRenderedContainers, f);
    return f.found;
}

NotePlan plan_notes(std::span<const ast::Block> blocks) {
    NotePlan plan;
    std::vector<const ast::Note*> order;
    NoteNumberer numberer{plan, order};
    walk_blocks(blocks, numberer);
    // Breadth-first: the notes inside note 1 come after all notes of the
    // main text, and so on.
    for (size_t i = 0; i < plan.bodies.size(); ++i) walk_blocks(*plan.bodies[i], numberer);

    CodeNumberer codes;
    walk_blocks(blocks, codes);
    plan.code_numbers = std::move(codes.main);
    for (const ast::Note* n : order) {
        auto it = codes.in_notes.find(n);
        if (it == codes.in_notes.end()) continue;
        plan.code_numbers.insert(plan.code_numbers.end(), it->second.begin(), it->second.end());
    }
    return plan;
}

NotePlan NoteStream::plan_block(const ast::Block& block) {
    NotePlan plan;
    pending_.clear();
    // Numbered as in plan_notes, after the notes of earlier blocks (whose
    // bodies the section takes later).
    NoteNumberer numberer{plan, pending_, kept_.size()};
    walk_blocks({&block, 1}, numberer);
    plan.bodies.clear();

    CodeNumberer codes;
    codes.counter = counter_;
    walk_blocks({&block, 1}, codes);
    counter_ = codes.counter;
    plan.code_numbers = std::move(codes.main);
    pending_codes_ = std::move(codes.in_notes);
    return plan;
}

void NoteStream::keep_bodies() {
    for (const ast::Note* n : pending_) {
        if (auto it = pending_codes_.find(n); it != pending_codes_.end()) {
            if (!it->second.empty()) kept_codes_.emplace(kept_.size(), std::move(it->second));
            pending_codes_.erase(it);
        }
        // The block is the caller's to change and free; the body's own
        // nodes (and the notes inside it) keep their places when moved.
        kept_.push_back(std::move(const_cast<ast::Note*>(n)->content));
    }
    // What is left belongs to notes inside the bodies just kept.
    for (auto& [note, codes] : pending_codes_) nested_codes_[note] = std::move(codes);
    pending_.clear();
    pending_codes_.clear();
}

NotePlan NoteStream::section_plan() {
    NotePlan plan;
    std::vector<const ast::Note*> order(kept_.size(), nullptr);
    for (const ast::NoteBlocks& body : kept_) plan.bodies.push_back(&body.get());
    NoteNumberer numberer{plan, order};
    for (size_t i = 0; i < plan.bodies.size(); ++i) walk_blocks(*plan.bodies[i], numberer);
    for (size_t i = 0; i < order.size(); ++i) {
        const std::vector<uint64_t>* codes = nullptr;
        if (i < kept_.size()) {
            if (auto it = kept_codes_.find(i); it != kept_codes_.end()) codes = &it->second;
        } else if (auto it = nested_codes_.find(order[i]); it != nested_codes_.end()) {
            codes = &it->second;
        }
        if (codes) plan.code_numbers.insert(plan.code_numbers.end(), codes->begin(), codes->end());
    }
    return plan;
}

void HtmlWriter::note_ref(uint64_t n) {
    const std::string num = std::to_string(n);
    out_ += "<a";
    out_ += space_;
    out_ += "href=\"#";
    escape_html(out_, id_prefix_);
    out_ += "fn";
    out_ += num;
    out_ += '"';
    out_ += space_;
    out_ += "class=\"footnote-ref\"";
    out_ += space_;
    out_ += "id=\"";
    escape_html(out_, id_prefix_);
    out_ += "fnref";
    out_ += num;
    out_ += '"';
    out_ += space_;
    out_ += "role=\"doc-noteref\"><sup>";
    out_ += num;
    out_ += "</sup></a>";
}

void HtmlWriter::write_footnotes_section() {
    out_ += "<section";
    out_ += space_;
    out_ += "id=\"";
    escape_html(out_, id_prefix_);
    out_ += "footnotes\"";
    out_ += space_;
    out_ += "class=\"footnotes footnotes-end-of-document\"";
    out_ += space_;
    out_ += "role=\"doc-endnotes\">\n<hr />\n<ol>\n";
    // Note bodies may hold further notes; their numbers were all assigned up
    // front, so the list does not grow here.
    for (size_t k = 0; k < notes_.bodies.size(); ++k) {
        const ast::Blocks& body = *notes_.bodies[k];
        const std::string num = std::to_string(k + 1);
        std::string back;
        back += "<a";
        back += space_;
        back += "href=\"#";
        escape_html(back, id_prefix_);
        back += "fnref";
        back += num;
        back += '"';
        back += space_;
        back += "class=\"footnote-back\"";
        back += space_;
        back += "role=\"doc-backlink\">\u21A9\uFE0E</a>";

        out_ += "<li";
        out_ += space_;
        out_ += "id=\"";
        escape_html(out_, id_prefix_);
        out_ += "fn";
        out_ += num;
        out_ += "\">";
        const size_t start = out_.size();
        for (const auto& b : body) {
            html_block(b);
            out_ += '\n';
        }
        while (out_.size() > start && out_.back() == '\n') out_.pop_back();
        if (out_.size() == start) {
            out_ += "</li>\n";
            continue;
        }
        const bool last_para = body.back().is<ast::Para>();
        if (last_para && std::string_view(out_).substr(start).ends_with("</p>")) {
            out_.resize(out_.size() - 4);
            out_ += back;
            out_ += "</p>";
        } else if (last_para || body.back().is<ast::Plain>()) {
            out_ += back;
        } else {
            out_ += '\n';
            out_ += back;
        }
        out_ += "</li>\n";
        // Between notes the text is final (a streamed document's).
        if (flusher_ && out_.size() >= flush_bytes_) flusher_->flush(out_);
    }
    out_ += "</ol>\n</section>\n";
}

}  // namespace quillery::html::detail
