// Reads HTML from stdin and prints the document as JSON (a debugging aid).
#include <iostream>
#include <iterator>
#include <string>

#include "ast/json.hpp"
#include "html/read/read.hpp"

int main(int argc, char** argv) {
    std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    bool epub = argc > 1 && std::string(argv[1]) == "--epub";
    auto r = epub ? quillery::html::read_html_for_epub(in) : quillery::html::read_html_default(in);
    if (!r) {
        std::cout << "error: " << r.error().display() << "\n";
        return 1;
    }
    std::cout << quillery::ast::write_json(r.value()) << "\n";
}
