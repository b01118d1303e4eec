// The queue the `markdown` dialect's inline passes read: the input list from an index,
// with at most one Str put back at its front as a text read from an offset
// (so the rest of a text is never copied). Internal to those passes.
#pragma once

#include <string>
#include <utility>

#include "ast/tree.hpp"

namespace quillery::markdown {

class StrQueue {
public:
    explicit StrQueue(ast::Inlines& items) : items_(items) {}

    // Takes the next Str off the front into `text` (read from `from`);
    // every other inline met first is appended to `out`. False at the end.
    bool next_str(ast::Inlines& out, std::string& text, size_t& from) {
        if (have_pending_) {
            text = std::move(pending_);
            from = pending_from_;
            text_index_ = pending_index_;
            have_pending_ = false;
            return true;
        }
        while (head_ < items_.size()) {
            ast::Inline& x = items_[head_++];
            if (auto* s = x.get_if<ast::Str>()) {
                text = std::move(s->text);
                from = 0;
                text_index_ = head_ - 1;
                return true;
            }
            out.push_back(std::move(x));
        }
        return false;
    }

    // Puts the text from `from` back at the front: the whole text of the
    // input Str at `index`.
    void put_back(std::string text, size_t from, size_t index) {
        pending_ = std::move(text);
        pending_from_ = from;
        pending_index_ = index;
        have_pending_ = true;
    }

    // Index of the input Str whose text next_str gave last.
    size_t text_index() const { return text_index_; }

    // Whether a text put back waits at the front.
    bool pending() const { return have_pending_; }
    // Index of the first input inline still queued behind the front text.
    size_t head() const { return head_; }
    // Drops the queued inputs before `index`.
    void skip_to(size_t index) { head_ = index; }

private:
    ast::Inlines& items_;
    size_t head_ = 0;
    std::string pending_;
    size_t pending_from_ = 0;
    size_t pending_index_ = 0;
    size_t text_index_ = 0;
    bool have_pending_ = false;
};

}  // namespace quillery::markdown
