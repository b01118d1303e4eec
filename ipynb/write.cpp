// The notebook writer: top-level cell Divs become cells, runs of other
// blocks become Markdown cells, images are embedded as base64 when the
// resource lookup supplies them, and the notebook is written as pretty JSON.
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/base64.hpp"
#include "ast/walk.hpp"
#include "ipynb/ipynb.hpp"
#include "ipynb/json_value.hpp"
#include "ipynb/sha1.hpp"
#include "ipynb/write_schema.hpp"
#include "markdown/write/write.hpp"
#include "unicode/unicode.hpp"

namespace quillery::ipynb {
namespace {

using namespace detail;
using ast::Attr;
using ast::Block;
using ast::Blocks;
using ast::Inline;
using ast::Inlines;

// nbformat 4.5 cell ids: 1 to 64 characters of [a-zA-Z0-9-_].
constexpr size_t kMaxCellIdLength = 64;

bool valid_cell_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxCellIdLength) return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A text that is JSON is that value, any other a string. A number that is
// not a whole number is taken only when the text is written as the reader
// writes numbers ("0.5", "1e16"): "3.10" or "1E5" can only have been a
// string (a version, say), which a number would change.
Value attribute_value_to_json(std::string_view text) {
    auto parsed = parse_json(text);
    if (parsed && parsed.value().kind == Kind::Float) {
        std::string_view trimmed = text;
        while (!trimmed.empty() && is_json_space(trimmed.front())) trimmed.remove_prefix(1);
        while (!trimmed.empty() && is_json_space(trimmed.back())) trimmed.remove_suffix(1);
        std::string canonical;
        append_number_text(canonical, parsed.value().number);
        if (canonical != trimmed) return string_value(std::string(text));
    }
    if (parsed) return std::move(parsed).value();
    return string_value(std::string(text));
}

Value bool_value(bool b) {
    Value v;
    v.kind = Kind::Bool;
    v.b = b;
    return v;
}

// Recursion follows the metadata's depth, which every reader bounds.
Value meta_to_json(const ast::MetaValue& meta) {
    switch (meta.kind()) {
        case ast::MetaKind::MetaMap: {
            Value obj = object_value();
            for (const auto& [key, value] : meta.as<ast::MetaMap>().entries) set_member(obj, key, meta_to_json(value));
            return obj;
        }
        case ast::MetaKind::MetaList: {
            Value arr = array_value();
            for (const auto& item : meta.as<ast::MetaList>().items) arr.items.push_back(meta_to_json(item));
            return arr;
        }
        case ast::MetaKind::MetaBool: return bool_value(meta.as<ast::MetaBool>().value);
        case ast::MetaKind::MetaString: return attribute_value_to_json(meta.as<ast::MetaString>().text);
        default: return null_value();
    }
}

// The text's lines, each keeping its line feed; a last piece without one is
// kept when not empty.
Value source_lines(std::string_view text) {
    Value arr = array_value();
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        arr.items.push_back(string_value(std::string(text.substr(start, end - start))));
        start = end;
    }
    return arr;
}

// Traceback lines without their line feeds, as kernels write them: the
// reader ends each with one, so a notebook read and written keeps its
// traceback unchanged.
Value traceback_lines(std::string_view text) {
    Value arr = array_value();
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        size_t end = lf == std::string_view::npos ? text.size() : lf;
        arr.items.push_back(string_value(std::string(text.substr(start, end - start))));
        start = end + 1;
    }
    return arr;
}

std::string_view mime_type(std::string_view url) {
    size_t dot = url.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? url : url.substr(dot + 1);
    if (ext == "jpeg" || ext == "jpg") return "image/jpeg";
    if (ext == "gif") return "image/gif";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "pdf") return "application/pdf";
    // Types the reader names output images with ("image/webp" as "*.webp"),
    // so that a notebook read and written keeps them.
    if (ext == "webp") return "image/webp";
    if (ext == "bmp") return "image/bmp";
    if (ext == "tif" || ext == "tiff") return "image/tiff";
    return "image/png";
}

// A mime-bundle member: base64, except SVG, which notebooks keep as its own
// text when it is UTF-8.
Value bundle_value(std::string_view mime, const std::string& bytes) {
    if (mime == "image/svg+xml" && unicode::is_valid_utf8(bytes)) return string_value(bytes);
    return string_value(ast::base64_encode(bytes));
}

const std::string* first_attribute(const Attr& attr, std::string_view key) {
    for (const auto& [k, v] : attr.attributes)
        if (k == key) return &v;
    return nullptr;
}

