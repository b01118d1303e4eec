/*
 * Checks the line highlighter, in which highlight_line splits one line into typed tokens for a
 * named language and carries a HighlightState from line to line. The parameterized suites run each
 * case's lines through one fresh state and compare only the last line's tokens, written in a
 * compact kind'text' form. Other tests check the state fields directly after each line, along with
 * language lookup by alias, the keyword tables, token merging and LaTeX output. The last tests
 * check invariants on tricky, random and deeply nested input: the tokens join back into the line,
 * no token is empty, and no two neighbours share a kind.
 */
#include "highlight/highlight.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace quillery::highlight;
using T = TokenKind;

// Tokens written compactly as kind'text' pairs, the kind as its HTML class
// ("nt" for NormalTok, "ds" for DocStringTok), separated by spaces.
std::string code(T kind) {
    // NormalTok has an empty HTML class, so it needs a code of its own to show up in the compact
    // form.
    if (kind == T::NormalTok) return "nt";
    // DocStringTok shares the class "co" with CommentTok, so a separate code keeps the two apart
    // in the expected strings.
    if (kind == T::DocStringTok) return "ds";
    return std::string(token_html_class(kind));
}

// Tokens are joined with single spaces and nothing is escaped, so a text that itself holds quotes
// or spaces is written as it is. For example, the C character literal 'a' shows as ch''a''.
std::string show(const HighlightTokens& tokens) {
    std::string out;
    for (const HighlightToken& t : tokens) {
        if (!out.empty()) out += ' ';
        out += code(t.kind) + "'" + t.text + "'";
    }
    return out;
}

// Highlights the lines in order with one state; returns the last line's tokens.
HighlightTokens run(std::string_view lang, const std::vector<std::string>& lines, HighlightState& st) {
    // Only the tokens of the final line are kept. The earlier lines are there only to move the
    // state forward.
    HighlightTokens last;
    for (const std::string& l : lines) last = highlight_line(l, lang, st);
    return last;
}

std::string last_line(std::string_view lang, const std::vector<std::string>& lines) {
    // A fresh state for each case keeps an open comment or string from one case leaking into the
    // next.
    HighlightState st;
    return show(run(lang, lines, st));
}

struct Case {
    const char* lang;
    // Lines before the last set up state such as an open comment, a here-document or a directive
    // continuation.
    std::vector<std::string> lines;  // the last one is checked
    const char* expected;
};

// GoogleTest calls this to print a parameter in a failure message. Only the language and the
// checked line are shown.
void PrintTo(const Case& c, std::ostream* os) { *os << c.lang << ": " << c.lines.back(); }

class LineCase : public ::testing::TestWithParam<Case> {};

TEST_P(LineCase, Tokens) {
    const Case& c = GetParam();
    EXPECT_EQ(last_line(c.lang, c.lines), c.expected);
}

// Among the C cases, the multi-line ones show that a directive ending in a backslash keeps the
// next line in PreprocessorTok, and that a block comment stays open across an empty line.
INSTANTIATE_TEST_SUITE_P(C, LineCase, ::testing::Values(
    Case{"c", {R"(printf("%-5.2f\n", x);)"}, R"(nt'printf' op'(' st'"' sc'%-5.2f\n' st'"' op',' nt' x' op');')"},
    Case{"c", {"0x1Fu 017 0 1.5e-3f 1."},
         "bn'0x1F' bu'u' nt' ' bn'017' nt' ' dv'0' nt' ' fl'1.5e-3' bu'f' nt' ' dv'1' op'.'"},
    Case{"c", {R"('a' '\n')"}, R"(ch''a'' nt' ' ch''' sc'\n' ch''')"},
    Case{"c", {"x+/*c*/y"}, "nt'x' op'+/*' nt'c' op'*/' nt'y'"},
    Case{"c", {"x /*c*/ y"}, "nt'x ' co'/*c*/' nt' y'"},
    Case{"c", {"#include <stdio.h>"}, "pp'#include ' im'<stdio.h>'"},
    Case{"c", {"#include \"a.h\" // x"}, "pp'#include ' im'\"a.h\"' pp' ' co'// x'"},
    Case{"c", {"#if X // c"}, "pp'#if X ' co'// c'"},
    Case{"c", {"a ## b"}, "nt'a ' op'##' nt' b'"},
    Case{"c", {"#define SQUARE(x) \\", "  ((x) * (x))"}, "pp'  ' op'((' pp'x' op')' pp' ' op'*' pp' ' op'(' pp'x' op'))'"},
    Case{"c", {"/* TODO", "still open FIXME */ int x;"}, "co'still open ' al'FIXME' co' */' nt' ' dt'int' nt' x' op';'"},
    Case{"c", {"/* a", "", "b"}, "co'b'"},
    Case{"c", {"// HACK:"}, "co'// ' al'HACK' co':'"},
    Case{"c", {"// NOTES #TODO TODOS x_FIXME"}, "co'// NOTES #TODO TODOS x_FIXME'"},
    Case{"c", {"// ### x #### y"}, "co'// ' al'###' co' x #### y'"},
    Case{"c", {"size_t n = sizeof(int32_t);"}, "dt'size_t' nt' n ' op'=' nt' ' kw'sizeof' op'(' dt'int32_t' op');'"},
    Case{"c", {R"(s = "a\\\"b\)"}, R"(nt's ' op'=' nt' ' st'"a' sc'\\\"' st'b' op'\')"}));

