// Writing a ZIP archive into memory, reproducibly: fixed date, entries in
// call order, no extra fields, DEFLATE at the default level.
#include <libdeflate.h>

#include <algorithm>
#include <new>

#include "unicode/unicode.hpp"
#include "zip/zip.hpp"

namespace quillery::zip {

namespace {

// The plain ZIP form counts entries in 16 bits and sizes and offsets in 32
// bits (the all-ones values announce ZIP64, which this writer does not write).
constexpr size_t kMaxNameLength = 65535;
// libdeflate's level 6 matches zlib's default trade-off.
constexpr int kDeflateLevel = 6;

constexpr uint16_t kVersionStored = 10;   // 1.0: stored entries
constexpr uint16_t kVersionDeflate = 20;  // 2.0: DEFLATE
// Made by Unix (3) so that extracting tools give the files ordinary
// read-write permissions (0644).
constexpr uint16_t kVersionMadeBy = (3 << 8) | 20;
constexpr uint32_t kExternalAttributes = 0100644u << 16;
constexpr uint16_t kFlagUtf8Name = 0x0800;

void put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
}

ZipError unsupported(std::string why) { return ZipError{"unsupported Zip archive: " + std::move(why)}; }
ZipError too_large(uint64_t limit) {
    ZipError e = unsupported("the archive would grow past " + std::to_string(limit) +
                             " bytes (4 GiB needs the ZIP64 form, which is not written)");
    e.limit = ZipError::Limit::Size;
    e.size_limit = limit;
    return e;
}

}  // namespace

struct ZipWriter::Compressor {
    libdeflate_compressor* c = libdeflate_alloc_compressor(kDeflateLevel);
    ~Compressor() { libdeflate_free_compressor(c); }
};

// The limit is clamped to kMaxArchiveSize, so a caller asking for more still gets that bound, and
// every later size check compares against this clamped value.
ZipWriter::ZipWriter(uint64_t size_limit) : size_limit_(std::min(size_limit, kMaxArchiveSize)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

// Each rejection returns before out_, names_ or records_ change, so a failed add leaves the
// archive as it was and later entries can still be added.
std::optional<ZipError> ZipWriter::add(std::string_view name, std::string_view data, Method method) {
    if (finished_) return ZipError{"i/o error: the archive is already finished"};
    if (name.empty()) return ZipError{"invalid Zip archive: an entry needs a name"};
    if (name.size() > kMaxNameLength) return ZipError{"invalid Zip archive: entry name longer than 65535 bytes"};
    if (!unicode::is_valid_utf8(name)) return ZipError{"invalid Zip archive: entry name is not UTF-8"};
    // Checked before insertion, so records_ never grows past kMaxEntries and the 16-bit counts
    // written by finish stay exact.
    if (records_.size() >= kMaxEntries) {
        ZipError e = unsupported("more than 65535 entries would need the ZIP64 form, which is not written");
        e.limit = ZipError::Limit::Entries;
        return e;
    }
    // seen_ maps the name to the index it is about to get; names compare byte for byte, so names
    // that differ only in case are both accepted.
    if (!seen_.emplace(std::string(name), records_.size()).second)
        return ZipError{"invalid Zip archive: duplicate entry name \"" + std::string(name) + "\""};

    Record record{};
    record.name_offset = names_.size();
    record.name_length = static_cast<uint16_t>(name.size());
    record.method = static_cast<uint16_t>(method);
    // Any byte of 0x80 or above marks a non-ASCII name; since the name passed the UTF-8 check, the
    // UTF-8 flag is set, and pure ASCII names leave flags at 0.
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) record.flags = kFlagUtf8Name;
    // The CRC covers the uncompressed data, which is what a reader checks after inflating.
    record.crc32 = libdeflate_crc32(0, data.data(), data.size());

    std::string deflated;
    std::string_view payload = data;
    if (method == Method::Deflate) {
        if (!compressor_) {
            compressor_ = std::make_unique<Compressor>();
            if (!compressor_->c) throw std::bad_alloc();
        }
        // Sizing the buffer to libdeflate's bound means compression has room for any input; a
        // result of 0 means the output did not fit.
        deflated.resize(libdeflate_deflate_compress_bound(compressor_->c, data.size()));
        size_t n = libdeflate_deflate_compress(compressor_->c, data.data(), data.size(), deflated.data(), deflated.size());
        if (n == 0) return ZipError{"i/o error: DEFLATE compression failed"};
        deflated.resize(n);
        payload = deflated;
    }
    uint64_t header_offset = out_.size();
    // For example, with 1,000 bytes already written, an 11-byte name and a 200-byte payload, the
    // local header starts at 1,000 and end is 1,000 + 30 + 11 + 200 = 1,241.
    uint64_t end = header_offset + 30 + name.size() + payload.size();
    // The directory record and the end record must fit as well.
    uint64_t directory = 46 * (records_.size() + 1) + names_.size() + name.size() + 22;
    // The subtraction runs only after end is known not to exceed size_limit_, so it cannot wrap.
    if (data.size() > size_limit_ || end > size_limit_ || directory > size_limit_ - end) {
        // The name was recorded in seen_ before the size was known; erasing it lets a smaller
        // entry under the same name be added later.
        seen_.erase(std::string(name));
        return too_large(size_limit_);
    }
    record.compressed_size = static_cast<uint32_t>(payload.size());
    record.uncompressed_size = static_cast<uint32_t>(data.size());
    record.header_offset = static_cast<uint32_t>(header_offset);

    const uint16_t version = method == Method::Deflate ? kVersionDeflate : kVersionStored;
    out_.reserve(end);
    put32(out_, 0x04034b50);
    put16(out_, version);
    put16(out_, record.flags);
    put16(out_, record.method);
    // A fixed time and date make identical input produce identical bytes.
    put16(out_, kDosTime);
    put16(out_, kDosDate);
    put32(out_, record.crc32);
    put32(out_, record.compressed_size);
    put32(out_, record.uncompressed_size);
    put16(out_, record.name_length);
    put16(out_, 0);  // no extra field
    out_.append(name);
    out_.append(payload);
    names_.append(name);
    records_.push_back(record);
    return std::nullopt;
}