// Where a Markdown cell's blocks come from: a cell Div (the reader's cells,
// with their ids) or a run of loose blocks.
struct CellOrigin {
    bool cell_div = false;
    std::string_view id;
};

class Writer {
public:
    Writer(const ast::ResourceLookup& lookup, std::optional<size_t> wrap) : lookup_(lookup), wrap_(wrap) {}

    // One cell object without its id.
    Value notebook_cell(const Attr& attr, std::string_view type, const Block* const* blocks, size_t count,
               bool cell_div) const;

private:
    const ast::ResourceLookup& lookup_;
    std::optional<size_t> wrap_;

    std::string markdown_source(Blocks copy, const CellOrigin& origin, Value& attachments) const;
    std::optional<Value> cell_outputs(const Block& block) const;
};

// The name the reader gave an attachment starts with the cell's id and "-"
// ("-" and the cell's position when it had none): the name it had in its
// notebook is what follows, so that a notebook read and written keeps its
// attachment names.
std::string_view reader_prefix(std::string_view url, const CellOrigin& origin) {
    if (!origin.cell_div) return {};  // loose blocks never were a notebook's cell
    if (!origin.id.empty()) {
        if (url.size() > origin.id.size() && url.substr(0, origin.id.size()) == origin.id && url[origin.id.size()] == '-')
            return url.substr(0, origin.id.size() + 1);
        return {};
    }
    size_t i = 1;
    while (i < url.size() && url[i] >= '0' && url[i] <= '9') ++i;
    if (url.size() > i && url[0] == '-' && i > 1 && url[i] == '-') return url.substr(0, i + 1);
    return {};
}

// The reader marks a link whose text is its URL with the class "uri" (or
// "email" for "mailto:"); the mark is taken off again, so that the link is
// written as Markdown, not as an HTML element that reads back differently.
void unmark_self_link(ast::Link& link) {
    if (!link.attr.identifier.empty() || link.attr.classes.size() != 1 || !link.attr.attributes.empty()) return;
    if (link.content.size() != 1 || !link.content[0].is<ast::Str>()) return;
    const std::string_view text = link.content[0].as<ast::Str>().text;
    const std::string_view url = link.target.url;
    const std::string_view cls = link.attr.classes[0];
    const bool mailto = url.starts_with("mailto:");
    if ((cls == "uri" && !mailto && url == text) || (cls == "email" && mailto && url.substr(7) == text))
        link.attr.classes.clear();
}

