// Reads HTML from stdin and prints the document as JSON (a debugging aid).
// --epub reads as the EPUB reader does; --whole reads with no text hidden
// from the parser; --prepared prints the text the parser gets instead.
#include <iostream>
#include <iterator>
#include <string>

#include "ast/json.hpp"
#include "html/read/read.hpp"
#include "html/read/read_internal.hpp"

int main(int argc, char** argv) {
    std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    bool epub = false, whole = false, prepared = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--epub") epub = true;
        else if (a == "--whole") whole = true;
        else if (a == "--prepared") prepared = true;
    }
    if (prepared) {
        std::string rewritten = quillery::html::rewrite_html_source(in);
        auto p = quillery::html::detail::prepare_for_parsing(rewritten, !whole);
        std::cout << (p.refusal ? "refused" : p.text.empty() ? rewritten : p.text) << "\n";
        return 0;
    }
    auto r = quillery::html::detail::read_html_with(in, !epub, epub, !whole);
    if (!r) {
        std::cout << "error: " << r.error().display() << "\n";
        return 1;
    }
    std::cout << quillery::ast::write_json(r.value()) << "\n";
}
