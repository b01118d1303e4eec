// The links inside an SVG image the book packages. The image is a file of
// its own under media/, so a link written for the page it came from points
// at nothing there (a relative path, a "#" fragment of the page): each link
// is written as the chapters' links are, or gives way to a group holding
// its content. A link that stays gets a title, which reading systems read
// out for it.
#include <algorithm>
#include <vector>

#include "epub/write_internal.hpp"
#include "unicode/unicode.hpp"
#include "xml/tokenizer.hpp"

namespace quillery::epub {

namespace {

// A link's title is at most this long: nested links would otherwise each
// repeat all the text inside them.
constexpr size_t kTitleBytes = 256;

std::string_view local_name(std::string_view name) {
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view prefix_of(std::string_view name) {
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon + 1);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The attributes that make an element a link, which its group does not
// carry: the target in either form, the XLink ones, and HTML's.
bool link_attribute(std::string_view name) {
    static constexpr std::string_view kLinkOnly[] = {"href",           "target", "download", "hreflang", "type",
                                                     "referrerpolicy", "rel",    "ping"};
    if (name.starts_with("xlink:")) return true;
    return std::find(std::begin(kLinkOnly), std::end(kLinkOnly), name) != std::end(kLinkOnly);
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct Edit {
    size_t begin, end;
    std::string text;
};

// An element open in the image. For a link: whether it gave way to a
// group, and, while it waits for a title, where the title goes and where
// its text starts in the gathered text.
struct Open {
    std::string_view name;
    bool html = false;  // inside a foreignObject
    bool link = false;
    bool dropped = false;
    bool waiting = false;
    size_t title_at = 0;
    size_t text_from = 0;
    std::string url;
};

class SvgLinks {
public:
    SvgLinks(std::string_view svg, const SvgLinkTarget& target) : svg_(svg), target_(target) {}

    std::optional<std::string> run() {
        xml::Tokenizer tokens(svg_);
        xml::Event e;
        for (;;) {
            const xml::EventKind kind = tokens.next(e);
            if (kind == xml::EventKind::End) break;
            if (kind == xml::EventKind::Fault) return std::nullopt;
            const size_t end = tokens.position();
            switch (kind) {
                case xml::EventKind::StartTag:
                case xml::EventKind::EmptyTag:
                    if (!element(e, end, kind == xml::EventKind::EmptyTag)) return std::nullopt;
                    break;
                case xml::EventKind::EndTag:
                    if (!open_.empty()) close(e.offset, end);
                    break;
                case xml::EventKind::Text:
                case xml::EventKind::CData: gather(e.body); break;
                case xml::EventKind::CharRef: {
                    std::string c;
                    unicode::append_utf8(c, e.code);
                    gather(c);
                    break;
                }
                case xml::EventKind::EntityRef: gather(entity(e.name)); break;
                default: break;
            }
        }
        if (edits_.empty()) return std::nullopt;
        // A title goes in before a tag that starts where it does.
        std::stable_sort(edits_.begin(), edits_.end(), [](const Edit& a, const Edit& b) {
            return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
        });
        std::string out;
        out.reserve(svg_.size() + svg_.size() / 8);
        size_t copied = 0;
        for (const Edit& edit : edits_) {
            out.append(svg_.substr(copied, edit.begin - copied));
            out += edit.text;
            copied = edit.end;
        }
        out.append(svg_.substr(copied));
        return out;
    }

private:
    static std::string_view entity(std::string_view name) {
        if (name == "amp") return "&";
        if (name == "lt") return "<";
        if (name == "gt") return ">";
        if (name == "quot") return "\"";
        if (name == "apos") return "'";
        return {};
    }

    // The text of the open links, white space collapsed, gathered only
    // while a link waits for its title.
    void gather(std::string_view text) {
        if (waiting_ == 0) return;
        for (char c : text) {
            if (!is_space(c)) text_ += c;
            else if (!text_.empty() && text_.back() != ' ') text_ += ' ';
        }
    }

    bool html() const { return !open_.empty() && open_.back().html; }

    bool element(const xml::Event& e, size_t end, bool empty) {
        const std::string_view local = local_name(e.name);
        if (!open_.empty() && open_.back().waiting && local == "title") {
            open_.back().waiting = false;
            --waiting_;
        }
        Open frame;
        frame.name = e.name;
        frame.html = html() || local == "foreignObject";
        if (local == "a" && !link(e, end, empty, frame)) return false;
        if (!empty) open_.push_back(std::move(frame));
        return true;
    }

    static void append_attribute(std::string& tag, std::string_view name, std::string_view value) {
        tag += ' ';
        tag += name;
        tag += "=\"";
        escape_xml(tag, value);
        tag += '"';
    }

    // A link: its target written for the book, or the element made a group
    // (in HTML inside the image, a span) without the link's attributes.
    bool link(const xml::Event& e, size_t end, bool empty, Open& frame) {
        Attributes attributes;
        if (xml::read_attributes(e.body, e.offset, attributes)) return false;
        // The plain href wins over the XLink one.
        const std::string* url = nullptr;
        bool titled = html();
        for (const auto& [k, v] : attributes) {
            const bool prefixed = k.find(':') != std::string::npos;
            if (k == "href" || (!url && prefixed && local_name(k) == "href")) url = &v;
            if (prefixed && local_name(k) == "title") titled = true;
        }
        if (!url) return true;
        const std::optional<std::string> written = target_(*url);
        const std::string_view prefix = prefix_of(e.name);
        frame.link = true;
        std::string tag = "<";
        if (!written) {
            frame.dropped = true;
            tag += prefix;
            tag += html() ? "span" : "g";
            for (const auto& [k, v] : attributes)
                if (!link_attribute(k)) append_attribute(tag, k, v);
            tag += empty ? "/>" : ">";
            edits_.push_back(Edit{e.offset, end, std::move(tag)});
            return true;
        }
        if (*written != *url || (empty && !titled)) {
            tag += e.name;
            for (const auto& [k, v] : attributes)
                append_attribute(tag, k, local_name(k) == "href" ? std::string_view(*written) : std::string_view(v));
            if (empty && !titled) {
                tag += '>';
                append_title(tag, prefix, {}, *written);
                tag += "</";
                tag += e.name;
                tag += '>';
                titled = true;
            } else {
                tag += empty ? "/>" : ">";
            }
            edits_.push_back(Edit{e.offset, end, std::move(tag)});
        }
        if (!titled && !empty) {
            frame.waiting = true;
            frame.title_at = end;
            frame.text_from = text_.size();
            frame.url = *written;
            ++waiting_;
        }
        return true;
    }

    // A title of the link's words, or of its target when it has none.
    static void append_title(std::string& out, std::string_view prefix, std::string_view text, std::string_view url) {
        if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        if (text.size() > kTitleBytes) {
            size_t cut = kTitleBytes;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            text = text.substr(0, cut);
        }
        if (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        out += '<';
        out += prefix;
        out += "title>";
        escape_xml(out, text.empty() ? url : text);
        out += "</";
        out += prefix;
        out += "title>";
    }

    void close(size_t begin, size_t end) {
        Open frame = std::move(open_.back());
        open_.pop_back();
        if (frame.dropped) {
            std::string tag = "</";
            tag += prefix_of(frame.name);
            tag += frame.html ? "span>" : "g>";
            edits_.push_back(Edit{begin, end, std::move(tag)});
            return;
        }
        if (!frame.waiting) return;
        --waiting_;
        std::string title;
        append_title(title, prefix_of(frame.name), std::string_view(text_).substr(frame.text_from, kTitleBytes + 2),
                     frame.url);
        edits_.push_back(Edit{frame.title_at, frame.title_at, std::move(title)});
        if (waiting_ == 0) text_.clear();
    }

    std::string_view svg_;
    const SvgLinkTarget& target_;
    std::vector<Open> open_;
    std::vector<Edit> edits_;
    std::string text_;
    size_t waiting_ = 0;
};

}  // namespace

std::optional<std::string> svg_with_book_links(std::string_view svg, const SvgLinkTarget& target) {
    return SvgLinks(svg, target).run();
}

}  // namespace quillery::epub