std::string Writer::markdown_source(Blocks copy, const CellOrigin& origin, Value& attachments) const {
    // Ordered lists restart at 1 where the cell reaches them through quotes,
    // divs and list items; lists in notes, tables, figures and definitions
    // keep their numbering. Images are embedded wherever they stand but in
    // citations' prefixes and suffixes.
    // Each distinct image URL is looked up once; the images to embed are
    // rewritten once every name is known.
    struct Embed {
        std::string_view url;
        std::optional<std::string> bytes;
    };
    std::vector<Embed> embeds;
    std::unordered_map<std::string_view, size_t> embed_of;
    std::vector<std::pair<std::string*, size_t>> targets;
    struct Visitor {
        const Writer& writer;
        std::vector<Embed>& embeds;
        std::unordered_map<std::string_view, size_t>& embed_of;
        std::vector<std::pair<std::string*, size_t>>& targets;
        // Enclosing notes, tables, figures and definition lists.
        size_t keep_numbers = 0;

        static bool keeps_numbers(const Block& b) {
            return b.is<ast::DefinitionList>() || b.is<ast::Figure>() || b.is<ast::Table>();
        }
        void enter_block(Block& b) {
            if (auto* list = b.get_if<ast::OrderedList>(); list && keep_numbers == 0)
                list->list_attributes = ast::ListAttributes{};
            keep_numbers += keeps_numbers(b);
        }
        void leave_block(Block& b) { keep_numbers -= keeps_numbers(b); }
        void enter_inline(Inline& i) {
            if (i.is<ast::Note>()) {
                ++keep_numbers;
            } else if (auto* link = i.get_if<ast::Link>()) {
                unmark_self_link(*link);
            } else if (auto* image = i.get_if<ast::Image>()) {
                auto [at, fresh] = embed_of.try_emplace(image->target.url, embeds.size());
                if (fresh) embeds.push_back(Embed{image->target.url, writer.lookup_(image->target.url)});
                if (embeds[at->second].bytes) targets.emplace_back(&image->target.url, at->second);
            }
        }
        void leave_inline(Inline& i) { keep_numbers -= i.is<ast::Note>(); }
    } visitor{*this, embeds, embed_of, targets};
    ast::walk_tree(copy, ast::kEveryContainer - ast::Containers{ast::Container::CitationAffixes}, visitor);

    // Names: the URL without the prefix the reader gave it. Images whose
    // names meet take their whole URLs instead (distinct, as the URLs are),
    // until no two names meet.
    std::vector<std::string_view> names(embeds.size());
    std::unordered_map<std::string_view, std::vector<size_t>> holders;
    std::vector<std::string_view> met;
    for (size_t k = 0; k < embeds.size(); ++k) {
        if (!embeds[k].bytes) continue;
        names[k] = embeds[k].url.substr(reader_prefix(embeds[k].url, origin).size());
        auto& h = holders[names[k]];
        h.push_back(k);
        if (h.size() == 2) met.push_back(names[k]);
    }
    while (!met.empty()) {
        const std::string_view name = met.back();
        met.pop_back();
        std::vector<size_t> meeting = std::move(holders[name]);
        holders[name].clear();
        for (size_t k : meeting) {
            if (names[k] != embeds[k].url) names[k] = embeds[k].url;
            auto& h = holders[names[k]];
            h.push_back(k);
            if (h.size() == 2) met.push_back(names[k]);
        }
    }
    for (size_t k = 0; k < embeds.size(); ++k) {
        const Embed& e = embeds[k];
        if (!e.bytes) continue;
        Value bundle = object_value();
        const std::string_view mime = mime_type(e.url);
        set_member(bundle, mime, bundle_value(mime, *e.bytes));
        add_member(attachments, std::string(names[k]), std::move(bundle));
    }
    sort_object(attachments);
    // Last, as the names are views of the URLs being rewritten.
    std::vector<std::string> rewritten(embeds.size());
    for (size_t k = 0; k < embeds.size(); ++k)
        if (embeds[k].bytes) rewritten[k] = "attachment:" + std::string(names[k]);
    for (auto& [target, k] : targets) *target = rewritten[k];

    ast::Pandoc doc = ast::empty_document();
    doc.blocks = std::move(copy);
    std::string text = wrap_ ? markdown::write_cell_markdown_wrapped(doc, *wrap_) : markdown::write_cell_markdown(doc);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string raw_mimetype(std::string_view format) {
    if (format == "rst") return "text/restructuredtext";
    if (format == "html") return "text/html";
    if (format == "latex") return "text/latex";
    if (format == "markdown") return "text/markdown";
    if (format == "asciidoc") return "text/asciidoc";
    return std::string(format);
}

// The texts of the code and raw blocks, joined.
std::string code_texts(const Blocks& blocks) {
    std::string out;
    for (const Block& b : blocks) {
        if (const auto* c = b.get_if<ast::CodeBlock>()) out += c->text;
        else if (const auto* r = b.get_if<ast::RawBlock>()) out += r->text;
    }
    return out;
}

std::optional<Value> Writer::cell_outputs(const Block& block) const {
    const auto* div = block.get_if<ast::Div>();
    if (!div || div->attr.classes.empty() || div->attr.classes[0] != "output") return std::nullopt;
    const auto& classes = div->attr.classes;
    const std::string type(schema_output_type(classes.size() > 1 ? classes[1] : "display_data"));
    Value out = object_value();
    set_member(out, "output_type", string_value(type));
    if (type == "stream") {
        set_member(out, "name", string_value(classes.size() > 2 ? classes[2] : "stdout"));
        set_member(out, "text", source_lines(code_texts(div->content)));
        return out;
    }
    if (type == "error") {
        const std::string* ename = first_attribute(div->attr, "ename");
        const std::string* evalue = first_attribute(div->attr, "evalue");
        set_member(out, "ename", string_value(ename ? *ename : std::string()));
        set_member(out, "evalue", string_value(evalue ? *evalue : std::string()));
        set_member(out, "traceback", traceback_lines(code_texts(div->content)));
        return out;
    }
    if (type == "execute_result") {
        const std::string* count = first_attribute(div->attr, "execution_count");
        set_member(out, "execution_count", count ? schema_prompt_number(attribute_value_to_json(*count)) : null_value());
    }
    // A later block replaces an earlier one under the same mime key: only
    // the last of each key is made into a value, and each image's bytes are
    // asked for once, however often the output shows it.
    struct Winner {
        const std::string* image = nullptr;        // the bytes of an image
        const ast::Image* inline_image = nullptr;  // that image, whose attributes go under its type
        const Block* block = nullptr;              // or a code or raw block
    };
    std::map<std::string_view, Winner> winners;
    std::unordered_map<std::string_view, std::optional<std::string>> fetched;
    Value metadata = object_value();
    for (const Block& b : div->content) {
        const Inlines* inlines = nullptr;
        if (const auto* p = b.get_if<ast::Plain>()) inlines = &p->content;
        else if (const auto* p = b.get_if<ast::Para>()) inlines = &p->content;
        if (inlines) {
            for (const Inline& i : *inlines) {
                const auto* image = i.get_if<ast::Image>();
                if (!image) continue;
                auto [at, fresh] = fetched.try_emplace(image->target.url);
                if (fresh) at->second = lookup_(image->target.url);
                if (!at->second) continue;
                winners[mime_type(image->target.url)] = Winner{&*at->second, image, nullptr};
            }
        } else if (const auto* code = b.get_if<ast::CodeBlock>()) {
            bool json = false;
            for (const std::string& c : code->attr.classes) json = json || c == "json";
            winners[json ? "application/json" : "text/plain"] = Winner{nullptr, nullptr, &b};
        } else if (const auto* raw = b.get_if<ast::RawBlock>()) {
            std::string_view key = raw->format.text == "html"    ? "text/html"
                                   : raw->format.text == "latex" ? "text/latex"
                                                                 : "text/markdown";
            winners[key] = Winner{nullptr, nullptr, &b};
        }
    }
    Value data = object_value();
    for (const auto& [mime, w] : winners) {
        Value v;
        if (w.image) {
            v = bundle_value(mime, *w.image);
            // An image's size and other attributes are metadata of its type,
            // where notebook front ends look for them.
            if (!w.inline_image->attr.attributes.empty()) {
                Value attributes = object_value();
                for (const auto& [k, a] : w.inline_image->attr.attributes)
                    add_member(attributes, k, attribute_value_to_json(a));
                sort_object(attributes);
                add_member(metadata, std::string(mime), std::move(attributes));
            }
        } else if (const auto* code = w.block->get_if<ast::CodeBlock>()) {
            v = mime == "application/json" ? attribute_value_to_json(code->text) : source_lines(code->text);
        } else {
            v = source_lines(w.block->as<ast::RawBlock>().text);
        }
        add_member(data, std::string(mime), std::move(v));
    }
    sort_object(metadata);
    set_member(out, "data", std::move(data));
    set_member(out, "metadata", std::move(metadata));
    return out;
}

Value Writer::notebook_cell(const Attr& attr, std::string_view type, const Block* const* blocks, size_t count,
                   bool cell_div) const {
    Value metadata = object_value();
    std::optional<Value> execution_count;
    for (const auto& [key, value] : attr.attributes) {
        if (key == "execution_count") {
            execution_count = attribute_value_to_json(value);
            continue;
        }
        Value v = attribute_value_to_json(value);
        // A cell's name is a text: "2024" stays one.
        const bool scalar = v.kind == Kind::Unsigned || v.kind == Kind::Signed || v.kind == Kind::Float ||
                            v.kind == Kind::Bool;
        if (key == "name" && scalar) v = string_value(value);
        add_member(metadata, key, std::move(v));
    }
    sort_object(metadata);
    Value cell = object_value();
    set_member(cell, "cell_type", string_value(std::string(type)));
    std::string source;
    if (type == "code") {
        for (size_t i = 0; i < count; ++i) {
            if (const auto* code = blocks[i]->get_if<ast::CodeBlock>()) {
                source = code->text;
                break;
            }
        }
        set_member(cell, "execution_count",
                   execution_count ? schema_prompt_number(std::move(*execution_count)) : null_value());
        Value outputs = array_value();
        for (size_t i = 0; i < count; ++i)
            if (auto out = cell_outputs(*blocks[i])) outputs.items.push_back(std::move(*out));
        set_member(cell, "outputs", std::move(outputs));
    } else if (type == "raw") {
        remove_member(metadata, "format");
        remove_member(metadata, "raw_mimetype");
        if (count > 0) {
            if (const auto* raw = blocks[0]->get_if<ast::RawBlock>()) {
                if (raw->format.text != "ipynb") set_member(metadata, "raw_mimetype", string_value(raw_mimetype(raw->format.text)));
                source = raw->text;
            }
            for (size_t i = 1; i < count; ++i)
                if (const auto* raw = blocks[i]->get_if<ast::RawBlock>()) source += raw->text;
        }
    } else {
        Blocks copy;
        copy.reserve(count);
        for (size_t i = 0; i < count; ++i) copy.push_back(*blocks[i]);
        Value attachments = object_value();
        source = markdown_source(std::move(copy), CellOrigin{cell_div, attr.identifier}, attachments);
        if (!attachments.members.empty()) set_member(cell, "attachments", std::move(attachments));
    }
    repair_cell_metadata(metadata, type);
    set_member(cell, "metadata", std::move(metadata));
    set_member(cell, "source", source_lines(source));
    return cell;
}

// A version-4-UUID-shaped text from the first 30 hex digits of the SHA-1.
std::string derived_id(std::string_view text) {
    std::string h = sha1_hex(text);
    std::string id;
    id.reserve(36);
    id.append(h, 0, 8);
    id += '-';
    id.append(h, 8, 4);
    id += "-4";
    id.append(h, 12, 3);
    id += "-8";
    id.append(h, 15, 3);
    id += '-';
    id.append(h, 18, 12);
    return id;
}

// One cell to be written: a cell Div, or a run of loose blocks.
struct Pending {
    const ast::Div* div = nullptr;
    std::vector<const Block*> loose;
};

}  // namespace

