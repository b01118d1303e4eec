// Unique identifiers for the headings and bookmarks of one ODT document.
#include <charconv>

#include "odt/read_internal.hpp"
#include "unicode/unicode.hpp"

namespace quillery::odt {

namespace {

std::string odt_unique_identifier(OdtReaderState& state, const std::string& base) {
    auto found = state.id_counters.find(base);
    uint32_t n = found == state.id_counters.end() ? 0 : found->second;
    std::string candidate = n == 0 ? base : base + "-" + std::to_string(n);
    while (state.used_ids.count(candidate)) {
        ++n;
        candidate = base + "-" + std::to_string(n);
    }
    state.id_counters[base] = n + 1;
    return candidate;
}

void register_odt_identifier(OdtReaderState& state, const std::string& name, const std::string& identifier) {
    std::optional<std::string> old;
    auto [it, inserted] = state.bookmark_ids.try_emplace(name, identifier);
    if (!inserted) {
        old = std::move(it->second);
        it->second = identifier;
    }
    if (old) {
        if (auto used = state.used_ids.find(*old); used != state.used_ids.end()) {
            if (--used->second == 0) {
                state.used_ids.erase(used);
                // The freed identifier's suffix may be handed out again.
                std::string base = *old;
                uint32_t k = 0;
                size_t dash = old->rfind('-');
                if (dash != std::string::npos) {
                    std::string_view tail = std::string_view(*old).substr(dash + 1);
                    if (!tail.empty() && tail[0] == '+') tail.remove_prefix(1);
                    uint32_t v = 0;
                    auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), v);
                    if (!tail.empty() && ec == std::errc() && end == tail.data() + tail.size()) {
                        base = old->substr(0, dash);
                        k = v;
                    }
                }
                auto [c, fresh] = state.id_counters.try_emplace(base, k);
                if (!fresh && k < c->second) c->second = k;
            }
        }
    }
    ++state.used_ids[identifier];
}

}  // namespace

std::string odt_identifier_text(std::string_view text) {
    std::string out;
    bool gap = false;
    size_t i = 0;
    while (i < text.size()) {
        char32_t c = unicode::decode_utf8(text, i);
        if (unicode::is_white_space(c)) {
            gap = !out.empty();
            continue;
        }
        if (unicode::is_alphabetic(c) || unicode::is_numeric(c) || c == '-' || c == '_' || c == '.') {
            if (gap) out.push_back('-');
            gap = false;
            unicode::append_lower(out, c);
        }
    }
    return out;
}

std::string odt_header_identifier(OdtReaderState& state, std::string_view text) {
    std::string base = odt_identifier_text(text);
    size_t i = 0, start = base.size();
    while (i < base.size()) {
        size_t at = i;
        if (unicode::is_alphabetic(unicode::decode_utf8(base, i))) {
            start = at;
            break;
        }
    }
    base.erase(0, start);
    if (base.empty()) base = "section";
    std::string identifier = odt_unique_identifier(state, base);
    register_odt_identifier(state, identifier, identifier);
    return identifier;
}

std::string odt_bookmark_identifier(OdtReaderState& state, std::string_view name) {
    std::string key(name);
    if (auto it = state.bookmark_ids.find(key); it != state.bookmark_ids.end()) return it->second;
    std::string identifier = odt_unique_identifier(state, "anchor");
    register_odt_identifier(state, key, identifier);
    return identifier;
}

}  // namespace quillery::odt
