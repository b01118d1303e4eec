// Unique identifiers for the headings and bookmarks of one ODT document.
#include <charconv>
#include <iterator>
#include <optional>

#include "ast/url.hpp"
#include "ast/walk.hpp"
#include "odt/read_internal.hpp"
#include "unicode/unicode.hpp"

namespace quillery::odt {

namespace {

// The base and suffix n of an identifier written "base-n" (n from 1, in
// decimal without a sign or leading zeros): the one candidate of one base
// that the identifier is.
std::optional<std::pair<std::string_view, uint64_t>> as_candidate(std::string_view identifier) {
    size_t dash = identifier.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view tail = identifier.substr(dash + 1);
    if (tail.empty() || tail[0] < '1' || tail[0] > '9') return std::nullopt;
    uint32_t n = 0;
    auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), n);
    if (ec != std::errc() || end != tail.data() + tail.size()) return std::nullopt;
    return std::pair{identifier.substr(0, dash), uint64_t{n}};
}

void mark_taken(OdtReaderState& state, std::string_view identifier) {
    auto candidate = as_candidate(identifier);
    if (!candidate) return;
    auto [base, n] = *candidate;
    auto runs_at = state.taken_suffixes.find(base);
    if (runs_at == state.taken_suffixes.end()) runs_at = state.taken_suffixes.emplace(std::string(base), SuffixRuns{}).first;
    SuffixRuns& runs = runs_at->second;
    auto next = runs.upper_bound(n);
    if (next != runs.begin()) {
        auto prev = std::prev(next);
        if (prev->second > n) return;
        if (prev->second == n) {
            prev->second = n + 1;
            if (next != runs.end() && next->first == n + 1) {
                prev->second = next->second;
                runs.erase(next);
            }
            return;
        }
    }
    uint64_t end = n + 1;
    if (next != runs.end() && next->first == n + 1) {
        end = next->second;
        runs.erase(next);
    }
    runs.emplace(n, end);
}

// The first candidate from the base's counter on that is not taken: the
// base itself for 0, else "base-n"; the taken suffixes skip whole runs.
std::string odt_unique_identifier(OdtReaderState& state, const std::string& base) {
    auto found = state.id_counters.find(base);
    uint64_t n = found == state.id_counters.end() ? 0 : found->second;
    if (n == 0 && state.used_ids.contains(base)) n = 1;
    if (n > 0) {
        if (auto runs_at = state.taken_suffixes.find(base); runs_at != state.taken_suffixes.end()) {
            const SuffixRuns& runs = runs_at->second;
            auto next = runs.upper_bound(n);
            if (next != runs.begin() && std::prev(next)->second > n) n = std::prev(next)->second;
        }
    }
    state.id_counters[base] = static_cast<uint32_t>(n + 1);
    return n == 0 ? base : base + "-" + std::to_string(n);
}

// An identifier once given out stays taken, even when its name moves on to
// another: it already stands in the document, on a span or in a link.
void take(OdtReaderState& state, const std::string& identifier) {
    if (state.used_ids.insert(identifier).second) mark_taken(state, identifier);
}

// The name's entry, its span kept when the name moves to another identifier.
OdtNamedIdentifier& register_odt_identifier(OdtReaderState& state, std::string_view name,
                                            const std::string& identifier, bool placed) {
    OdtNamedIdentifier& entry = state.bookmark_ids.try_emplace(std::string(name)).first->second;
    entry.identifier = identifier;
    entry.placed = placed;
    take(state, identifier);
    return entry;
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
    register_odt_identifier(state, identifier, identifier, true);
    return identifier;
}

std::string odt_bookmark_identifier(OdtReaderState& state, std::string_view name) {
    if (auto it = state.bookmark_ids.find(name); it != state.bookmark_ids.end()) return it->second.identifier;
    std::string identifier = odt_unique_identifier(state, "anchor");
    register_odt_identifier(state, name, identifier, false);
    return identifier;
}

