// The notebook reader: one Div per cell, Markdown cells through the GFM
// reader, code cells as a code block and one Div per output, raw cells as
// one raw block; attachments and output images go to the media map under
// the names the rewritten image targets hold.
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/base64.hpp"
#include "ast/walk.hpp"
#include "ipynb/ipynb.hpp"
#include "ipynb/json_value.hpp"
#include "ipynb/sha1.hpp"
#include "markdown/read/read.hpp"

namespace quillery::ipynb {

// A Syntax error gets the "not a readable notebook" prefix, and a Structure error gets "not a
// notebook".
std::string NotebookError::display() const {
    return (kind == Kind::Syntax ? "not a readable notebook: " : "not a notebook: ") + text;
}

std::string display_notebook_error(const NotebookError& error) { return error.display(); }

namespace {

using namespace detail;
using ast::Attr;
using ast::Block;
using ast::Blocks;
using ast::Inline;
using ast::Inlines;

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// The prefix of a Markdown image target that names one of the cell's attachments.
constexpr std::string_view kAttachmentScheme = "attachment:";
// Attempts at lengthening an attachment prefix that meets names given out
// before: each costs a pass over the cell's attachments, and only ids made
// to collide need more than one.
constexpr int kMaxPrefixTries = 4;

// substr clamps at the end, so a prefix longer than s compares unequal and never throws.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A non-empty string is its own text; every other value its compact JSON.
std::string json_to_attribute_value(const Value& v) {
    // An empty string also goes through compact_text, so its attribute value is the JSON string
    // literal and not empty text.
    if (v.kind == Kind::Text && !v.text.empty()) return v.text;
    return compact_text(v);
}

struct Reader {
    // The class given to every code block. It is replaced only when the notebook metadata names a
    // language.
    std::string language = "python";
    ast::MediaMap media;
    // When false, image targets are still renamed but no bytes are stored.
    bool keep_media = true;
    // Cell ids met so far, and every attachment name given out: a cell whose
    // id is empty or repeated gets its index in its attachment names, so
    // that two cells' attachments never share a name.
    std::unordered_set<std::string> seen_ids;
    std::unordered_set<std::string> attachment_names;

    // A later store under the same name replaces the earlier bytes. Output images are named by a
    // hash of their bytes, so a repeated name carries the same content.
    void store(std::string name, std::string bytes) {
        if (keep_media) media.insert_or_assign(std::move(name), std::move(bytes));
    }

    Result<ast::MetaValue, std::string> json_to_meta(const Value& v, int depth);
    Result<Block, NotebookError> cell_to_blocks(const Value& cell, size_t index);
    Blocks code_content(const Value& cell, std::string source);
    Block output(const Value& out);
    Block raw_content(const Value& cell, std::string source);
    Result<Blocks, NotebookError> markdown_content(const Value& cell, std::string_view id, size_t index,
                                                   const std::string& source);
    std::string attachment_prefix(const Value& attachments, std::string_view id, size_t index);
};

// depth starts at 0 from read_ipynb, and each array or object level adds one. The first failure is
// returned unchanged through every level.
Result<ast::MetaValue, std::string> Reader::json_to_meta(const Value& v, int depth) {
    if (depth > kMaxMetadataDepth) return Err{"metadata nested deeper than " + std::to_string(kMaxMetadataDepth)};
    switch (v.kind) {
        // Null becomes an empty string. Numbers become their notebook text, for example 4 gives
        // "4" and 0.5 gives "0.5".
        case Kind::Null: return ast::MetaValue(ast::MetaString{});
        case Kind::Bool: return ast::MetaValue(ast::MetaBool{v.b});
        case Kind::Unsigned:
        case Kind::Signed:
        case Kind::Float: {
            ast::MetaString s;
            append_number_text(s.text, v.number);
            return ast::MetaValue(std::move(s));
        }
        case Kind::Text: return ast::MetaValue(ast::MetaString{v.text});
        case Kind::Sequence: {
            ast::MetaList list;
            list.items.reserve(v.items.size());
            for (const Value& item : v.items) {
                auto m = json_to_meta(item, depth + 1);
                if (!m) return m;
                list.items.push_back(std::move(m).value());
            }
            return ast::MetaValue(std::move(list));
        }
        case Kind::Map: {
            ast::MetaMap map;
            for (const auto& mm : v.members) {
                auto m = json_to_meta(mm.value, depth + 1);
                if (!m) return m;
                // Keys are already unique after parse_json's sort, so insert_or_assign replaces
                // nothing here.
                map.entries.insert_or_assign(mm.key, std::move(m).value());
            }
            return ast::MetaValue(std::move(map));
        }
    }
    // Reached only for a kind the switch does not name.
    return ast::MetaValue(ast::MetaString{});
}

// Drops terminal colour codes: from each ESC up to and including the next
// "m", or to the end when no "m" follows.
std::string strip_colour_codes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        // For example, ESC "[31mred" ESC "[0m" leaves "red".
        size_t esc = text.find('\x1b', at);
        if (esc == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, esc - at));
        size_t m = text.find('m', esc + 1);
        // When no "m" follows an ESC, everything from it to the end is dropped.
        if (m == std::string_view::npos) break;
        at = m + 1;
    }
    return out;
}

