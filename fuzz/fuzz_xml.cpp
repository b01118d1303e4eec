// Fuzzes the XML tokenizer and the element tree: every input gives events
// up to End or one Fault; a parsed tree nests at most 256 elements deep and
// holds only UTF-8; streaming and the offset search end cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "package/xml.hpp"
#include "unicode/unicode.hpp"
#include "xml/tokenizer.hpp"

namespace {

using namespace quillery;

// Walks the tree depth-first with its own stack of (element, depth) pairs, the root at depth 1,
// and aborts on an element deeper than the nesting limit plus one or on any attribute name,
// attribute value or text that is not valid UTF-8.
void check_tree(const package::XmlElement& root) {
    std::vector<std::pair<const package::XmlElement*, size_t>> stack{{&root, 1}};
    while (!stack.empty()) {
        auto [e, depth] = stack.back();
        stack.pop_back();
        if (depth > package::XML_NESTING_LIMIT + 1) std::abort();
        for (const auto& [name, value] : e->attributes)
            if (!unicode::is_valid_utf8(name) || !unicode::is_valid_utf8(value)) std::abort();
        for (const package::XmlNode& child : e->children) {
            // Child elements go on the stack one level deeper; every other child is checked as
            // text.
            if (const auto* c = child.element()) stack.emplace_back(c, depth + 1);
            else if (!unicode::is_valid_utf8(*child.text())) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    xml::Tokenizer tokens(text);
    xml::Event event;
    size_t last = 0;
    // Pulls events until End or a Fault; a Fault must come with a non-empty message.
    for (;;) {
        xml::EventKind kind = tokens.next(event);
        if (kind == xml::EventKind::Fault) {
            if (tokens.fault().display().empty()) std::abort();
            break;
        }
        if (kind == xml::EventKind::End) break;
        // Each event must start no earlier than the previous one ended, and the position must pass
        // its offset, so every event consumes input.
        if (event.offset < last || tokens.position() <= event.offset) std::abort();
        last = tokens.position();
    }
    if (auto root = package::parse_xml_document(text)) check_tree(root.value());
    if (auto stream = package::open_streamed_element(text, {"body"})) {
        // Stops after 100000 children; an empty result is allowed only once the stream reports
        // finished.
        for (int i = 0; i < 100000; ++i) {
            auto child = package::parse_next_streamed_child(stream.value());
            if (child && child.value()) {
                if (const auto* e = child.value()->element()) check_tree(*e);
                continue;
            }
            if (!stream.value().finished()) std::abort();
            break;
        }
    }
    // A found offset must lie inside the input, on a '<'.
    if (auto offset = package::find_element_offset(text, "p"); offset && offset.value()) {
        if (*offset.value() >= size || text[*offset.value()] != '<') std::abort();
    }
    return 0;
}
