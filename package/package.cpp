// The package error texts, the archive budget, part reading and entry
// writing shared by the DOCX, ODT and EPUB readers and writers.
#include "package/package.hpp"

#include "unicode/unicode.hpp"

namespace quillery::package {

namespace {

// A file name or path is at most this long; longer input is no name mistaken
// for the document.
constexpr size_t kMaxNameLikeInput = 4096;

// How the archive layer begins the description of an input or output failure.
constexpr std::string_view kIoErrorPrefix = "i/o error: ";

// Merges lambdas into one visitor for std::visit. The deduction guide below lets Overload{...}
// take the lambdas' types.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

// Each alternative of the variant has its own text, and only Archive uses format.
std::string display_package_error(const PackageError& error, std::string_view format) {
    return std::visit(
        Overload{
            [&](const PackageError::Archive& e) {
                // A reader's failure names the format as given, in lower case.
                if (!e.written) return "not a readable " + std::string(format) + " (zip) archive: " + e.text;
                // The front end's "invalid epub input: " stands before a
                // writer's message too: name the package as the output.
                std::string shown(format);
                // ASCII upper-casing, so 'epub' becomes 'EPUB'.
                for (char& c : shown) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
                return "the " + shown + " being written " + e.text;
            },
            [](const PackageError::MalformedXml& e) { return "malformed XML part: " + e.text; },
            [](const PackageError::TooLarge& e) {
                return "archive declares " + std::to_string(e.declared) + " bytes of content, more than the " +
                       std::to_string(e.budget) + " an archive this size may decompress to";
            },
            [](const PackageError::MissingPart& e) { return "missing required part: " + e.name; },
            [](const PackageError::UnreadablePart& e) { return "unreadable part: " + e.name + " (" + e.why + ")"; },
        },
        error.v);
}

// The budget is 100 times the archive length, saturating at UINT64_MAX instead of wrapping, and
// never below the floor. Example: a 1 MiB archive gets 100 MiB, while a 100 KiB one would get
// about 10 MB and is raised to 64 MiB. The budget is exceeded only when the declared total is
// strictly larger.
Budget archive_budget(uint64_t declared_total, uint64_t archive_length) {
    uint64_t budget = archive_length > UINT64_MAX / ARCHIVE_BUDGET_FACTOR ? UINT64_MAX
                                                                          : archive_length * ARCHIVE_BUDGET_FACTOR;
    if (budget < ARCHIVE_BUDGET_FLOOR) budget = ARCHIVE_BUDGET_FLOOR;
    return Budget{declared_total > budget, budget};
}

std::optional<PackageError> check_archive_budget(zip::ZipReader& archive, uint64_t archive_length) {
    uint64_t total = 0;
    for (size_t i = 0; i < archive.size(); ++i) {
        // Entries for which check_entry returns something add nothing to the total.
        if (archive.check_entry(i)) continue;
        uint64_t size = archive.entry(i).uncompressed_size;
        // Saturating add: the total sticks at UINT64_MAX rather than wrapping to a small number
        // that would pass.
        total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
    }
    Budget budget = archive_budget(total, archive_length);
    if (budget.exceeded) return PackageError{PackageError::TooLarge{total, budget.budget}};
    // The declared sizes are trusted; reads stop at each entry's declared
    // size, and all reads together at the budget.
    archive.set_inflate_limit(budget.budget);
    return std::nullopt;
}

Result<zip::ZipReader, PackageError> open_package(std::string_view bytes) {
    auto opened = zip::ZipReader::open(bytes);
    if (!opened) {
        // The hint is added only for short input that lacks the 'PK' signature.
        std::string text = std::move(opened.error().message);
        // The usual first mistake: a file's name passed where its bytes belong.
        if (bytes.size() <= kMaxNameLikeInput && !bytes.starts_with("PK"))
            text += "; the input is " + std::to_string(bytes.size()) +
                    " bytes with no archive signature: pass the document's bytes, open(path, \"rb\").read(), "
                    "not its name";
        return Err(PackageError{PackageError::Archive{std::move(text)}});
    }
    zip::ZipReader archive = std::move(opened.value());
    // The budget check runs before the reader is returned, so later reads are bound by the inflate
    // limit.
    if (auto error = check_archive_budget(archive, bytes.size())) return Err(std::move(*error));
    return archive;
}

std::optional<std::string> read_part_bytes(const zip::ZipReader& archive, std::string_view name) {
    auto index = archive.find(name);
    if (!index) return std::nullopt;
    auto data = archive.read(*index);
    if (!data) return std::nullopt;
    return std::move(data.value());
}

Result<std::optional<std::string>, PackageError> read_part_text(const zip::ZipReader& archive,
                                                                std::string_view name) {
    // There are three outcomes: an absent entry is success with no text; a failed read or invalid
    // UTF-8 is UnreadablePart; otherwise the bytes come back unchanged.
    auto index = archive.find(name);
    if (!index) return std::optional<std::string>();
    auto unreadable = [&](std::string why) {
        return Err(PackageError{PackageError::UnreadablePart{std::string(name), std::move(why)}});
    };
    auto data = archive.read(*index);
    if (!data) return unreadable(std::move(data.error().entry_fault));
    size_t length = 0;
    // A length of 0 means a sequence cut off at the end of the text; otherwise it is the byte
    // count of the invalid sequence.
    size_t bad = unicode::utf8_error_offset(data.value(), &length);
    if (bad != std::string::npos)
        return unreadable("it is not UTF-8 text: " +
                          (length == 0 ? "incomplete utf-8 byte sequence from index " + std::to_string(bad)
                                       : "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
                                             std::to_string(bad)));
    return std::optional<std::string>(std::move(data.value()));
}

Result<std::string, PackageError> read_required_part_text(const zip::ZipReader& archive, std::string_view name,
                                                          std::string_view shown) {
    auto text = read_part_text(archive, name);
    if (!text) return Err(std::move(text.error()));
    // An absent part becomes MissingPart, while errors from read_part_text pass through unchanged.
    if (!text.value())
        return Err(PackageError{PackageError::MissingPart{std::string(shown.empty() ? name : shown)}});
    return std::move(*text.value());
}

// Each limit gets its own wording. written is set so that display_package_error shows the message
// as the package being written.
PackageError archive_error_text(const zip::ZipError& error) {
    std::string text;
    switch (error.limit) {
        case zip::ZipError::Limit::Entries:
            text = "would hold more than " + std::to_string(zip::ZipWriter::kMaxEntries) +
                   " files, the most a ZIP archive holds without its ZIP64 form, which is not written";
            break;
        case zip::ZipError::Limit::Size:
            text = "would grow past " + std::to_string(error.size_limit) +
                   " bytes (a ZIP archive of 4 GiB or more needs its ZIP64 form, which is not written)";
            break;
        case zip::ZipError::Limit::None:
            text = "could not be made: " + error.message;
            break;
    }
    return PackageError{PackageError::Archive{std::move(text), true}};
}

// Gives the same error as archive_error_text.
PackageError io_error_text(const zip::ZipError& error) { return archive_error_text(error); }

std::optional<PackageError> add_archive_entry(zip::ZipWriter& writer, EntryOptions options, std::string_view name,
                                              std::string_view bytes) {
    // The in-memory writer starts an entry and writes its bytes in one call;
    // its I/O failures are the ones described as such.
    if (auto error = writer.add(name, bytes, options.method))
        return error->message.starts_with(kIoErrorPrefix) ? io_error_text(*error) : archive_error_text(*error);
    return std::nullopt;
}

Result<std::string, PackageError> finish_archive(zip::ZipWriter& writer) {
    auto bytes = writer.finish();
    // A failure to finish is worded as archive_error_text words it.
    if (!bytes) return Err(archive_error_text(bytes.error()));
    return std::move(bytes.value());
}

}  // namespace quillery::package
