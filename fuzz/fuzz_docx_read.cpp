// Fuzzes the DOCX reader. The first byte chooses the input's form: the
// package bytes themselves, or parts of a package separated by "\n--\n"
// (word/document.xml, styles, numbering, footnotes, document relationships)
// zipped here, so the fuzzer works on WordprocessingML rather than on ZIP
// headers. Every input reads or gives an error text; a document that reads
// is written as JSON. Seeds: fuzz/seeds/fuzz_docx_read (shapes that once
// took quadratic time: empty hyperlinks after a formatted run, many lists
// and levels, a note referenced often, a long note cited often (its copies
// once grew the tree a thousandfold), nested section properties, headings
// and bookmarks sharing one name, a tall vertical merge) and a text box
// written in both its forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ast/json.hpp"
#include "docx/read.hpp"
#include "zip/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillery;
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string package;
    if (data[0] & 1) {
        package = std::string(input);
    } else {
        static constexpr const char* kParts[] = {"word/document.xml", "word/styles.xml", "word/numbering.xml",
                                                 "word/footnotes.xml", "word/_rels/document.xml.rels"};
        zip::ZipWriter writer;
        size_t part = 0;
        while (part < 5) {
            size_t cut = input.find("\n--\n");
            std::string_view text = input.substr(0, cut);
            if (writer.add(kParts[part], text, zip::Method::Stored)) return 0;
            ++part;
            if (cut == std::string_view::npos) break;
            input.remove_prefix(cut + 4);
        }
        if (part < 2 && !(data[0] & 2)) {
            // A small image beside the document, for media gathering.
            if (writer.add("word/media/image1.png", "\x89PNG\r\n\x1a\n", zip::Method::Deflate)) return 0;
        }
        auto done = writer.finish();
        if (!done) return 0;
        package = std::move(done.value());
    }
    auto read = docx::read_docx(package, true);
    if (!read) {
        if (read.error().display().empty()) std::abort();
        return 0;
    }
    std::string json;
    ast::write_json_document(read.value().document, json);
    if (json.empty()) std::abort();
    return 0;
}