// The bytes of a mime-bundle member. Notebooks keep SVG as its own text,
// not base64 (a base64 text is still accepted).
std::optional<std::string> bundle_bytes(std::string_view key, const Value& value) {
    std::string text = joined_text(&value);
    // Base64 is tried first for every key. Only SVG falls back to the undecoded text.
    auto bytes = ast::base64_decode(text);
    if (!bytes && key == "image/svg+xml") return text;
    return bytes;
}

std::string_view image_extension(std::string_view key) {
    if (key == "image/png") return "png";
    if (key == "image/gif") return "gif";
    if (key == "image/jpeg") return "jpg";
    if (key == "image/svg+xml") return "svg";
    if (key == "application/pdf") return "pdf";
    // For any other key, the text after the last slash, for example "image/webp" gives "webp".
    // With no slash, npos + 1 wraps to 0 and the whole key is used.
    return key.substr(key.rfind('/') + 1);
}

Block Reader::output(const Value& out) {
    Attr attr;
    attr.classes.push_back("output");
    const std::string* type = string_member(out, "output_type");
    std::string output_type = type ? *type : std::string();
    // The output type is added as a class even when it is missing and empty.
    attr.classes.push_back(output_type);
    Blocks content;
    if (output_type == "stream") {
        const std::string* name = string_member(out, "name");
        attr.classes.push_back(name ? *name : "stdout");
        content.push_back(ast::CodeBlock{Attr{}, joined_text(member(out, "text"))});
        return ast::Div{std::move(attr), std::move(content)};
    }
    if (output_type == "error") {
        if (const std::string* s = string_member(out, "ename")) attr.attributes.emplace_back("ename", *s);
        if (const std::string* s = string_member(out, "evalue")) attr.attributes.emplace_back("evalue", *s);
        std::string traceback;
        if (const Value* lines = array_member(out, "traceback")) {
            for (const Value& line : lines->items) {
                if (line.kind != Kind::Text) continue;
                traceback += line.text;
                // Each traceback line is ended with a line feed before the colour codes are
                // stripped.
                traceback += '\n';
            }
        }
        content.push_back(ast::CodeBlock{Attr{}, strip_colour_codes(traceback)});
        return ast::Div{std::move(attr), std::move(content)};
    }
    // Reached only for outputs that are neither stream nor error.
    if (const Value* count = member(out, "execution_count")) {
        if (auto n = signed_integer(*count)) attr.attributes.emplace_back("execution_count", std::to_string(*n));
    }
    const Value* data = object_member(out, "data");
    if (!data) return ast::Div{std::move(attr), std::move(content)};

    // Only the first image-like member is tried; when it is not base64, the
    // search goes on with the JSON, text and raw members.
    for (const auto& m : data->members) {
        if (!starts_with(m.key, "image/") && m.key != "application/pdf") continue;
        auto bytes = bundle_bytes(m.key, m.value);
        // The loop stops at the first image-like member that fails to decode, so a later image
        // member is never tried.
        if (!bytes) break;
        // The name is the SHA-1 of the decoded bytes plus an extension, so the same image in
        // several outputs takes one media entry.
        std::string name = sha1_hex(*bytes);
        name += '.';
        name.append(image_extension(m.key));
        ast::Image image;
        // The output's metadata for the same mime type, such as a width, becomes the image's
        // attributes.
        if (const Value* meta = object_member(out, "metadata")) {
            if (const Value* inner = object_member(*meta, m.key)) {
                for (const auto& im : inner->members) image.attr.attributes.emplace_back(im.key, json_to_attribute_value(im.value));
            }
        }
        image.target.url = name;
        store(std::move(name), std::move(*bytes));
        content.push_back(ast::Para{Inlines{Inline(std::move(image))}});
        return ast::Div{std::move(attr), std::move(content)};
    }
    for (const auto& m : data->members) {
        // Members are sorted, so the first key ending in "json" in byte order wins. Both
        // "application/json" and vendor "+json" types match.
        if (m.key.size() >= 4 && ends_with(m.key, "json")) {
            content.push_back(ast::CodeBlock{Attr{"", {"json"}, {}}, compact_text(m.value)});
            return ast::Div{std::move(attr), std::move(content)};
        }
    }
    // Only one text form is kept, in this order of preference. With none of them, the Div holds no
    // content.
    if (const Value* v = member(*data, "text/plain")) {
        content.push_back(ast::CodeBlock{Attr{}, joined_text(v)});
    } else if (const Value* v = member(*data, "text/html")) {
        content.push_back(ast::RawBlock{ast::Format{"html"}, joined_text(v)});
    } else if (const Value* v = member(*data, "text/latex")) {
        content.push_back(ast::RawBlock{ast::Format{"latex"}, joined_text(v)});
    } else if (const Value* v = member(*data, "text/markdown")) {
        content.push_back(ast::RawBlock{ast::Format{"markdown"}, joined_text(v)});
    }
    return ast::Div{std::move(attr), std::move(content)};
}