std::string odt_bookmark_span_identifier(OdtReaderState& state, std::string_view name) {
    auto it = state.bookmark_ids.find(name);
    if (it == state.bookmark_ids.end()) {
        std::string identifier = odt_unique_identifier(state, "anchor");
        register_odt_identifier(state, name, identifier, true).span = identifier;
        return identifier;
    }
    OdtNamedIdentifier& entry = it->second;
    if (!entry.placed) {
        entry.placed = true;
        if (entry.span.empty()) entry.span = entry.identifier;
        return entry.identifier;
    }
    // The name's identifier stands on a heading or an earlier bookmark
    // already: references keep pointing there, this span gets one of its own.
    std::string identifier = odt_unique_identifier(state, "anchor");
    take(state, identifier);
    if (entry.span.empty()) entry.span = identifier;
    return identifier;
}

void odt_heading_bookmarks(OdtReaderState& state, const std::string& heading, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        OdtNamedIdentifier& entry = state.bookmark_ids.try_emplace(name).first->second;
        // Links to a name land on its first bookmark.
        if (!entry.span.empty()) continue;
        entry.identifier = heading;
        entry.placed = true;
        entry.span = heading;
    }
}

namespace {

// Mark a hyperlink to a "#" name, and a reference to a name no element
// bears yet, until the bookmarks are known; no link the reader makes
// carries a class otherwise.
constexpr std::string_view kBookmarkLink = "\x01bookmark-link";
constexpr std::string_view kReferenceLink = "\x01reference-link";

}  // namespace

ast::Link odt_bookmark_link(OdtReaderState& state, ast::Inlines text, std::string_view href) {
    ++state.bookmark_links;
    return ast::Link{ast::Attr{"", {std::string(kBookmarkLink)}, {}}, std::move(text), ast::Target{std::string(href), ""}};
}

ast::Link odt_reference_link(OdtReaderState& state, ast::Inlines text, std::string_view name) {
    if (auto it = state.bookmark_ids.find(name); it != state.bookmark_ids.end() && it->second.placed)
        return ast::Link{ast::Attr{}, std::move(text), ast::Target{"#" + it->second.identifier, ""}};
    // Given on first sight, so a name no element ever bears still has one.
    odt_bookmark_identifier(state, name);
    ++state.bookmark_links;
    return ast::Link{ast::Attr{"", {std::string(kReferenceLink)}, {}}, std::move(text),
                     ast::Target{"#" + std::string(name), ""}};
}

void retarget_bookmark_links(ast::Blocks& blocks, const OdtReaderState& state) {
    if (state.bookmark_links == 0) return;
    auto retarget = [&](ast::Link& link) {
        const bool reference = link.attr.classes[0] == kReferenceLink;
        link.attr.classes.clear();
        const std::string_view name = std::string_view(link.target.url).substr(1);
        auto found = state.bookmark_ids.find(name);
        if (reference) {
            const OdtNamedIdentifier& entry = found->second;
            link.target.url = "#" + (entry.span.empty() ? entry.identifier : entry.span);
            return;
        }
        if (found == state.bookmark_ids.end() || found->second.span.empty())
            if (auto decoded = ast::percent_decoded(name)) found = state.bookmark_ids.find(*decoded);
        if (found != state.bookmark_ids.end() && !found->second.span.empty())
            link.target.url = "#" + found->second.span;
    };
    ast::walk_tree(blocks, ast::kEveryContainer,
                   ast::EnterHooks{[](ast::Block&) {},
                                   [&](ast::Inline& i) {
                                       if (auto* link = i.get_if<ast::Link>())
                                           if (link->attr.classes.size() == 1 &&
                                               (link->attr.classes[0] == kBookmarkLink ||
                                                link->attr.classes[0] == kReferenceLink))
                                               retarget(*link);
                                   }});
}

}  // namespace quillery::odt
