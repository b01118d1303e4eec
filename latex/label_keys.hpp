// The \label keys a LaTeX document's elements take, each with the element
// that took it first. Nearly every heading takes one, so a key costs no
// allocation of its own: the keys' text goes into one string, and the
// table is one array of slots probed in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillery::latex::detail {

class LabelKeys {
public:
    // The element that has the key `name`: `element` (never null) where no
    // element had it before.
    const void* take(std::string_view name, const void* element) {
        if (2 * (used_ + 1) > slots_.size()) grow();
        const uint64_t hash = std::hash<std::string_view>{}(name);
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (!s.element) {
                s = Slot{hash, names_.size(), name.size(), element};
                names_.append(name);
                ++used_;
                return element;
            }
            if (s.hash == hash && std::string_view(names_).substr(s.at, s.size) == name) return s.element;
        }
    }

private:
    struct Slot {
        uint64_t hash = 0;
        size_t at = 0, size = 0;  // the key in names_
        const void* element = nullptr;  // null: a free slot
    };

    // Twice as many slots, at least 64: at most half are ever used.
    void grow() {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.empty() ? 64 : 2 * slots_.size()));
        const size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (!s.element) continue;
            size_t i = s.hash & mask;
            while (slots_[i].element) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::string names_;
    size_t used_ = 0;
};

}  // namespace quillery::latex::detail
