/*
 * Tests the package XML reader in three modes. parse_xml_document builds a whole tree.
 * open_streamed_element with parse_next_streamed_child yields one element's children one at a
 * time, and find_element_offset locates a start tag. dump() renders a tree as
 * name[attributes](children) with texts quoted, and error_text() reduces a PackageError to its
 * kind and text. The cases pin down reference rules, byte offsets in error texts, the 256-level
 * nesting limit, and that very large hostile inputs finish within a time bound.
 */
#include "package/xml.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace quillery::package;

// A compact form of a tree: name[attr=value,...](child,...), texts quoted.
void dump(const XmlElement& e, std::string& out) {
    out += e.name;
    if (!e.attributes.empty()) {
        out += "[";
        for (size_t i = 0; i < e.attributes.size(); ++i) {
            if (i) out += ",";
            out += e.attributes[i].first + "=" + e.attributes[i].second;
        }
        out += "]";
    }
    if (!e.children.empty()) {
        out += "(";
        for (size_t i = 0; i < e.children.size(); ++i) {
            if (i) out += ",";
            // A child without an element is taken to be text.
            if (const XmlElement* c = e.children[i].element()) dump(*c, out);
            else out += "\"" + *e.children[i].text() + "\"";
        }
        out += ")";
    }
}

std::string error_text(const PackageError& e) {
    // Only the two kinds these tests produce are spelled out; any other kind prints "other".
    if (auto* m = std::get_if<PackageError::MalformedXml>(&e.v)) return "malformed: " + m->text;
    if (auto* m = std::get_if<PackageError::MissingPart>(&e.v)) return "missing: " + m->name;
    return "other";
}

std::string parse(std::string_view text) {
    auto r = parse_xml_document(text);
    if (!r) return error_text(r.error());
    std::string out;
    dump(r.value(), out);
    return out;
}

// nested(2, "<b/>") is "<a><a><b/></a></a>".
std::string nested(size_t depth, std::string_view inner = "") {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += "<a>";
    s += inner;
    for (size_t i = 0; i < depth; ++i) s += "</a>";
    return s;
}

// Each reference becomes its own text child, splitting x&amp;y into three, and CDATA sections are
// dropped. Element names lose their first prefix (a:b:c keeps b:c) while attribute names keep
// theirs. In attribute values each tab, CR, LF or CRLF becomes one space; in text, CRLF and CR
// become LF. A second complete top-level element replaces the first, while an unclosed one is
// ignored.
TEST(XmlTree, WholePart) {
    struct Case {
        std::string text, tree;
    };
    const std::vector<Case> cases = {
        {"<a><b/>x</a>", "a(b,\"x\")"},
        {"<?xml version=\"1.0\"?>\n<a> </a>\n", "a(\" \")"},
        {"<a>x&amp;y</a>", "a(\"x\",\"&\",\"y\")"},
        {"<a>&lt;&gt;&quot;&apos;</a>", "a(\"<\",\">\",\"\"\",\"'\")"},
        {"<a>&nbsp;</a>", "malformed: unknown entity reference: &nbsp;"},
        {"<a>&AMP;</a>", "malformed: unknown entity reference: &AMP;"},
        {"<a>&#x41;&#66;&#x1F600;</a>", "a(\"A\",\"B\",\"\xF0\x9F\x98\x80\")"},
        {"<a><![CDATA[x]]></a>", "a"},
        {"<w:p w:val='1'/>", "p[w:val=1]"},
        {"<a:b:c/>", "b:c"},
        {"<a x=\"a\tb\" y=\"a&amp;b\" z=\"1\r\n2\r3\n4\" q=\"&#x3C;&#60;\"/>", "a[x=a b,y=a&b,z=1 2 3 4,q=<<]"},
        {"<a x = \"  two  spaces \"/>", "a[x=  two  spaces ]"},
        {"<a>1\r\n2\r3</a>", "a(\"1\n2\n3\")"},
        {"<a/><b/>", "b"},
        {"<a/><b>", "a"},
        {"<a><b/>", "malformed: document has no root element"},
        {"", "malformed: document has no root element"},
        {"just text", "malformed: document has no root element"},
        {"\xEF\xBB\xBF<a>x</a>", "a(\"x\")"},
        {"<!DOCTYPE a [ <!ENTITY e \">\"> ]><a>&e;</a>", "malformed: unknown entity reference: &e;"},
        {"<!doctype html><a/>", "a"},
        {"<!-- c --><?pi x?><a><!-- -- is fine here --></a >", "a"},
        {"<a>]]> and > are text</a>", "a(\"]]> and > are text\")"},
    };
    // Only the five predefined entities exist, in lower case; entities declared in a DOCTYPE are
    // not expanded.
    for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.tree) << c.text;
}