Blocks Reader::code_content(const Value& cell, std::string source) {
    Blocks blocks;
    blocks.push_back(ast::CodeBlock{Attr{"", {language}, {}}, std::move(source)});
    if (const Value* outputs = array_member(cell, "outputs")) {
        for (const Value& out : outputs->items)
            if (out.kind == Kind::Map) blocks.push_back(output(out));
    }
    return blocks;
}

// Unknown types are kept as given, for example "text/x-python".
std::string raw_format(std::string text) {
    if (text == "text/html") return "html";
    if (text == "text/latex") return "latex";
    if (text == "text/markdown") return "markdown";
    if (text == "text/asciidoc") return "asciidoc";
    if (text == "text/restructuredtext") return "rst";
    return text;
}

Block Reader::raw_content(const Value& cell, std::string source) {
    // "ipynb" is used when the metadata has neither key. "format" is preferred over
    // "raw_mimetype".
    std::string format = "ipynb";
    if (const Value* meta = object_member(cell, "metadata")) {
        const Value* v = member(*meta, "format");
        if (!v) v = member(*meta, "raw_mimetype");
        if (v) format = raw_format(json_to_attribute_value(*v));
    }
    return ast::RawBlock{ast::Format{std::move(format)}, std::move(source)};
}

// The prefix is the cell id, or the id plus "-index" when the id is empty or was seen before. Id
// "a" seen earlier, at index 3, gives "a-3". Names are prefix, "-", then the attachment key.
std::string Reader::attachment_prefix(const Value& attachments, std::string_view id, size_t index) {
    std::string prefix(id);
    if (id.empty() || seen_ids.count(std::string(id))) {
        prefix += '-';
        prefix += std::to_string(index);
    }
    // Ids holding "-" could still meet another cell's names; lengthen the
    // prefix until none of this cell's names is taken.
    auto taken = [&] {
        for (const auto& m : attachments.members)
            if (attachment_names.count(prefix + "-" + m.key)) return true;
        return false;
    };
    // Each try appends "-index" again. After kMaxPrefixTries, a prefix that still collides is used
    // as it is. Cell 0 with id "a" and attachment "1-p.png" takes "a-1-p.png", so cell 1 with id
    // "a-1" and attachment "p.png" is lengthened to "a-1-1-p.png".
    for (int tries = 0; tries < kMaxPrefixTries && taken(); ++tries) {
        prefix += '-';
        prefix += std::to_string(index);
    }
    // Every attachment of the cell is reserved, including ones no image refers to.
    for (const auto& m : attachments.members) attachment_names.insert(prefix + "-" + m.key);
    return prefix;
}

