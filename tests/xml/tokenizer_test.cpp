/*
 * Drives the XML tokenizer by pulling events with next until it returns End or Fault, recording
 * each event's kind, byte offset and name or body (a character reference as its hex code point) as
 * a string. A fault stays: later calls return Fault again, and End repeats once the input is used
 * up. A separate test checks that append_text turns CR and CRLF line ends into LF.
 */
#include "xml/tokenizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillery::xml;

// Events as "Kind@offset:name|body" (CharRef: the code point in hex).
std::vector<std::string> events(std::string_view text) {
    // Indexed by the EventKind value, so this order must follow the enum's numbering.
    static const char* names[] = {"Start", "EndTag", "Empty", "Text", "CData", "Comment", "Decl",
                                  "PI",    "DocType", "Entity", "Char", "End", "Fault"};
    std::vector<std::string> out;
    Tokenizer t(text);
    Event e;
    for (;;) {
        EventKind k = t.next(e);
        // Offsets count bytes: the three-byte order mark puts the declaration at 3.
        std::string s = std::string(names[static_cast<int>(k)]) + "@" + std::to_string(e.offset);
        if (k == EventKind::CharRef) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(e.code));
            s += ':';
            s += hex;
        } else if (k == EventKind::Fault) {
            s += ':';
            s += t.fault().display();
        } else if (!e.name.empty() || !e.body.empty()) {
            s += ':';
            s += e.name;
            s += '|';
            s += e.body;
        }
        out.push_back(s);
        // Only End or Fault stops the loop.
        if (k == EventKind::End || k == EventKind::Fault) return out;
    }
}

TEST(Tokenizer, EventsInDocumentOrder) {
    using V = std::vector<std::string>;
    // The '>' quoted inside the internal subset does not end the DOCTYPE; &amp; gives an Entity
    // event with the name only, while &#x41; and &#10; both give Char events, shown as 41 and A.
    EXPECT_EQ(events("\xEF\xBB\xBF<?xml version='1.0'?><!DOCTYPE d [<!ENTITY x '>'>]><?pi data?><d a='1'>t&amp;&#x41;&#10;<![CDATA[c]]><!--m--><e/></d >\n"),
              (V{"Decl@3:|xml version='1.0'", "DocType@24:| d [<!ENTITY x '>'>]", "PI@54:|pi data", "Start@65:d| a='1'",
                 "Text@74:|t", "Entity@75:amp|", "Char@80:41", "Char@86:A", "CData@91:|c", "Comment@104:|m", "Empty@112:e|",
                 "EndTag@116:d|", "Text@121:|\n", "End@122"}));
    EXPECT_EQ(events("<?xml-stylesheet href='a'?>"), (V{"PI@0:|xml-stylesheet href='a'", "End@27"}));
    EXPECT_EQ(events(""), (V{"End@0"}));
    EXPECT_EQ(events("<a>"), (V{"Start@0:a|", "End@3"}));
    // The slash is not directly before '>', so this is a Start tag whose body keeps "/ ".
    EXPECT_EQ(events("<a/ >"), (V{"Start@0:a|/ ", "End@5"}));
    // A "/>" inside a quoted attribute value ends neither the tag nor the attribute.
    EXPECT_EQ(events("<a x='/>'/>"), (V{"Empty@0:a| x='/>'", "End@11"}));
}

TEST(Tokenizer, FaultsStopIt) {
    Tokenizer t("</x>");
    Event e;
    EXPECT_EQ(t.next(e), EventKind::Fault);
    EXPECT_EQ(t.fault().kind, Fault::Kind::IllFormed);
    // The fault stays: next reports it again instead of going on.
    EXPECT_EQ(t.next(e), EventKind::Fault);
    Tokenizer done("x");
    EXPECT_EQ(done.next(e), EventKind::Text);
    EXPECT_EQ(done.next(e), EventKind::End);
    // After the input is used up, End repeats on every call.
    EXPECT_EQ(done.next(e), EventKind::End);
}

TEST(Tokenizer, AppendTextNormalisesLineEnds) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\r\nb", "a\nb"}, {"a\rb", "a\nb"}, {"\r\r\n\n", "\n\n\n"}, {"plain", "plain"}, {"\r", "\n"}};
    for (const auto& [raw, text] : cases) {
        std::string out;
        append_text(out, raw);
        EXPECT_EQ(out, text);
    }
}

}  // namespace