// Offsets are 0-based byte positions: the '<' of a tag, the '&' of a reference, the first byte of
// an attribute name or value, or a bad UTF-8 sequence. Character references take decimal or
// lower-case x hex. Zero, surrogates, values past 0x10FFFF and values too large to hold all name
// no allowed character. End tags must match the start tag's full prefixed name, case-sensitively.
TEST(XmlTree, Faults) {
    struct Case {
        std::string text, error;
    };
    const std::vector<Case> cases = {
        {"<a></b>", "malformed: ill-formed document: expected `</a>`, but `</b>` was found at byte 3"},
        {"<a></A>", "malformed: ill-formed document: expected `</a>`, but `</A>` was found at byte 3"},
        {"<w:a></a>", "malformed: ill-formed document: expected `</w:a>`, but `</a>` was found at byte 5"},
        {"</a>", "malformed: ill-formed document: end tag `</a>` at byte 0 closes nothing"},
        {"<a>&amp</a>", "malformed: ill-formed document: reference lacks its closing `;` at byte 3"},
        {"<a>AT&T</a>", "malformed: ill-formed document: reference lacks its closing `;` at byte 5"},
        {"<a>a & b</a>", "malformed: ill-formed document: `&` begins no reference at byte 5"},
        {"<a>&#X41;</a>", "malformed: character reference is not a number at byte 3"},
        {"<a>&#-1;</a>", "malformed: character reference is not a number at byte 3"},
        {"<a>&#;</a>", "malformed: character reference has no digits at byte 3"},
        {"<a>&#0;</a>", "malformed: character reference `&#0;` names no allowed character at byte 3"},
        {"<a>&#xD800;</a>", "malformed: character reference `&#xD800;` names no allowed character at byte 3"},
        {"<a>&#xDFFF;</a>", "malformed: character reference `&#xDFFF;` names no allowed character at byte 3"},
        {"<a>&#x110000;</a>", "malformed: character reference `&#x110000;` names no allowed character at byte 3"},
        {"<a>&#99999999999999999999;</a>",
         "malformed: character reference `&#99999999999999999999;` names no allowed character at byte 3"},
        {"<a><!-- x</a>", "malformed: syntax error: comment at byte 3 is not closed"},
        {"<a><![CDATA[x</a>", "malformed: syntax error: CDATA section at byte 3 is not closed"},
        {"<?xml version='1.0'", "malformed: syntax error: processing instruction at byte 0 is not closed"},
        {"<!DOCTYPE a [ <!ENTITY e \">\"> ", "malformed: syntax error: document type declaration at byte 0 is not closed"},
        {"<!ELEMENT a><a/>", "malformed: syntax error: unknown markup after `<!` at byte 0"},
        {"<a", "malformed: syntax error: tag at byte 0 is not closed"},
        {"<a b='1>", "malformed: syntax error: quoted attribute value in the tag at byte 0 is not closed"},
        {"<a></a", "malformed: syntax error: end tag at byte 3 is not closed"},
        {"< a/>", "malformed: syntax error: tag at byte 0 has no name"},
        {"<a>\xFF</a>", "malformed: cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 3"},
        {"<a>\xC3</a>", "malformed: cannot decode input using UTF-8: incomplete utf-8 byte sequence from index 3"},
        {"<a b='\xED\xA0\x80'/>", "malformed: cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 6"},
        {"<a>\xE2\x82", "malformed: cannot decode input using UTF-8: incomplete utf-8 byte sequence from index 3"},
        {"<a b/>", "malformed: attribute `b` at byte 3 lacks `=` and a value"},
        {"<a b=1/>", "malformed: value of attribute `b` at byte 3 is not quoted"},
        {"<a ='1'/>", "malformed: attribute at byte 3 has no name"},
        {"<a b='1' b=\"2\"/>", "malformed: attribute `b` at byte 9 is written twice"},
        {"<a b='&nbsp;'/>", "malformed: unknown entity reference `&nbsp;` in the value of attribute `b` at byte 6"},
        {"<a b='&#0;'/>", "malformed: character reference `&#0;` names no allowed character in the value of attribute `b` at byte 6"},
        {"<a b='x & y'/>", "malformed: `&` begins no reference in the value of attribute `b` at byte 8"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.error) << c.text;
    EXPECT_EQ(display_package_error(parse_xml_document("<a>").error(), "docx"), "malformed XML part: document has no root element");
}

// The limit is 256 open elements: 257 fails, but an empty element inside the 256th level adds no
// level.
TEST(XmlTree, NestingLimit) {
    EXPECT_EQ(parse(nested(256)).substr(0, 4), "a(a(");
    EXPECT_EQ(parse(nested(257)), "malformed: element nesting deeper than 256 levels");
    EXPECT_EQ(parse(nested(256, "<b/>")).substr(0, 2), "a(");
}

// xml_attribute matches the full prefixed name case-sensitively. xml_child matches the stored
// name, which has lost its prefix, so "w:p" finds nothing and "p" finds the first such child.
// xml_text joins only direct text children: t gives "a" + "c", skipping b's text.
TEST(XmlTree, Lookups) {
    auto r = parse_xml_document("<w:r w:val=\"1\" val2=\"x\"><w:p>one</w:p>mid<p>two</p><w:t>a<b>skip</b>c</w:t></w:r>");
    ASSERT_TRUE(r.ok());
    const XmlElement& e = r.value();
    EXPECT_EQ(xml_attribute(e, "w:val"), "1");
    EXPECT_FALSE(xml_attribute(e, "val"));
    EXPECT_FALSE(xml_attribute(e, "W:val"));
    EXPECT_EQ(xml_child(e, "w:p"), nullptr);
    ASSERT_NE(xml_child(e, "p"), nullptr);
    EXPECT_EQ(xml_text(*xml_child(e, "p")), "one");
    EXPECT_EQ(xml_text(e), "mid");
    EXPECT_EQ(xml_text(*xml_child(e, "t")), "ac");
    EXPECT_EQ(xml_text(*xml_child(*xml_child(e, "t"), "b")), "skip");
}

// After an error the loop keeps pulling, relying on the stream to report absent next. After the
// first absent it pulls `extra` more times, so each list ends with extra + 1 "absent" entries,
// showing the end stays the end.
std::vector<std::string> stream(std::string_view text, std::vector<std::string_view> path = {"body"}, size_t extra = 1) {
    std::vector<std::string> out;
    auto s = open_streamed_element(text, path);
    if (!s) return {"open " + error_text(s.error())};
    for (;;) {
        auto child = parse_next_streamed_child(s.value());
        if (!child) {
            out.push_back(error_text(child.error()));
            continue;
        }
        if (!child.value()) {
            out.push_back("absent");
            if (extra-- == 0) return out;
            continue;
        }
        std::string d;
        dump(*child.value()->element(), d);
        out.push_back(d);
    }
}

// Only elements are returned; text between them is skipped. After a child fails, the next pull
// reports absent. Faults found while opening, such as a missing name or a bad attribute on the
// streamed element, come back from open_streamed_element instead.
TEST(XmlStream, ChildrenOneAtATime) {
    using V = std::vector<std::string>;
    EXPECT_EQ(stream("<d><body><p/>t<q>x</q></body><e/></d>"), (V{"p", "q(\"x\")", "absent", "absent"}));
    // Nothing after the body's end tag is read, not even broken markup.
    EXPECT_EQ(stream("<d><body><p/></body><<<&&&\xFF"), (V{"p", "absent", "absent"}));
    EXPECT_EQ(stream("<d><body/></d>"), (V{"absent", "absent"}));
    EXPECT_EQ(stream("<d><w:body a='1'>&amp;<p>&#x41;</p></w:body></d>"), (V{"p(\"A\")", "absent", "absent"}));
    EXPECT_EQ(stream("<d><body><p>"), (V{"malformed: document ended inside the body: an element is unclosed", "absent", "absent"}));
    EXPECT_EQ(stream("<d><body><p>&nbsp;</p><q/></body>"), (V{"malformed: unknown entity reference: &nbsp;", "absent", "absent"}));
    EXPECT_EQ(stream("<d><x/></d>"), (V{"open missing: body"}));
    EXPECT_EQ(stream("<d><body b></body></d>"), (V{"open malformed: attribute `b` at byte 9 lacks `=` and a value"}));
    EXPECT_EQ(stream("<d><body></d>"), (V{"malformed: ill-formed document: expected `</body>`, but `</d>` was found at byte 9", "absent", "absent"}));
    // A path of names, each found after the one before.
    EXPECT_EQ(stream("<doc><text/><body><x/><text><h/></text></body></doc>", {"body", "text"}), (V{"h", "absent", "absent"}));
    // An empty body yields no children, even though a text element follows it.
    EXPECT_EQ(stream("<doc><body/><text><h/></text></doc>", {"body", "text"}), (V{"absent", "absent"}));
    EXPECT_EQ(stream("<doc><body><x/></body></doc>", {"body", "text"}), (V{"open missing: text"}));
    // Depth counts below the streamed element only.
    EXPECT_EQ(stream("<x><x><body>" + nested(256) + "</body>").size(), 3u);
    EXPECT_EQ(stream("<x><x><body>" + nested(257) + "</body>")[0], "malformed: element nesting deeper than 256 levels");
}

// Gives the position of the '<' of the first start tag whose name, without prefix, matches. A
// leading BOM counts, so 3 + "<a>" gives 6, and tags inside comments are passed over. Faults met
// before the tag are returned.
TEST(XmlOffset, FindsTheStartTag) {
    struct Case {
        std::string text, name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"<a><b/><office:body x='1'><c/></office:body></a>", "body", "7"},
        {"\xEF\xBB\xBF<a><body/></a>", "body", "6"},
        {"<a><!-- <body> --><x:body/>", "body", "18"},
        {"<a><b/></a>", "body", "none"},
        {"<a></b><body/>", "body", "malformed: ill-formed document: expected `</a>`, but `</b>` was found at byte 3"},
        // Faults after the element are never reached.
        {"<a><body>\xFF", "body", "3"},
    };
    for (const Case& c : cases) {
        auto r = find_element_offset(c.text, c.name);
        std::string got = !r ? error_text(r.error()) : r.value() ? std::to_string(*r.value()) : "none";
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

// Hostile shapes: each must end quickly with a clear result.
TEST(XmlTree, HostileInputStaysLinear) {
    // One clock spans every case, so together they must finish within 20 seconds.
    auto start = std::chrono::steady_clock::now();
    const std::string deep = nested(1000000);
    EXPECT_EQ(parse(deep), "malformed: element nesting deeper than 256 levels");
    // Searching the deep tree for a name it lacks ends with no result rather than a nesting error.
    EXPECT_EQ(find_element_offset(deep, "zzz").value(), std::nullopt);
    // The first 3000000 bytes of deep are exactly its 1000000 "<a>" openings.
    EXPECT_EQ(stream("<body>" + deep.substr(0, 3000000))[0], "malformed: element nesting deeper than 256 levels");
    EXPECT_EQ(stream("<body>" + std::string(3000000, '<'))[0].substr(0, 25), "malformed: syntax error: ");

    // 200000 distinct attributes, a0='0' through a199999='199999', all of which must be kept.
    std::string many = "<a";
    for (int i = 0; i < 200000; ++i) many += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    auto ok = parse_xml_document(many + "/>");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value().attributes.size(), 200000u);
    // The duplicate a7 is reported at many.size() + 1, the byte after the space before it.
    EXPECT_EQ(parse(many + " a7='x'/>"), "malformed: attribute `a7` at byte " + std::to_string(many.size() + 1) + " is written twice");

    // A run of '&' fails at the first one; a run of letters after '&' is one reference lacking
    // ';', also at byte 3.
    EXPECT_EQ(parse("<a>" + std::string(1000000, '&')), "malformed: ill-formed document: `&` begins no reference at byte 3");
    EXPECT_EQ(parse("<a>&" + std::string(1000000, 'x')), "malformed: ill-formed document: reference lacks its closing `;` at byte 3");
    std::string refs = "<a>";
    // &#xD7FF; is the highest code point below the surrogates. 200000 of them are accepted, while
    // &#xD800; after one fails at 3 + 8 = 11.
    for (int i = 0; i < 200000; ++i) refs += "&#xD7FF;";
    EXPECT_TRUE(parse_xml_document(refs + "</a>").ok());
    EXPECT_EQ(parse("<a>&#xD7FF;&#xD800;</a>"), "malformed: character reference `&#xD800;` names no allowed character at byte 11");
    EXPECT_EQ(parse(std::string(1000000, '<') ).substr(0, 25), "malformed: syntax error: ");
    EXPECT_EQ(parse("<a b='" + std::string(1000000, '>')), "malformed: syntax error: quoted attribute value in the tag at byte 0 is not closed");
    // The comment's offset is that of its "<!--", after 500000 bytes of text.
    EXPECT_EQ(parse(std::string(500000, 'x') + "<!--" + std::string(1000000, '-')), "malformed: syntax error: comment at byte 500000 is not closed");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
