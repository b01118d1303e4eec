/*
 * Brings values headed for a notebook into line with nbformat's schema: unknown cell and output
 * types fall back to a default, prompt numbers that are not non-negative integers become null, and
 * metadata members whose values have the wrong shape are removed. repair_notebook_metadata works
 * in order: it first copies string entries from the `jupyter` map over existing members, then
 * fills a missing kernel display name, and only then checks shapes, so those steps can save
 * members the checks would otherwise drop.
 */
#include "ipynb/write_schema.hpp"

#include <string>
#include <unordered_set>
#include <vector>

namespace quillery::ipynb::detail {
namespace {

// A missing member counts as not text, so callers can pass member() lookups straight in.
bool is_text(const Value* v) { return v && v->kind == Kind::Text; }

// The schema's "^.+$", as its validator matches it: at least one character
// and no line feed but a last one.
bool is_one_line(std::string_view s) {
    // Only one trailing line feed is dropped: "a\n" passes, "\n" fails as empty, and "a\nb" fails.
    if (s.ends_with('\n')) s.remove_suffix(1);
    return !s.empty() && s.find('\n') == std::string_view::npos;
}

// Keeps the member only when `ok` holds for its value.
template <class Ok>
void keep_if(Value& object, std::string_view key, Ok ok) {
    // An absent member is left absent; only a present member whose value fails `ok` is removed.
    if (const Value* v = member(object, key); v && !ok(*v)) remove_member(object, key);
}

// Write access to a member found by the const lookup; null when the member is absent.
Value* mutable_member(Value& object, std::string_view key) { return const_cast<Value*>(member(object, key)); }

// Tags are unique texts without commas: the others are left out.
void repair_tags(Value& metadata) {
    Value* tags = mutable_member(metadata, "tags");
    if (!tags) return;
    if (tags->kind != Kind::Sequence) {
        remove_member(metadata, "tags");
        return;
    }
    // Only the first copy of each text is kept and the order is preserved, so ["a", "b", "a",
    // "x,y", 3] becomes ["a", "b"].
    std::unordered_set<std::string> seen;
    std::vector<Value> kept;
    for (Value& tag : tags->items) {
        if (tag.kind != Kind::Text || tag.text.empty() || tag.text.find(',') != std::string::npos) continue;
        if (seen.insert(tag.text).second) kept.push_back(std::move(tag));
    }
    // Moving tags out during the loop does no harm, because the whole sequence is replaced here.
    tags->items = std::move(kept);
}

// The member is the text of the map's entry of that name when that is a
// string, so that "2024" is not written as a number.
void text_from_meta(Value& object, const ast::MetaMap& map, std::string_view key) {
    auto it = map.entries.find(key);
    // Any other kind of entry, or no entry at all, leaves the member as it was.
    if (it != map.entries.end() && it->second.kind() == ast::MetaKind::MetaString)
        set_member(object, key, string_value(it->second.as<ast::MetaString>().text));
}

const ast::MetaMap* meta_map(const ast::MetaMap& map, std::string_view key) {
    auto it = map.entries.find(key);
    // Null when the entry is absent or is not a map, so callers can test presence and kind
    // together.
    if (it == map.entries.end() || it->second.kind() != ast::MetaKind::MetaMap) return nullptr;
    return &it->second.as<ast::MetaMap>();
}

}  // namespace

std::string_view schema_cell_type(std::string_view type) {
    if (type == "code" || type == "raw") return type;
    return "markdown";
}

std::string_view schema_output_type(std::string_view type) {
    if (type == "stream" || type == "error" || type == "execute_result") return type;
    return "display_data";
}

Value schema_prompt_number(Value value) {
    // Any Unsigned is kept, a Signed is kept from 0 up, and -1, texts or other kinds become null.
    if (value.kind == Kind::Unsigned || (value.kind == Kind::Signed && value.number.i >= 0)) return value;
    return null_value();
}

void repair_cell_metadata(Value& metadata, std::string_view cell_type) {
    keep_if(metadata, "name", [](const Value& v) { return v.kind == Kind::Text && is_one_line(v.text); });
    repair_tags(metadata);
    keep_if(metadata, "jupyter", [](const Value& v) { return v.kind == Kind::Map; });
    // The remaining members are checked only in code cells and are left untouched in other cells.
    if (cell_type != "code") return;
    keep_if(metadata, "collapsed", [](const Value& v) { return v.kind == Kind::Bool; });
    keep_if(metadata, "scrolled",
            [](const Value& v) { return v.kind == Kind::Bool || (v.kind == Kind::Text && v.text == "auto"); });
    keep_if(metadata, "execution", [](const Value& v) {
        if (v.kind != Kind::Map) return false;
        // An empty map has no members to fail, so it is kept.
        for (const auto& m : v.members)
            if (m.value.kind != Kind::Text) return false;
        return true;
    });
}

void repair_notebook_metadata(Value& metadata, const ast::MetaMap& jupyter) {
    text_from_meta(metadata, jupyter, "title");
    // Texts are copied only into a kernelspec that is already present; the meta map never creates
    // one.
    if (const ast::MetaMap* kernel = meta_map(jupyter, "kernelspec"); kernel && member(metadata, "kernelspec")) {
        for (std::string_view key : {"name", "display_name"}) text_from_meta(*mutable_member(metadata, "kernelspec"), *kernel, key);
    }
    if (const ast::MetaMap* info = meta_map(jupyter, "language_info"); info && member(metadata, "language_info")) {
        for (std::string_view key : {"name", "codemirror_mode", "file_extension", "mimetype", "pygments_lexer"})
            text_from_meta(*mutable_member(metadata, "language_info"), *info, key);
    }
    // A kernel without a display name shows its name.
    if (Value* kernel = mutable_member(metadata, "kernelspec"); kernel && kernel->kind == Kind::Map) {
        const Value* name = member(*kernel, "name");
        // This runs before the check below, so a kernelspec with only a text name survives with
        // that name as its display name.
        if (is_text(name) && !is_text(member(*kernel, "display_name"))) set_member(*kernel, "display_name", *name);
    }
    keep_if(metadata, "kernelspec", [](const Value& v) {
        return v.kind == Kind::Map && is_text(member(v, "name")) && is_text(member(v, "display_name"));
    });
    if (Value* info = mutable_member(metadata, "language_info")) {
        // A language_info that is not a map or has no text name is removed whole, not repaired
        // member by member.
        if (info->kind != Kind::Map || !is_text(member(*info, "name"))) {
            remove_member(metadata, "language_info");
        } else {
            keep_if(*info, "codemirror_mode", [](const Value& v) { return v.kind == Kind::Text || v.kind == Kind::Map; });
            for (std::string_view key : {"file_extension", "mimetype", "pygments_lexer"})
                keep_if(*info, key, [](const Value& v) { return v.kind == Kind::Text; });
        }
    }
    keep_if(metadata, "orig_nbformat", [](const Value& v) {
        // Both integer kinds count from 1: 0 or -2 is removed, 4 is kept.
        return (v.kind == Kind::Unsigned && v.number.u >= 1) || (v.kind == Kind::Signed && v.number.i >= 1);
    });
    keep_if(metadata, "title", [](const Value& v) { return v.kind == Kind::Text; });
    keep_if(metadata, "authors", [](const Value& v) { return v.kind == Kind::Sequence; });
}

}  // namespace quillery::ipynb::detail