Result<std::string, NotebookError> write_ipynb(const ast::Pandoc& doc, const ast::ResourceLookup& lookup,
                                               std::optional<size_t> wrap) {
    std::vector<Pending> pending;
    for (const Block& b : doc.blocks) {
        const auto* div = b.get_if<ast::Div>();
        if (div && !div->attr.classes.empty() && div->attr.classes[0] == "cell") {
            pending.push_back(Pending{div, {}});
            continue;
        }
        if (pending.empty() || pending.back().div) pending.emplace_back();
        pending.back().loose.push_back(&b);
    }

    // Identifiers the document gives keep their cells first, so that derived
    // ids step aside for them; a repeated or malformed one is derived anew.
    std::unordered_set<std::string> used;
    std::vector<bool> keeps(pending.size(), false);
    for (size_t i = 0; i < pending.size(); ++i) {
        if (!pending[i].div) continue;
        const std::string& id = pending[i].div->attr.identifier;
        if (valid_cell_id(id) && used.insert(id).second) keeps[i] = true;
    }

    std::unordered_map<std::string, uint64_t> next_counter;
    static const Attr kNoAttr;
    Writer writer(lookup, wrap);
    Value cells = array_value();
    cells.items.reserve(pending.size());
    for (size_t i = 0; i < pending.size(); ++i) {
        const Pending& p = pending[i];
        Value cell;
        if (p.div) {
            const auto& classes = p.div->attr.classes;
            const std::string type(schema_cell_type(classes.size() > 1 ? classes[1] : "markdown"));
            std::vector<const Block*> content;
            content.reserve(p.div->content.size());
            for (const Block& b : p.div->content) content.push_back(&b);
            cell = writer.notebook_cell(p.div->attr, type, content.data(), content.size(), true);
        } else {
            cell = writer.notebook_cell(kNoAttr, "markdown", p.loose.data(), p.loose.size(), false);
        }
        std::string id;
        if (keeps[i]) {
            id = p.div->attr.identifier;
        } else {
            // Identical cells would derive one id: later ones hash a counter
            // too, each run of copies going on from where the last one
            // stopped, so that n copies cost n digests.
            std::string text = compact_text(cell);
            id = derived_id(text);
            if (used.count(id)) {
                uint64_t& n = next_counter[id];
                std::string again;
                do {
                    again = derived_id(text + "#" + std::to_string(++n));
                } while (used.count(again));
                id = std::move(again);
            }
            used.insert(id);
        }
        set_member(cell, "id", string_value(std::move(id)));
        cells.items.push_back(std::move(cell));
    }

    Value root = object_value();
    set_member(root, "cells", std::move(cells));
    Value metadata = object_value();
    auto jupyter = doc.meta.find("jupyter");
    if (jupyter != doc.meta.end() && jupyter->second.kind() == ast::MetaKind::MetaMap) {
        const ast::MetaMap& entries = jupyter->second.as<ast::MetaMap>();
        for (const auto& [key, value] : entries.entries) {
            if (key == "nbformat" || key == "nbformat_minor") continue;
            set_member(metadata, key, meta_to_json(value));
        }
        repair_notebook_metadata(metadata, entries);
    }
    set_member(root, "metadata", std::move(metadata));
    set_member(root, "nbformat", integer_value(4));
    set_member(root, "nbformat_minor", integer_value(5));

    std::string out;
    out.reserve(128);
    append_pretty(out, root, 0);
    out += '\n';
    return out;
}

Result<std::string, NotebookError> write_ipynb_entry(const ast::Pandoc& doc, const ast::ResourceLookup& lookup) {
    return write_ipynb(doc, lookup, std::nullopt);
}

}  // namespace quillery::ipynb