Result<std::string, ZipError> ZipWriter::finish() {
    if (finished_) return Err(ZipError{"i/o error: the archive is already finished"});
    // Set before any check below, so even a failure here leaves the writer finished and refusing
    // further add and finish calls.
    finished_ = true;
    // The directory starts right after the last entry's data, and this offset goes into the end
    // record.
    const uint64_t directory_offset = out_.size();
    for (const Record& r : records_) {
        put32(out_, 0x02014b50);
        put16(out_, kVersionMadeBy);
        put16(out_, r.method == static_cast<uint16_t>(Method::Deflate) ? kVersionDeflate : kVersionStored);
        put16(out_, r.flags);
        put16(out_, r.method);
        put16(out_, kDosTime);
        put16(out_, kDosDate);
        put32(out_, r.crc32);
        put32(out_, r.compressed_size);
        put32(out_, r.uncompressed_size);
        put16(out_, r.name_length);
        put16(out_, 0);  // extra field
        put16(out_, 0);  // comment
        put16(out_, 0);  // disk
        put16(out_, 0);  // internal attributes
        put32(out_, kExternalAttributes);
        put32(out_, r.header_offset);
        out_.append(names_, r.name_offset, r.name_length);
    }
    const uint64_t directory_size = out_.size() - directory_offset;
    // Only the 22-byte end record remains after the directory, so this is the last point the size
    // can overrun.
    if (out_.size() + 22 > size_limit_) return Err(too_large(size_limit_));
    put32(out_, 0x06054b50);
    put16(out_, 0);  // this disk
    put16(out_, 0);  // directory disk
    put16(out_, static_cast<uint16_t>(records_.size()));
    put16(out_, static_cast<uint16_t>(records_.size()));
    put32(out_, static_cast<uint32_t>(directory_size));
    put32(out_, static_cast<uint32_t>(directory_offset));
    put16(out_, 0);  // comment
    // out_ is moved out below; clearing the rest releases their memory along with it.
    records_.clear();
    names_.clear();
    seen_.clear();
    return std::move(out_);
}

}  // namespace quillery::zip