// Whether a triple-quoted string counts as a docstring depends on where it sits. At the start of a
// line after indentation it is DocStringTok, after an assignment it is StringTok, and on a new
// line inside an open bracket such as "f(" even a plain string stays StringTok.
INSTANTIATE_TEST_SUITE_P(Python, LineCase, ::testing::Values(
    Case{"python", {"1_000 0_7 3j"}, "dv'1_000' nt' ' bn'0_7' nt' ' dv'3' bu'j'"},
    Case{"py", {R"(    """Doc.""")"}, R"(nt'    ' ds'"""Doc."""')"},
    Case{"py", {R"(x = """Doc.""")"}, R"(nt'x ' op'=' nt' ' st'"""Doc."""')"},
    Case{"py", {"@app.route"}, "at'@app.route'"},
    Case{"py", {"x = @app"}, "nt'x ' op'=' nt' @app'"},
    Case{"py", {"match x:"}, "cf'match' nt' x:'"},
    Case{"py", {"match = 3"}, "nt'match ' op'=' nt' ' dv'3'"},
    Case{"py", {"case"}, "nt'case'"},
    Case{"py", {"x := 5"}, "nt'x ' op':=' nt' ' dv'5'"},
    Case{"py", {R"(x = "a\q")"}, R"(nt'x ' op'=' nt' ' st'"a' er'\' st'q"')"},
    Case{"py", {R"(x = "\n\x41\u12345\N{DASH}\7")"}, R"(nt'x ' op'=' nt' ' st'"' ch'\n\x41\u1234' st'5' ch'\N{DASH}\7' st'"')"},
    Case{"py", {R"(x = r'\d+')"}, R"(nt'x ' op'=' nt' ' vs'r'' dv'\d' op'+' vs''')"},
    Case{"py", {R"(x = R'\d+')"}, R"(nt'x ' op'=' nt' ' vs'R'\d+'')"},
    Case{"py", {R"(x = r'(?P<year>\d{4})')"}, R"(nt'x ' op'=' nt' ' vs'r'' kw'(' fu'?P<year>' dv'\d' op'{4}' kw')' vs''')"},
    Case{"py", {R"(x = r'[^a-z]')"}, R"(nt'x ' op'=' nt' ' vs'r'' pp'[^a-z]' vs''')"},
    Case{"py", {R"(x = r'(?:a)(?=b)(?i)|$.^{1,2}{a}')"},
         R"(nt'x ' op'=' nt' ' vs'r'' nt'(?:' vs'a' nt')' ex'(' fu'?=' vs'b' ex')' fu'(?i)' cf'|' dv'$.^' op'{1,2}' vs'{a}'')"},
    Case{"py", {R"(x = rf'{a}b')"}, R"(nt'x ' op'=' nt' ' vs'rf'' sc'{' nt'a' sc'}' vs'b'')"},
    Case{"py", {R"(x = f'{x.y!r:>10}')"}, R"(nt'x ' op'=' nt' ' ss'f'' sc'{' nt'x' sc'.' nt'y' sc'!r:>10}' ss''')"},
    Case{"py", {R"(x = f'{a(b.c).d}')"}, R"(nt'x ' op'=' nt' ' ss'f'' sc'{' nt'a(b.c)' sc'.' nt'd' sc'}' ss''')"},
    Case{"py", {R"(x = f'{len(s)}')"}, R"(nt'x ' op'=' nt' ' ss'f'' sc'{' bu'len' nt'(s)' sc'}' ss''')"},
    Case{"py", {R"(x = '%(name)s')"}, R"(nt'x ' op'=' nt' ' st''' sc'%(name)s' st''')"},
    Case{"py", {R"(x = '{0}')"}, R"(nt'x ' op'=' nt' ' st''' sc'{0}' st''')"},
    Case{"py", {R"(x = b'%d%%' + u'%')"}, R"(nt'x ' op'=' nt' ' st'b'' sc'%d%%' st''' nt' ' op'+' nt' ' st'u'%'')"},
    Case{"py", {"from os import path as p"}, "im'from' nt' os ' im'import' nt' path ' im'as' nt' p'"},
    Case{"py", {"raise ValueError(None)"}, "cf'raise' nt' ' pp'ValueError' nt'(' va'None' nt')'"},
    Case{"py", {"def __init__(self): # TODO"}, "kw'def' nt' ' fu'__init__' nt'(' va'self' nt'): ' co'# ' al'TODO'"},
    Case{"py", {R"(x = """abc)", "", R"(def"""+1)"}, R"(st'def"""' op'+' dv'1')"},
    Case{"py", {R"(x = """a)", R"(%s {x} \)"}, R"(sc'%s' st' ' sc'{x}' st' ' op'\')"},
    Case{"py", {R"(x = r"""a)", R"~(\d(?#c)"""+1)~"}, R"(dv'\d' co'(?#c)' vs'"""' op'+' dv'1')"},
    Case{"py", {R"(x = r"""(a)", R"~(b)""")~"}, R"(vs'b' kw')' vs'"""')"},
    Case{"py", {R"(    """Doc)", R"(%s {x}""")"}, R"(ds'%s {x}"""')"},
    Case{"py", {"f(", R"(    "no doc")"}, R"(nt'    ' st'"no doc"')"}));

// The shell cases cover command position (a first word as function, builtin or extension), case
// patterns across lines, quotes and here-documents that run on past the line, and expansions left
// unclosed at the end of a line.
INSTANTIATE_TEST_SUITE_P(Shell, LineCase, ::testing::Values(
    Case{"bash", {"ls -la /tmp"}, "fu'ls' nt' ' at'-la' nt' /tmp'"},
    Case{"sh", {"FOO=bar make"}, "va'FOO' op'=' nt'bar ' fu'make'"},
    Case{"sh", {"export PATH"}, "bu'export' nt' ' va'PATH'"},
    Case{"sh", {"./configure --prefix=/usr"}, "ex'./configure' nt' ' at'--prefix' op'=' nt'/usr'"},
    Case{"sh", {"if [ -f x ]; then"}, "cf'if' nt' ' bu'[' nt' ' ot'-f' nt' x ' bu']' kw';' nt' ' cf'then'"},
    Case{"sh", {"[[ $a != b ]] && x"}, "kw'[[' nt' ' va'$a' nt' ' ot'!=' nt' b ' kw']]' nt' ' kw'&&' nt' ' ex'x'"},
    Case{"sh", {"case $x in", "  a|b) echo hi;;"},
         "nt'  ' ss'a' kw'|' ss'b' kw')' nt' ' bu'echo' nt' hi' cf';;'"},
    Case{"sh", {"case $x in", "  *.c|'q') ;;", "esac"}, "cf'esac'"},
    Case{"sh", {"echo a#b # x"}, "bu'echo' nt' a#b ' co'# x'"},
    Case{"sh", {"echo a\t# x"}, "bu'echo' nt' a\t# x'"},
    Case{"sh", {"cat <<-'EOF' > out"}, "fu'cat' nt' ' op'<<-'EOF'' nt' ' op'>' nt' out'"},
    Case{"sh", {"echo 'it is"}, "bu'echo' nt' ' st''it is'"},
    Case{"sh", {"echo 'it is", "still", "done' | wc"}, "st'done'' nt' ' kw'|' nt' ' fu'wc'"},
    Case{"sh", {"arr=(one two)"}, "va'arr' op'=' va'(' nt'one two' va')'"},
    Case{"sh", {"arr=([1]=a ['k']=b)"}, "va'arr' op'=' va'(' op'[' nt'1' op']' va'=' nt'a ' op'[' st''k'' op']' va'=' nt'b' va')'"},
    Case{"sh", {"a[1]=x"}, "va'a' op'[' dv'1' op']=' nt'x'"},
    Case{"sh", {"a[$i]+=x"}, "va'a' op'[' va'$i' op']+=' nt'x'"},
    Case{"sh", {"echo ${x:-default}"}, "bu'echo' nt' ' va'${x' op':-' nt'default' va'}'"},
    Case{"sh", {"echo ${#arr[@]}"}, "bu'echo' nt' ' va'${' op'#' va'arr' op'[@]' va'}'"},
    Case{"sh", {"echo ${a/x*/$y} ${s:1:n} ${p%%.*}"},
         "bu'echo' nt' ' va'${a' op'/' ss'x' pp'*' op'/' va'$y}' nt' ' va'${s' op':' dv'1' op':' nt'n' va'}' nt' ' "
         "va'${p' op'%%' nt'.' pp'*' va'}'"},
    Case{"sh", {"echo $(( 1 + 0x1F ))"}, "bu'echo' nt' ' va'$((' nt' ' dv'1' nt' ' op'+' nt' ' bn'0x1F' nt' ' va'))'"},
    Case{"sh", {"return 1"}, "cf'return' nt' ' dv'1'"},
    Case{"sh", {"cmd 2>&1"}, "ex'cmd' nt' ' dv'2' op'>&' dv'1'"},
    Case{"sh", {"x=$(date", ")"}, "va')'"},
    Case{"sh", {"echo ${"}, "bu'echo' nt' ' va'${'"},
    Case{"sh", {"echo ${x"}, "bu'echo' nt' ' va'${x'"},
    Case{"sh", {"echo $"}, "bu'echo' nt' $'"},
    Case{"sh", {"echo $?"}, "bu'echo' nt' ' va'$?'"},
    Case{"sh", {"f() {"}, "fu'f()' nt' ' kw'{'"},
    Case{"sh", {"function g {"}, "kw'function' fu' g' nt' ' kw'{'"},
    Case{"sh", {"function g () {"}, "kw'function' fu' g ()' nt' ' kw'{'"},
    Case{"sh", {"((i++))"}, "kw'((' va'i' op'++' kw'))'"},
    Case{"sh", {"echo $((\xC3\xA9))"}, "bu'echo' nt' ' va'$((' op'\xC3\xA9' va'))'"},
    Case{"sh", {"echo \"\\\xC3\xA9\""}, "bu'echo' nt' ' st'\"\\\xC3\xA9\"'"},
    Case{"sh", {"echo \"a $HOME \\$ \\x\" $'a\\'b'"},
         "bu'echo' nt' ' st'\"a ' va'$HOME' st' ' dt'\\$' st' \\x\"' nt' ' st'$'a' dt'\\'' st'b''"},
    Case{"sh", {"x=`date` y"}, "va'x' op'=' kw'`' fu'date' kw'`' nt' ' ex'y'"},
    Case{"sh", {"diff <(ls a) >(cat)"}, "fu'diff' nt' ' op'<(' fu'ls' nt' a' op')' nt' ' op'>(' fu'cat' op')'"},
    Case{"sh", {"ls *.[ch] [a-z]x"}, "fu'ls' nt' ' pp'*' nt'.[ch] ' pp'[' ss'a' pp'-' ss'z' pp']' nt'x'"},
    Case{"sh", {"local a=1 b"}, "bu'local' nt' ' va'a' op'=' nt'1 ' va'b'"},
    Case{"sh", {"! grep x"}, "ot'! ' fu'grep' nt' x'"},
    Case{"sh", {"cat <<EOF", "a $HOME $(ls) b"}, "st'a ' va'$HOME' st' ' va'$(' fu'ls' va')' st' b'"},
    Case{"sh", {"cat <<'EOF'", "a $HOME"}, "st'a $HOME'"},
    Case{"sh", {"cat <<EOF", "  EOF  "}, "op'  EOF  '"},
    Case{"sh", {"cat <<EOF", "EOFX"}, "st'EOFX'"},
    Case{"sh", {"cat <<EOF", "EOF", "ls"}, "fu'ls'"},
    Case{"zsh", {"echo x # FIXME"}, "bu'echo' nt' x ' co'# ' al'FIXME'"}));

// The Ruby cases include a squiggly here-document whose opening line, body and terminator are
// checked separately, and =begin/=end comment blocks that are opened, kept open and closed by
// later lines.
INSTANTIATE_TEST_SUITE_P(Ruby, LineCase, ::testing::Values(
    Case{"ruby", {"puts \"Hello, #{name}!\""}, "fu'puts' nt' ' st'\"Hello, ' sc'#{' nt'name' sc'}' st'!\"'"},
    Case{"rb", {"x = /ab+c/i"}, "nt'x ' op'=' nt' ' ss'/ab+c/i'"},
    Case{"rb", {"x = /a\\/b/ if y"}, "nt'x ' op'=' nt' ' ss'/a' sc'\\/' ss'b/' nt' ' cf'if' nt' y'"},
    Case{"rb", {"a / b"}, "nt'a ' op'/' nt' b'"},
    Case{"rb", {"key: 1"}, "wa'key:' nt' ' dv'1'"},
    Case{"rb", {":sym"}, "wa':sym'"},
    Case{"rb", {"Foo::Bar"}, "dt'Foo' op'::' dt'Bar'"},
    Case{"rb", {"x=:sym"}, "nt'x' op'=' wa':sym'"},
    Case{"rb", {"MAX_SIZE"}, "cn'MAX_SIZE'"},
    Case{"rb", {"@x @@count $stdout $?"}, "ot'@x' nt' ' ot'@@count' nt' ' va'$stdout' nt' ' va'$?'"},
    Case{"rb", {"%w(a b)"}, "ot'%w(' vs'a b' ot')'"},
    Case{"rb", {"%i[a] %s{b} %x<c> %Q|d| %(e"}, "ot'%i[' vs'a' ot']' nt' ' ot'%s{' wa'b' ot'}' nt' ' ot'%x<' in'c' ot'>' nt' ' ot'%Q|' st'd' ot'|' nt' ' "
         "ot'%(' st'e'"},
    Case{"rb", {"x %= 3"}, "nt'x ' ot'%=' st' 3'"},
    Case{"rb", {"3.14 1e5 1_000 0xFF 0755 1..5"},
         "fl'3.14' nt' ' fl'1e5' nt' ' dv'1_000' nt' ' bn'0xFF' nt' ' bn'0755' nt' ' dv'1' op'..' dv'5'"},
    Case{"rb", {"foo.bar?"}, "nt'foo' at'.bar?'"},
    Case{"rb", {"a != b"}, "nt'a ' op'!=' nt' b'"},
    Case{"rb", {"'a' 'ab' '\xC3\xA9'"}, "ch''a'' nt' ' vs''ab'' nt' ' ch''\xC3\xA9''"},
    Case{"rb", {"text = <<~EOS"}, "nt'text ' op'=' nt' ' op'<<~' cf'EOS'"},
    Case{"rb", {"text = <<~EOS", "  Hello #{name}"}, "do'  Hello ' sc'#{' nt'name' sc'}'"},
    Case{"rb", {"text = <<~EOS", "  Hello #{name}", "  EOS"}, "do'  ' cf'EOS'"},
    Case{"rb", {"text = <<~'EOS'", "  #{x}"}, "do'  #{x}'"},
    Case{"rb", {"puts <<~EOS"}, "fu'puts' nt' ' op'<<~' cn'EOS'"},
    Case{"rb", {"def self.call(x)"}, "cf'def' nt' ' dv'self' at'.call' nt'(x)'"},
    Case{"rb", {"def initialize(name:)"}, "cf'def' nt' initialize(name' op':' nt')'"},
    Case{"rb", {"=begin"}, "co'=begin'"},
    Case{"rb", {"=begin", "x = 1"}, "co'x = 1'"},
    Case{"rb", {"=begin", "x", "=end"}, "co'=end'"},
    Case{"rb", {"=begin", "=end", "x"}, "nt'x'"},
    Case{"rb", {"\xC3\x9C" "ber.new"}, "nt'\xC3\x9C" "ber' at'.new'"},
    Case{"rb", {"Foo.new(a, :b => 1)"}, "dt'Foo' at'.new' nt'(a, ' wa':b' nt' ' op'=>' nt' ' dv'1' nt')'"}));

// The first Rust case shows nested block comments: two openers and one closer on the first line
// leave the comment open, and the next line's closer ends it.
INSTANTIATE_TEST_SUITE_P(Rust, LineCase, ::testing::Values(
    Case{"rust", {"/* a /* b */ c", "d */ let x"}, "co'd */' nt' ' kw'let' nt' x'"},
    Case{"rs", {"/* x", "/* x */ y"}, "co'/* x */' nt' y'"},
    Case{"rs", {"#[derive(Debug)]"}, "at'#[' nt'derive' at'(' bu'Debug' at')]'"},
    Case{"rs", {"#![allow(x)]"}, "at'#![' nt'allow' at'(' nt'x' at')]'"},
    Case{"rs", {"r#\"a\"b\"#"}, "st'r#\"a\"b\"#'"},
    Case{"rs", {"r\"abc"}, "st'r\"abc'"},
    Case{"rs", {"r\"abc", "x"}, "nt'x'"},
    Case{"rs", {"\"\\nx\""}, "st'\"' sc'\\n' st'x\"'"},
    Case{"rs", {"b\"x\" br##\"y\"#\"##"}, "st'b\"x\"' nt' ' st'br##\"y\"#\"##'"},
    Case{"rs", {"'a' '\\n'"}, "ch''a'' nt' ' ch''' sc'\\n' ch'''"},
    Case{"rs", {"'\\x41'"}, "ot''' nt'\\x41' ot'''"},
    Case{"rs", {"&'static str"}, "op'&' ot''static' nt' ' dt'str'"},
    Case{"rs", {"x '"}, "nt'x ' ot'''"},
    Case{"rs", {"println!(\"{}\", x);"}, "pp'println!' nt'(' st'\"{}\"' op',' nt' x)' op';'"},
    Case{"rs", {"Vec::new"}, "dt'Vec' pp'::' nt'new'"},
    Case{"rs", {"io::Result"}, "pp'io::' dt'Result'"},
    Case{"rs", {"0x1F_u8 1.5e3 1..10"}, "dv'0x1F_u8' nt' ' dv'1.5e3' nt' ' dv'1..10'"},
    Case{"rs", {"a+=/*c*/b"}, "nt'a' op'+=/*' nt'c' op'*/' nt'b'"},
    Case{"rs", {"r#type"}, "nt'r#' kw'type'"},
    Case{"rs", {"###x ##[a] #![b] ##\"s\"##"}, "nt'###x #' at'#[' nt'a' at']' nt' ' at'#![' nt'b' at']' nt' ' st'##\"s\"' nt'##'"},
    Case{"rs", {"fn main() { // TODO: x"}, "kw'fn' nt' main() ' op'{' nt' ' co'// ' al'TODO' co': x'"}));

// ---- state across lines ----

TEST(HighlightState, PythonTripleQuoteOpensAndCloses) {
    // The open triple quote is kept as its quote character along with its token kind and whether
    // it is raw.
    HighlightState st;
    highlight_line(R"(x = """abc)", "python", st);
    ASSERT_TRUE(st.open_quote.has_value());
    EXPECT_EQ(*st.open_quote, '"');
    EXPECT_EQ(st.open_quote_kind, T::StringTok);
    EXPECT_FALSE(st.open_quote_raw);
    // An empty line inside the string gives no tokens and leaves the quote open.
    EXPECT_TRUE(highlight_line("", "python", st).empty());
    EXPECT_TRUE(st.open_quote.has_value());
    highlight_line(R"(def""")", "python", st);
    EXPECT_FALSE(st.open_quote.has_value());
}

TEST(HighlightState, PythonSingleQuoteEndsWithLine) {
    HighlightState st;
    // A single-quoted string left unclosed is dropped at the end of the line and is not carried
    // into the state.
    highlight_line("x = 'abc", "python", st);
    EXPECT_FALSE(st.open_quote.has_value());
    // A raw triple-quoted opener records its rawness, so later lines keep raw-string handling.
    highlight_line("x = r'''(a", "python", st);
    EXPECT_TRUE(st.open_quote_raw);
}

TEST(HighlightState, PythonBrackets) {
    HighlightState st;
    // The two openers "(" and "[" give a depth of 2.
    highlight_line("f(a, [b,", "python", st);
    EXPECT_EQ(st.bracket_depth, 2u);
    // This line has four closers against two open brackets, yet the depth stops at 0 instead of
    // wrapping below zero.
    highlight_line("c])) ]", "python", st);
    EXPECT_EQ(st.bracket_depth, 0u);
}

TEST(HighlightState, CBlockCommentAndDirective) {
    HighlightState st;
    highlight_line("/* TODO", "c", st);
    // The block_state values seen here are 1 inside a block comment, 2 inside a directive
    // continued by a backslash, and 0 otherwise.
    EXPECT_EQ(st.block_state, 1);
    highlight_line("still */ int x;", "c", st);
    EXPECT_EQ(st.block_state, 0);
    highlight_line("#define A \\", "c", st);
    EXPECT_EQ(st.block_state, 2);
    // Each line that ends in a backslash carries the directive on to the next line.
    highlight_line("  1 \\", "c", st);
    EXPECT_EQ(st.block_state, 2);
    // The last line has no backslash, so the directive ends afterwards, though this line is still
    // highlighted as part of it.
    auto toks = highlight_line("  + 2", "c", st);
    EXPECT_EQ(st.block_state, 0);
    EXPECT_EQ(show(toks), "pp'  ' op'+' pp' ' dv'2'");
}

TEST(HighlightState, ShellHereDocument) {
    HighlightState st;
    // With the terminator quoted, the body is not expanded. The <<- form and the redirection after
    // it do not change the recorded terminator.
    highlight_line("cat <<-'EOF' > out", "bash", st);
    ASSERT_TRUE(st.pending_heredoc.has_value());
    EXPECT_EQ(st.pending_heredoc->terminator, "EOF");
    EXPECT_FALSE(st.pending_heredoc->expands);
    HighlightState st2;
    highlight_line("cat <<EOF", "bash", st2);
    ASSERT_TRUE(st2.pending_heredoc.has_value());
    EXPECT_TRUE(st2.pending_heredoc->expands);
    // Expansions inside the body leave the block's state alone.
    highlight_line("$(cat <<X 'q", "bash", st2);
    EXPECT_EQ(st2.pending_heredoc->terminator, "EOF");
    EXPECT_FALSE(st2.open_quote.has_value());
    EXPECT_EQ(st2.substitution_depth, 0u);
    // An empty body line gives no tokens and keeps the here-document pending.
    EXPECT_TRUE(highlight_line("", "bash", st2).empty());
    highlight_line("EOF", "bash", st2);
    EXPECT_FALSE(st2.pending_heredoc.has_value());
}

TEST(HighlightState, ShellCaseAndCounters) {
    HighlightState st;
    highlight_line("case $x in", "bash", st);
    // A word_state of 1 means case patterns are expected. The pattern line that ends in ";;" keeps
    // it at 1 until esac clears both fields.
    EXPECT_EQ(st.word_state, 1);
    EXPECT_TRUE(st.in_case);
    highlight_line("  a|b) echo hi;;", "bash", st);
    EXPECT_EQ(st.word_state, 1);
    highlight_line("esac", "bash", st);
    EXPECT_FALSE(st.in_case);
    EXPECT_EQ(st.word_state, 0);

    // An unclosed $( on one line counts one level of substitution depth, and a ")" on a later line
    // takes it back to zero.
    highlight_line("x=$(date", "bash", st);
    EXPECT_EQ(st.substitution_depth, 1u);
    highlight_line(")", "bash", st);
    EXPECT_EQ(st.substitution_depth, 0u);

    // A plain subshell paren is counted separately in paren_depth.
    highlight_line("( cd x", "bash", st);
    EXPECT_EQ(st.paren_depth, 1u);
    highlight_line(")", "bash", st);
    EXPECT_EQ(st.paren_depth, 0u);

    // A shell single quote stays open across lines, unlike Python's single quotes.
    highlight_line("echo 'open", "bash", st);
    EXPECT_EQ(st.open_quote, '\'');
    highlight_line("close'", "bash", st);
    EXPECT_FALSE(st.open_quote.has_value());

    // A final backslash keeps the test open into the next line.
    highlight_line("[ -f x \\", "bash", st);
    EXPECT_TRUE(st.in_test);
    EXPECT_EQ(st.word_state, 2);
    // The continued line reads -o and -d as test operators, and once the test ends without a
    // backslash, in_test and word_state both reset.
    EXPECT_EQ(show(highlight_line("-o -d y", "bash", st)), "ot'-o' nt' ' ot'-d' nt' y'");
    EXPECT_FALSE(st.in_test);
    EXPECT_EQ(st.word_state, 0);
}

TEST(HighlightState, RubyHereDocumentAndBlockComment) {
    HighlightState st;
    // The <<~ form with a bare terminator expands its body.
    highlight_line("text = <<~EOS", "ruby", st);
    ASSERT_TRUE(st.pending_heredoc.has_value());
    EXPECT_EQ(st.pending_heredoc->terminator, "EOS");
    EXPECT_TRUE(st.pending_heredoc->expands);
    highlight_line("=begin", "ruby", st);  // a body line, not a comment opener
    EXPECT_EQ(st.block_state, 0);
    highlight_line("  EOS", "ruby", st);
    EXPECT_FALSE(st.pending_heredoc.has_value());
    // After the terminator is met, =begin opens a block comment, which shows that the pending
    // here-document is checked before comment openers.
    highlight_line("=begin", "ruby", st);
    EXPECT_EQ(st.block_state, 1);
    highlight_line("=end", "ruby", st);
    EXPECT_EQ(st.block_state, 0);
    // An interpolation's here-document opener does not reach the block.
    highlight_line("x = \"#{<<A}\"", "ruby", st);
    EXPECT_FALSE(st.pending_heredoc.has_value());
}

TEST(HighlightState, RustNestedComments) {
    HighlightState st;
    // Two openers and one closer leave one level open.
    highlight_line("/* a /* b */ c", "rust", st);
    EXPECT_EQ(st.comment_depth, 1u);
    highlight_line("/* /* */", "rust", st);
    EXPECT_EQ(st.comment_depth, 1u);
    // The closer at the start of the line ends the last open level, and the x after it is code
    // again.
    highlight_line("*/ x", "rust", st);
    EXPECT_EQ(st.comment_depth, 0u);
}

// ---- languages ----

TEST(HighlightLanguage, LookupByAlias) {
    // Lookup ignores case and maps aliases to one canonical name, with zsh, ksh and shell all
    // mapping to bash.
    EXPECT_EQ(highlight_language_name("Python"), "python");
    EXPECT_EQ(highlight_language_name("PY"), "python");
    EXPECT_EQ(highlight_language_name("PYTHON3"), "python");
    EXPECT_EQ(highlight_language_name("C"), "c");
    EXPECT_EQ(highlight_language_name("Bash"), "bash");
    EXPECT_EQ(highlight_language_name("zsh"), "bash");
    EXPECT_EQ(highlight_language_name("KSH"), "bash");
    EXPECT_EQ(highlight_language_name("Shell"), "bash");
    EXPECT_EQ(highlight_language_name("rb"), "ruby");
    EXPECT_EQ(highlight_language_name("RS"), "rust");
    // Names must match exactly, so a trailing space, a near spelling, the empty string or a
    // non-ASCII byte all fail both in the check and in the name lookup.
    for (const char* name : {"c++", "python2", "js", "shell ", "", "java", "pythonn3x", "\xC3\x87"}) {
        EXPECT_FALSE(is_highlight_language(name)) << name;
        EXPECT_EQ(highlight_language_name(name), "") << name;
    }
}

TEST(HighlightLanguage, EveryKeywordIsFound) {
    // The lookup is a binary search: a table out of order loses words.
    for (const char* name : {"c", "bash", "ruby", "rust", "python"}) {
        const HighlightLanguage* lang = highlight_language(name);
        ASSERT_NE(lang, nullptr);
        // Strict less-than also rules out duplicate words, which a binary search could resolve to
        // either entry.
        for (size_t i = 1; i < lang->keywords.size(); ++i) {
            EXPECT_LT(lang->keywords[i - 1].word, lang->keywords[i].word) << name;
        }
        for (const HighlightKeyword& k : lang->keywords) {
            // Every table word must come back from keyword_kind with its own kind, which catches
            // words that a search fails to reach.
            EXPECT_EQ(lang->keyword_kind(k.word), k.kind);
        }
        EXPECT_FALSE(lang->keyword_kind("").has_value());
        EXPECT_FALSE(lang->keyword_kind("zzzzzzzz").has_value());
    }
    // Spot checks show that keyword tables hold more than keywords: self is a variable in Python,
    // and command names in bash are functions.
    EXPECT_EQ(highlight_language("python")->keyword_kind("self"), T::VariableTok);
    EXPECT_EQ(highlight_language("bash")->keyword_kind("zsoelim"), T::FunctionTok);
}

TEST(HighlightLine, UnknownLanguageGivesOneNormalToken) {
    HighlightState st;
    // Unlike a known language, which gives nothing for an empty line, an unknown name gives one
    // NormalTok holding the whole line, even when that line is empty.
    auto toks = highlight_line("", "java", st);
    ASSERT_EQ(toks.size(), 1u);
    EXPECT_EQ(toks[0].kind, T::NormalTok);
    EXPECT_EQ(toks[0].text, "");
    EXPECT_EQ(show(highlight_line("int x; /* TODO", "", st)), "nt'int x; /* TODO'");
    // The comment opener on the previous line must not touch the state, and the whole state is
    // compared with a default-built one.
    EXPECT_EQ(st, HighlightState{});
}

TEST(HighlightLine, EmptyLineGivesNoTokens) {
    for (const char* lang : {"c", "bash", "ruby", "rust", "python"}) {
        HighlightState st;
        EXPECT_TRUE(highlight_line("", lang, st).empty()) << lang;
    }
}

TEST(TokenKinds, NamesAndClasses) {
    EXPECT_EQ(token_kind_name(T::NormalTok), "NormalTok");
    EXPECT_EQ(token_kind_name(T::WarningTok), "WarningTok");
    EXPECT_EQ(token_kind_name(T::DocStringTok), "DocStringTok");
    // In LaTeX a docstring is written with the comment macro, while VerbatimStringTok keeps a
    // macro of its own.
    EXPECT_EQ(token_latex_macro(T::DocStringTok), "CommentTok");
    EXPECT_EQ(token_latex_macro(T::VerbatimStringTok), "VerbatimStringTok");
    EXPECT_EQ(token_html_class(T::NormalTok), "");
    EXPECT_EQ(token_html_class(T::DocStringTok), "co");
    EXPECT_EQ(token_html_class(T::CommentTok), "co");
    EXPECT_EQ(token_html_class(T::AlertTok), "al");
    EXPECT_EQ(token_html_class(T::DocumentationTok), "do");
    EXPECT_EQ(token_html_class(T::ExtensionTok), "ex");
    // Pins the enum's numbering, which anything that stores or indexes token kinds by number
    // relies on.
    EXPECT_EQ(static_cast<int>(T::WarningTok), 28);
}

TEST(PushToken, MergesEqualKindsAndDropsEmptyTexts) {
    HighlightTokens t;
    push_highlight_token(t, T::CharTok, "'");
    push_highlight_token(t, T::CharTok, "a");
    // The empty NormalTok is dropped, so the next CharTok merges with "'a" and the result is one
    // token, 'a', instead of three.
    push_highlight_token(t, T::NormalTok, "");
    push_highlight_token(t, T::CharTok, "'");
    push_highlight_token(t, T::NormalTok, " ");
    EXPECT_EQ(show(t), "ch''a'' nt' '");
}

// ---- LaTeX ----

TEST(LatexTokens, MacrosAndEscaping) {
    // An empty list and a NormalTok with empty text both give an empty string, with no empty
    // macro.
    EXPECT_EQ(latex_tokens({}), "");
    // A NormalTok made only of whitespace is written bare, not wrapped in a macro, while one with
    // any other text is wrapped.
    EXPECT_EQ(latex_tokens({{T::NormalTok, "    "}, {T::DataTypeTok, "int"}}), "    \\DataTypeTok{int}");
    EXPECT_EQ(latex_tokens({{T::NormalTok, "x = 1"}}), "\\NormalTok{x = 1}");
    EXPECT_EQ(latex_tokens({{T::NormalTok, ""}}), "");
    // A tab and an ideographic space count as whitespace here too, so this NormalTok is written
    // bare.
    EXPECT_EQ(latex_tokens({{T::NormalTok, "\t\xE3\x80\x80"}}), "\t\xE3\x80\x80");
    // # % _ are escaped with a backslash, and backslash and tilde become text macros. $ and < > |
    // pass through unchanged.
    EXPECT_EQ(latex_tokens({{T::CommentTok, "# 100% done_"}}), "\\CommentTok{\\# 100\\% done\\_}");
    EXPECT_EQ(latex_tokens({{T::StringTok, "\\~"}}), "\\StringTok{\\textbackslash{}\\textasciitilde{}}");
    EXPECT_EQ(latex_tokens({{T::DocStringTok, "\"\"\"d\"\"\""}}), "\\CommentTok{\"\"\"d\"\"\"}");
    EXPECT_EQ(latex_tokens({{T::SpecialCharTok, "$x"}}), "\\SpecialCharTok{$x}");
    EXPECT_EQ(latex_tokens({{T::OperatorTok, "&{}^`<>|"}}),
              "\\OperatorTok{\\&\\{\\}\\^{}\\textasciigrave{}<>|}");
    HighlightState st;
    // Across a real C line, the spaces between tokens come out as bare NormalTok text with no
    // macro around them.
    EXPECT_EQ(latex_tokens(highlight_line("if (x) { return; } // TODO", "c", st)),
              "\\ControlFlowTok{if} \\OperatorTok{(}\\NormalTok{x}\\OperatorTok{)} \\OperatorTok{\\{} "
              "\\ControlFlowTok{return}\\OperatorTok{;} \\OperatorTok{\\}} \\CommentTok{// }\\AlertTok{TODO}");
}

// ---- every token list reproduces its line ----

void expect_reproduces(std::string_view lang, const std::vector<std::string>& lines) {
    // One state runs across all the lines, as in a code block. ASSERT stops at the first broken
    // line, because every later line's state depends on it.
    HighlightState st;
    for (const std::string& line : lines) {
        HighlightTokens toks = highlight_line(line, lang, st);
        std::string joined;
        for (size_t i = 0; i < toks.size(); ++i) {
            joined += toks[i].text;
            // Along with rebuilding the line exactly, every token must be non-empty and must
            // differ in kind from the one before it. This is the same rule push_highlight_token
            // keeps by merging and dropping.
            ASSERT_FALSE(toks[i].text.empty()) << lang << ": " << line;
            if (i > 0) {
                ASSERT_NE(toks[i - 1].kind, toks[i].kind) << lang << ": " << line;
            }
        }
        ASSERT_EQ(joined, line) << lang;
    }
}

// The five canonical language names that every invariant test loops over.
const char* const kLanguages[] = {"c", "bash", "ruby", "rust", "python"};

std::vector<std::string> tricky_lines() {
    // All lines go through one state per language, so another language's constructs, lone openers
    // left dangling, and invalid or unusual UTF-8 all reach each highlighter in whatever state the
    // earlier lines left.
    std::vector<std::string> v = {
        "int main(void) { printf(\"%d\\n\", x); /* c */ }",
        "#define X(a) a ## b \\",
        "x = f\"{a!r:{w}}\" + rb'\\x00' + r'''(?P<n>[a-z]+)",
        "''')",
        "\"\"\"doc",
        "still doc %s {x} \\",
        "\"\"\" # end",
        "cat <<EOF && echo $(( (1+2) )) ${a[@]:1:2} `ls $(pwd)` <(x) >(y)",
        "body $x ${y} $(z",
        "EOF",
        "case $1 in (a) ;; *) esac",
        "arr+=(a [2]=b) 'open",
        "still open' ; x",
        "puts \"#{a ? \"#{b}\" : c}\" %w[x y] /re#{x}/m <<-'E' if a =~ /x/",
        "E",
        "=begin",
        "=end",
        "let r = r##\"x\"#\"##; 'a: loop { break 'a; } /* /* */",
        "*/ b'x' '\\u{1F600}' #[cfg(test)] x::y!()",
        "\xF0\x9F\x98\x80 \xE2\x80\xA8 \xC2\x85 \xE3\x80\x80 \xCC\x81",
        "\xFF\xFE\x80 \xC3 \xE2\x82 \xED\xA0\x80 \xF4\x90\x80\x80 \xC0\xAF",
        "\\", "'", "\"", "`", "$", "$(", "${", "#{", "%", "/", "<<", "'''", "\"\"\"", "r#\"", "/*", "*/", "f'{",
        "\t\v\f\r", "a\\", "\\\\", "x = '\\", "x = \"\\",
    };
    return v;
}

TEST(Reproduce, TrickyLines) {
    for (const char* lang : kLanguages) expect_reproduces(lang, tricky_lines());
}

TEST(Reproduce, RandomLines) {
    // The fixed seed makes every run produce the same lines, so a failure can be reproduced.
    std::mt19937 rng(12345);
    const std::string alphabet = "abcXYZ019_ \t'\"`$#@%&*()[]{}<>=!?:;,./\\|^~-+\n\v";
    // Pieces are openers, closers and keywords likely to change state, mixed in with multi-byte
    // and broken UTF-8 sequences.
    const std::vector<std::string> pieces = {
        "\"\"\"", "'''", "/*", "*/", "//", "#{", "${", "$((", "$(", "<<EOF", "<<~X", "EOF", "X", "r#\"", "\"#",
        "f'", "rb'", "%w(", "=begin", "=end", "case", "esac", "in", "function", "def", "\xC3\xA9", "\xE2\x80\x83",
        "\xF0\x9F\x98\x80", "\xFF", "\xC3", "\xED\xA0\x80", "TODO", "(?P<", "(?#", "[^", "\\N{", "\\x4",
    };
    for (const char* lang : kLanguages) {
        for (int block = 0; block < 60; ++block) {
            std::vector<std::string> lines;
            for (int l = 0; l < 8; ++l) {
                std::string line;
                // Each line takes 0 to 39 draws, and a line can run longer than 39 bytes when the
                // draws pick multi-character pieces.
                int len = static_cast<int>(rng() % 40);
                for (int i = 0; i < len; ++i) {
                    // The draw r falls between 0 and 9: values 0 to 5 add an alphabet character
                    // (six in ten), 6 to 8 add a piece (three in ten), and 9 adds a raw byte from
                    // 0 to 255 (one in ten).
                    uint32_t r = rng() % 10;
                    if (r < 6) {
                        // The alphabet includes newline and vertical tab, so a single "line" can
                        // contain line-break characters.
                        line += alphabet[rng() % alphabet.size()];
                    } else if (r < 9) {
                        line += pieces[rng() % pieces.size()];
                    } else {
                        line += static_cast<char>(rng() % 256);
                    }
                }
                lines.push_back(line);
            }
            // Each language gets 60 blocks of 8 lines, that is 480 lines, and each block starts
            // from a fresh state.
            expect_reproduces(lang, lines);
        }
    }
}

// Deep nesting is cut off instead of exhausting the stack.
TEST(Reproduce, DeepNesting) {
    // Each string is one line of 100000 nested openers; the subst line, for instance, is 200000
    // bytes. The lines are fed in order through one state per language, so the nesting also adds
    // up across lines.
    const size_t n = 100000;
    std::string subst, interp, fstr, backq, proc;
    for (size_t i = 0; i < n; ++i) {
        subst += "$(";
        interp += "\"#{";
        fstr += "f'{";
        backq += "`(";
        proc += "<(\"$(";
    }
    for (const char* lang : kLanguages) {
        expect_reproduces(lang, {subst, interp, fstr, backq, proc});
    }
}

}  // namespace
