// Fuzzes the ZIP reader and the package budget. Every input opens or gives
// an error text; every entry reads or gives one; a package that opens never
// decompresses more than its budget; whatever reads whole is written again
// and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "package/package.hpp"
#include "zip/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillery;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto package = package::open_package(input);
    if (!package) {
        if (package::display_package_error(package.error(), "docx").empty()) std::abort();
        return 0;
    }
    const zip::ZipReader& z = package.value();
    const uint64_t budget = package::archive_budget(0, size).budget;
    std::vector<std::pair<std::string, std::string>> entries;
    bool whole = true;
    for (size_t i = 0; i < z.size(); ++i) {
        auto read = z.read(i);
        if (!read) {
            if (read.error().message.empty()) std::abort();
            whole = false;
            continue;
        }
        if (read.value().size() != z.entry(i).uncompressed_size) std::abort();
        entries.emplace_back(std::string(z.entry(i).name), std::move(read.value()));
    }
    if (z.inflated() > budget) std::abort();
    if (!whole || entries.size() > 1000) return 0;
    zip::ZipWriter w;
    for (const auto& [name, bytes] : entries)
        if (w.add(name, bytes, zip::Method::Deflate)) return 0;  // names the writer refuses
    auto written = w.finish();
    if (!written) std::abort();
    auto again = zip::ZipReader::open(written.value());
    if (!again || again.value().size() != entries.size()) std::abort();
    for (size_t i = 0; i < entries.size(); ++i) {
        auto read = again.value().read(i);
        if (!read || read.value() != entries[i].second || again.value().entry(i).name != entries[i].first) std::abort();
    }
    return 0;
}