Result<Blocks, NotebookError> Reader::markdown_content(const Value& cell, std::string_view id, size_t index,
                                                       const std::string& source) {
    auto read = markdown::read_gfm(source);
    // A GFM reader failure ends the whole read as a Syntax error.
    if (!read) return Err{NotebookError{NotebookError::Kind::Syntax, markdown::display_markdown_error(read.error())}};
    Blocks content = std::move(read.value().blocks);

    const Value* attachments = object_member(cell, "attachments");
    // Computed on the first image that names an existing attachment, so a cell with no such image
    // reserves no names.
    std::optional<std::string> prefix;
    // Attachments decoded already: a name referred to again is not decoded
    // and stored again.
    std::unordered_set<std::string> decoded;

    // Links get their uri and email classes and attachment images their
    // names, in these containers; not in table cells, figure captions, line
    // blocks, notes, quotes, cites, superscripts, subscripts or small caps.
    using C = ast::Container;
    constexpr ast::Containers kEnters = {C::Plain,     C::Para,           C::Header,     C::BlockQuote, C::Div,
                                         C::BulletList, C::OrderedList,   C::Definition, C::FigureContent,
                                         C::DefinitionTerm, C::Emph,       C::Underline,  C::Strong,
                                         C::Strikeout,  C::Span,          C::Link,       C::Image};
    auto on_block = [](Block& b) {
        // Ordered lists lose their start, style and delimiter and take the defaults.
        if (auto* list = b.get_if<ast::OrderedList>()) list->list_attributes = ast::ListAttributes{};
    };
    auto on_inline = [&](Inline& i) {
        if (auto* link = i.get_if<ast::Link>()) {
            // A link with no classes whose only content is text equal to its target gets "uri". A
            // mailto link whose text equals the address gets "email".
            if (link->attr.classes.empty() && link->content.size() == 1 && link->content[0].is<ast::Str>()) {
                std::string_view text = link->content[0].as<ast::Str>().text;
                std::string_view url = link->target.url;
                if (starts_with(url, "mailto:")) {
                    // substr(7) skips the seven characters of "mailto:".
                    if (url.substr(7) == text) link->attr.classes.push_back("email");
                } else if (url == text) {
                    link->attr.classes.push_back("uri");
                }
            }
        } else if (auto* image = i.get_if<ast::Image>()) {
            if (!starts_with(image->target.url, kAttachmentScheme)) return;
            std::string name = image->target.url.substr(kAttachmentScheme.size());
            const Value* bundle = attachments ? object_member(*attachments, name) : nullptr;
            // With no attachment of that name, only the scheme is dropped and the target keeps the
            // bare name.
            if (!bundle) {
                image->target.url = std::move(name);
                return;
            }
            if (!prefix) prefix = attachment_prefix(*attachments, id, index);
            std::string url = *prefix + "-" + name;
            // Only the bundle's first member in key order is decoded, and only once per name. An
            // empty or undecodable bundle still gets the renamed target, with nothing stored.
            if (keep_media && decoded.insert(name).second && !bundle->members.empty()) {
                const auto& first = bundle->members.front();
                if (auto bytes = bundle_bytes(first.key, first.value)) store(url, std::move(*bytes));
            }
            image->target.url = std::move(url);
        }
    };
    // The walk descends only into the containers in kEnters.
    ast::walk_tree(content, kEnters, ast::EnterHooks{on_block, on_inline});
    return content;
}

