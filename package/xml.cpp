// Parsing package parts into the element tree: whole, streamed child by
// child, or searched for where an element begins.
#include "package/xml.hpp"

#include "unicode/unicode.hpp"

namespace quillery::package {

namespace {

using xml::Event;
using xml::EventKind;

// Wraps a message as a MalformedXml error.
Err<PackageError> malformed(std::string text) { return Err(PackageError{PackageError::MalformedXml{std::move(text)}}); }

// Drops everything up to the first colon only: "w:p" gives "p", "a:b:c" gives "b:c".
std::string_view local_name(std::string_view name) {
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string nesting_error() {
    return "element nesting deeper than " + std::to_string(XML_NESTING_LIMIT) + " levels";
}

// The open elements of a parse. Depth is bounded by XML_NESTING_LIMIT, so
// the trees it builds can be walked and freed recursively.
class Builder {
public:
    bool empty() const { return open_.empty(); }

    // A start tag: a new open element.
    std::optional<PackageError> open(const Event& tag) {
        // The limit is checked before the element is built: with 256 elements open, the next start
        // tag fails.
        if (open_.size() >= XML_NESTING_LIMIT) return PackageError{PackageError::MalformedXml{nesting_error()}};
        auto element = element_from_start_tag(tag);
        if (!element) return std::move(element.error());
        open_.push_back(std::move(element.value()));
        return std::nullopt;
    }
    // An end tag: the closed element, to be placed by the caller when no
    // element is open any more; otherwise it joins its parent.
    std::optional<XmlElement> close() {
        // Needs an open element. The end tag's name is not read: the innermost open element is the
        // one closed.
        XmlElement done = std::move(open_.back());
        open_.pop_back();
        if (open_.empty()) return done;
        open_.back().children.push_back(XmlNode{std::move(done)});
        return std::nullopt;
    }
    void append(XmlElement element) { open_.back().children.push_back(XmlNode{std::move(element)}); }
    // Text or a reference inside the open element.
    std::optional<PackageError> content(const Event& event) {
        // Each event becomes a text node of its own. Of the entity references, only the five
        // predefined names are known; any other fails the parse.
        std::string text;
        if (event.kind == EventKind::Text) {
            xml::append_text(text, event.body);
        } else if (event.kind == EventKind::CharRef) {
            unicode::append_utf8(text, event.code);
        } else if (event.name == "amp") {
            text = "&";
        } else if (event.name == "lt") {
            text = "<";
        } else if (event.name == "gt") {
            text = ">";
        } else if (event.name == "quot") {
            text = "\"";
        } else if (event.name == "apos") {
            text = "'";
        } else {
            return PackageError{PackageError::MalformedXml{"unknown entity reference: &" + std::string(event.name) + ";"}};
        }
        open_.back().children.push_back(XmlNode{std::move(text)});
        return std::nullopt;
    }

private:
    std::vector<XmlElement> open_;
};

}  // namespace

Result<XmlElement, PackageError> element_from_start_tag(const Event& tag) {
    XmlElement element;
    element.name = std::string(local_name(tag.name));
    // Attribute positions are counted from just past the '<' and the whole written name, prefix
    // included, so a fault points into the part's own text.
    if (auto fault = xml::read_attributes(tag.body, tag.offset + 1 + tag.name.size(), element.attributes))
        return malformed(fault->display());
    return element;
}

Result<XmlElement, PackageError> parse_xml_document(std::string_view text) {
    xml::Tokenizer tokens(text);
    Builder builder;
    std::optional<XmlElement> root;
    Event event;
    for (;;) {
        switch (tokens.next(event)) {
            case EventKind::StartTag:
                if (auto error = builder.open(event)) return Err(std::move(*error));
                break;
            case EventKind::EndTag:
                // Only an element closed with nothing left open is a root; a later top-level
                // element replaces an earlier one.
                if (auto done = builder.close()) root = std::move(done);
                break;
            case EventKind::EmptyTag: {
                auto element = element_from_start_tag(event);
                if (!element) return Err(std::move(element.error()));
                if (builder.empty()) root = std::move(element.value());
                else builder.append(std::move(element.value()));
                break;
            }
            case EventKind::Text:
            case EventKind::CharRef:
            case EventKind::EntityRef:
                // Text and references outside any element are dropped.
                if (builder.empty()) break;
                if (auto error = builder.content(event)) return Err(std::move(*error));
                break;
            case EventKind::Fault:
                return malformed(tokens.fault().display());
            case EventKind::End:
                // Elements still open are dropped without complaint.
                if (!root) return malformed("document has no root element");
                return std::move(*root);
            // Any other event kind is passed over.
            default:
                break;
        }
    }
}

std::optional<std::string_view> xml_attribute(const XmlElement& element, std::string_view name) {
    // Compares the whole attribute name, prefix included; of duplicate names, the first wins.
    for (const auto& [key, value] : element.attributes)
        if (key == name) return std::string_view(value);
    return std::nullopt;
}

const XmlElement* xml_child(const XmlElement& element, std::string_view name) {
    // Element names are stored as local names, so a plain comparison matches the local name.
    for (const XmlNode& child : element.children)
        if (const XmlElement* e = child.element(); e && e->name == name) return e;
    return nullptr;
}

std::string xml_text(const XmlElement& element) {
    std::string out;
    // Only direct text children are joined; text inside child elements is left out.
    for (const XmlNode& child : element.children)
        if (const std::string* t = child.text()) out += *t;
    return out;
}

Result<XmlStream, PackageError> open_streamed_element(std::string_view text, const std::vector<std::string_view>& names) {
    XmlStream stream(text);
    Event event;
    // Each name is searched from where the previous one matched, so the names must appear in
    // document order, at any depth, not necessarily nested.
    for (std::string_view name : names) {
        for (;;) {
            EventKind kind = stream.tokenizer_.next(event);
            if (kind == EventKind::Fault) return malformed(stream.tokenizer_.fault().display());
            if (kind == EventKind::End) return Err(PackageError{PackageError::MissingPart{std::string(name)}});
            if ((kind == EventKind::StartTag || kind == EventKind::EmptyTag) && local_name(event.name) == name) {
                // The element is built only so that its attributes are checked; it is then
                // discarded.
                auto element = element_from_start_tag(event);
                if (!element) return Err(std::move(element.error()));
                // An empty-element tag ends the search at once, even for a name that is not the
                // last: later names are not looked for.
                if (kind == EventKind::EmptyTag) {
                    // An empty element has no children to stream.
                    stream.finished_ = true;
                    return stream;
                }
                break;
            }
        }
    }
    return stream;
}

Result<std::optional<XmlNode>, PackageError> parse_next_streamed_child(XmlStream& stream) {
    if (stream.finished_) return std::optional<XmlNode>();
    // Each call builds one child with a fresh Builder, so the nesting limit counts depth below the
    // streamed element.
    Builder builder;
    Event event;
    // A failure finishes the stream, so every later call returns nothing instead of reading on.
    auto fail = [&](PackageError error) {
        stream.finished_ = true;
        return Err(std::move(error));
    };
    for (;;) {
        switch (stream.tokenizer_.next(event)) {
            case EventKind::StartTag:
                if (auto error = builder.open(event)) return fail(std::move(*error));
                break;
            case EventKind::EndTag:
                // With nothing open, an end tag can only close the streamed element itself.
                if (builder.empty()) {
                    // The streamed element's own end tag.
                    stream.finished_ = true;
                    return std::optional<XmlNode>();
                }
                // A child is complete when closing it leaves nothing open; its subtree comes back
                // whole.
                if (auto done = builder.close()) return std::optional<XmlNode>(XmlNode{std::move(*done)});
                break;
            case EventKind::EmptyTag: {
                auto element = element_from_start_tag(event);
                if (!element) return fail(std::move(element.error()));
                if (builder.empty()) return std::optional<XmlNode>(XmlNode{std::move(element.value())});
                builder.append(std::move(element.value()));
                break;
            }
            case EventKind::Text:
            case EventKind::CharRef:
            case EventKind::EntityRef:
                // Text directly inside the streamed element, between children, is dropped.
                if (builder.empty()) break;
                if (auto error = builder.content(event)) return fail(std::move(*error));
                break;
            case EventKind::Fault:
                return fail(PackageError{PackageError::MalformedXml{stream.tokenizer_.fault().display()}});
            case EventKind::End:
                // Reaching the end of the document means the streamed element was never closed.
                return fail(PackageError{PackageError::MalformedXml{"document ended inside the body: an element is unclosed"}});
            default:
                break;
        }
    }
}

Result<std::optional<size_t>, PackageError> find_element_offset(std::string_view text, std::string_view name) {
    xml::Tokenizer tokens(text);
    Event event;
    for (;;) {
        EventKind kind = tokens.next(event);
        // A fault met before any match fails the search, even if a matching tag comes later.
        if (kind == EventKind::Fault) return malformed(tokens.fault().display());
        // No matching tag anywhere gives an empty optional, not an error.
        if (kind == EventKind::End) return std::optional<size_t>();
        if ((kind == EventKind::StartTag || kind == EventKind::EmptyTag) && local_name(event.name) == name)
            return std::optional<size_t>(event.offset);
    }
}

}  // namespace quillery::package
