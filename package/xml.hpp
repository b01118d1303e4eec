// The small XML element tree the package readers (DOCX, ODT, EPUB) build
// from their parts: elements by local name, attributes as written, text
// nodes in document order. A part is parsed whole, or one child of a
// streamed element (the body) at a time so a large body is never one tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ast/result.hpp"
#include "package/package.hpp"
#include "xml/tokenizer.hpp"

namespace quillery::package {

// The most elements open at once (in a whole part, or below the streamed
// element): the tree's depth, and every walk over it, stays bounded.
inline constexpr size_t XML_NESTING_LIMIT = 256;

struct XmlNode;

struct XmlElement {
    std::string name;  // the local name: everything up to the first ':' dropped
    std::vector<std::pair<std::string, std::string>> attributes;  // names as written, normalised values
    std::vector<XmlNode> children;
    bool operator==(const XmlElement&) const = default;
};

// An element or a text node. Each reference becomes a text node of its own;
// adjacent text nodes are never merged.
struct XmlNode {
    std::variant<XmlElement, std::string> value;
    bool operator==(const XmlNode&) const = default;

    const XmlElement* element() const { return std::get_if<XmlElement>(&value); }
    XmlElement* element() { return std::get_if<XmlElement>(&value); }
    const std::string* text() const { return std::get_if<std::string>(&value); }
};

// The root element of a whole part. Failures are MalformedXml.
Result<XmlElement, PackageError> parse_xml_document(std::string_view text);

// The value of the first attribute named exactly `name` (prefix included).
std::optional<std::string_view> xml_attribute(const XmlElement& element, std::string_view name);
// The first child element whose local name is `name`.
const XmlElement* xml_child(const XmlElement& element, std::string_view local_name);
// The element's direct text children, joined.
std::string xml_text(const XmlElement& element);

// An element built from a start or empty-element tag, without children.
Result<XmlElement, PackageError> element_from_start_tag(const xml::Event& tag);

// A streaming parse positioned inside one element; borrows the text.
class XmlStream {
public:
    bool finished() const { return finished_; }

private:
    friend Result<XmlStream, PackageError> open_streamed_element(std::string_view, const std::vector<std::string_view>&);
    friend Result<std::optional<XmlNode>, PackageError> parse_next_streamed_child(XmlStream&);
    explicit XmlStream(std::string_view text) : tokenizer_(text) {}
    xml::Tokenizer tokenizer_;
    bool finished_ = false;
};

// Reads forward to the first start or empty-element tag named by the first
// local name, then on to the next name, and so on (at any depth); the stream
// is positioned just inside the last one (finished at once when it was an
// empty-element tag). MissingPart names the local name never found.
Result<XmlStream, PackageError> open_streamed_element(std::string_view text, const std::vector<std::string_view>& names);

// The next child element of the streamed element with its whole subtree;
// nothing at that element's end (and ever after); text directly between
// the children is dropped. After a failure the stream is finished.
Result<std::optional<XmlNode>, PackageError> parse_next_streamed_child(XmlStream& stream);

// The byte offset (a leading byte-order mark counted) of the '<' of the
// first start or empty-element tag whose local name is `local_name`.
Result<std::optional<size_t>, PackageError> find_element_offset(std::string_view text, std::string_view local_name);

}  // namespace quillery::package