Result<Block, NotebookError> Reader::cell_to_blocks(const Value& cell, size_t index) {
    const std::string* type_text = string_member(cell, "cell_type");
    // A missing cell type is treated as Markdown, and so is any type other than code or raw.
    std::string type = type_text ? *type_text : "markdown";
    const std::string* id_text = string_member(cell, "id");
    std::string id = id_text ? *id_text : std::string();
    std::string source = joined_text(member(cell, "source"));

    Attr attr;
    attr.identifier = id;
    attr.classes = {"cell", type};
    if (const Value* count = member(cell, "execution_count")) {
        if (auto n = signed_integer(*count)) attr.attributes.emplace_back("execution_count", std::to_string(*n));
    }
    if (const Value* meta = object_member(cell, "metadata")) {
        // Metadata members follow execution_count in the attributes, in key order.
        for (const auto& m : meta->members) attr.attributes.emplace_back(m.key, json_to_attribute_value(m.value));
    }

    Blocks content;
    if (type == "code") {
        content = code_content(cell, std::move(source));
    } else if (type == "raw") {
        content.push_back(raw_content(cell, std::move(source)));
    } else {
        auto blocks = markdown_content(cell, id, index, source);
        if (!blocks) return Err{std::move(blocks).error()};
        content = std::move(blocks).value();
    }
    // The id is recorded only after the cell's attachments are named, so the first cell with an id
    // keeps the bare id as its prefix.
    if (!id.empty()) seen_ids.insert(std::move(id));
    return Block(ast::Div{std::move(attr), std::move(content)});
}

Result<ast::DocumentWithMedia, NotebookError> read_ipynb(std::string_view text, bool keep_media) {
    auto parsed = parse_json(text);
    // A JSON reader error, with its position, becomes a Syntax error.
    if (!parsed) return Err{NotebookError{NotebookError::Kind::Syntax, parsed.error().display()}};
    const Value& root = parsed.value();
    if (root.kind != Kind::Map) return Err{NotebookError{NotebookError::Kind::Structure, "not a JSON object"}};
    const Value* cells = array_member(root, "cells");
    if (!cells) return Err{NotebookError{NotebookError::Kind::Structure, "no cells array"}};

    Reader reader;
    reader.keep_media = keep_media;
    const Value* metadata = object_member(root, "metadata");
    if (metadata) {
        const Value* kernelspec = object_member(*metadata, "kernelspec");
        // The kernelspec language is preferred, and the language_info name is the fallback.
        const std::string* language = kernelspec ? string_member(*kernelspec, "language") : nullptr;
        if (!language) {
            const Value* info = object_member(*metadata, "language_info");
            language = info ? string_member(*info, "name") : nullptr;
        }
        if (language) reader.language = *language;
    }

    Blocks blocks;
    blocks.reserve(cells->items.size());
    for (size_t i = 0; i < cells->items.size(); ++i) {
        const Value& cell = cells->items[i];
        // Skipped cells still use up an index, so attachment prefixes follow positions in the
        // cells array.
        if (cell.kind != Kind::Map) continue;
        auto block = reader.cell_to_blocks(cell, i);
        if (!block) return Err{std::move(block).error()};
        blocks.push_back(std::move(block).value());
    }

    ast::MetaMap jupyter;
    // Converts one value into the jupyter map. A value nested too deeply ends the read as a Syntax
    // error.
    auto add = [&](const std::string& key, const Value& v) -> std::optional<NotebookError> {
        auto m = reader.json_to_meta(v, 0);
        if (!m) return NotebookError{NotebookError::Kind::Syntax, std::move(m).error()};
        jupyter.entries.insert_or_assign(key, std::move(m).value());
        return std::nullopt;
    };
    if (metadata) {
        for (const auto& m : metadata->members)
            if (auto e = add(m.key, m.value)) return Err{std::move(*e)};
    }
    // Added after the metadata members, so these replace any metadata member with the same name.
    for (const char* key : {"nbformat", "nbformat_minor"}) {
        if (const Value* v = member(root, key))
            if (auto e = add(key, *v)) return Err{std::move(*e)};
    }

    ast::Pandoc doc = ast::empty_document();
    doc.meta.insert_or_assign("jupyter", ast::MetaValue(std::move(jupyter)));
    doc.blocks = std::move(blocks);
    return ast::DocumentWithMedia{std::move(doc), std::move(reader.media)};
}

}  // namespace

Result<ast::DocumentWithMedia, NotebookError> read_ipynb_with_media(std::string_view text) {
    return read_ipynb(text, true);
}

Result<ast::Pandoc, NotebookError> read_ipynb_without_media(std::string_view text) {
    // keep_media is false, so the media map stays empty and only the document is returned.
    auto r = read_ipynb(text, false);
    if (!r) return Err{std::move(r).error()};
    return std::move(r.value().document);
}

}  // namespace quillery::ipynb
