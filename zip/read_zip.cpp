// Reading a ZIP archive held in memory: the end record (ZIP64 included),
// the central directory, and stored or DEFLATE entries checked by CRC-32.
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "zip/zip.hpp"

namespace quillery::zip {

namespace {

// The end record is 22 bytes and may be followed by a comment of at most
// 65,535 bytes; it is searched for no further back than that.
constexpr size_t kEndRecordSize = 22;
constexpr size_t kMaxCommentSize = 65535;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndRecordSize = 56;
constexpr size_t kCentralRecordSize = 46;
constexpr size_t kLocalHeaderSize = 30;
// DEFLATE cannot expand one input byte into more than 1,032 output bytes
// (a 258-byte match coded in two bits), so a larger declared size is a lie
// that would only make us allocate for nothing.
constexpr uint64_t kMaxDeflateRatio = 1032;
// Slack for the block headers of a tiny stream.
constexpr uint64_t kDeflateRatioSlack = 1024;

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagStrongEncryption = 0x0040;

uint16_t le16(const char* p) {
    auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(u[0] | (u[1] << 8));
}
uint32_t le32(const char* p) {
    auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) | (static_cast<uint32_t>(u[2]) << 16) |
           (static_cast<uint32_t>(u[3]) << 24);
}
uint64_t le64(const char* p) { return static_cast<uint64_t>(le32(p)) | (static_cast<uint64_t>(le32(p + 4)) << 32); }

Err<ZipError> invalid(std::string why) { return Err(ZipError{"invalid Zip archive: " + std::move(why)}); }
Err<ZipError> unsupported(std::string why) { return Err(ZipError{"unsupported Zip archive: " + std::move(why)}); }
ZipError invalid_error(std::string why) { return ZipError{"invalid Zip archive: " + std::move(why)}; }

std::string quote(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out.push_back('"');
    out.append(name);
    out.push_back('"');
    return out;
}

// Where the central directory lies, from the end records.
struct Directory {
    uint64_t offset;  // where the directory lies within the bytes
    uint64_t size;
    uint64_t count;
    uint64_t prefix;  // bytes before the archive proper (self-extractors)
};

// The end record found at `at`, with ZIP64 values when a locator precedes
// it. Fails when the candidate does not describe a directory inside the
// bytes.
Result<Directory, ZipError> read_end_records(std::string_view bytes, size_t at) {
    const char* e = bytes.data() + at;
    uint16_t disk = le16(e + 4), directory_disk = le16(e + 6);
    uint64_t on_disk = le16(e + 8), count = le16(e + 10);
    uint64_t size = le32(e + 12), offset = le32(e + 16);
    uint64_t end = at;
    if (at >= kZip64LocatorSize && le32(e - kZip64LocatorSize) == kZip64LocatorSignature) {
        const char* loc = e - kZip64LocatorSize;
        uint64_t record = le64(loc + 8);
        if (le32(loc + 16) > 1 || le32(loc + 4) != 0) return unsupported("multi-disk archives are not supported");
        // A prefix before the archive shifts every offset: try where the
        // record should be before trusting the locator's pointer.
        uint64_t expected = at - kZip64LocatorSize >= kZip64EndRecordSize ? at - kZip64LocatorSize - kZip64EndRecordSize : UINT64_MAX;
        uint64_t found = UINT64_MAX;
        for (uint64_t candidate : {record, expected}) {
            if (candidate <= at - kZip64LocatorSize && at - kZip64LocatorSize - candidate >= kZip64EndRecordSize &&
                le32(bytes.data() + candidate) == kZip64EndSignature) {
                found = candidate;
                break;
            }
        }
        if (found == UINT64_MAX) return invalid("ZIP64 end record not found");
        const char* z = bytes.data() + found;
        disk = le32(z + 16) ? 1 : 0;
        directory_disk = le32(z + 20) ? 1 : 0;
        on_disk = le64(z + 24);
        count = le64(z + 32);
        size = le64(z + 40);
        offset = le64(z + 48);
        end = found;
    }
    if ((disk != 0 && disk != 0xFFFF) || (directory_disk != 0 && directory_disk != 0xFFFF) || on_disk != count)
        return unsupported("multi-disk archives are not supported");
    if (size > end) return invalid("central directory runs past the end record");
    // The directory ends right before the end records; any difference from
    // the stated offset is data prepended to the archive.
    uint64_t start = end - size;
    if (offset > start) return invalid("central directory offset runs past the end record");
    if (count > size / kCentralRecordSize) return invalid("more entries declared than the central directory can hold");
    return Directory{start, size, count, start - offset};
}

}  // namespace

struct ZipReader::Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(d); }
};

ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader, ZipError> ZipReader::open(std::string_view bytes) {
    if (bytes.size() < kEndRecordSize) return invalid("too short to hold an end of central directory record");
    // An end record whose comment runs exactly to the end of the data wins;
    // failing that, the last one whose directory fits (data may follow the
    // archive). A comment may itself hold the signature, so candidates that
    // fail are passed over.
    size_t lowest = bytes.size() - kEndRecordSize > kMaxCommentSize ? bytes.size() - kEndRecordSize - kMaxCommentSize : 0;
    std::optional<Directory> directory;
    std::optional<ZipError> last_fault;
    for (bool exact : {true, false}) {
        for (size_t at = bytes.size() - kEndRecordSize + 1; !directory && at-- > lowest;) {
            if (le32(bytes.data() + at) != kEndSignature) continue;
            if (exact && at + kEndRecordSize + le16(bytes.data() + at + 20) != bytes.size()) continue;
            auto found = read_end_records(bytes, at);
            if (found) directory = found.value();
            else if (!last_fault) last_fault = std::move(found.error());
        }
        if (directory) break;
    }
    if (!directory) {
        if (last_fault) return Err(std::move(*last_fault));
        return invalid("could not find the end of central directory record");
    }
    ZipReader reader;
    reader.bytes_ = bytes;
    reader.entries_.reserve(directory->count);
    reader.by_name_.reserve(directory->count);
    const char* p = bytes.data() + directory->offset;
    const char* end = p + directory->size;
    for (uint64_t i = 0; i < directory->count; ++i) {
        if (static_cast<size_t>(end - p) < kCentralRecordSize || le32(p) != kCentralSignature)
            return invalid("central directory record " + std::to_string(i) + " is damaged");
        Entry entry;
        entry.flags = le16(p + 8);
        entry.method = le16(p + 10);
        entry.crc32 = le32(p + 16);
        entry.compressed_size = le32(p + 20);
        entry.uncompressed_size = le32(p + 24);
        size_t name_length = le16(p + 28), extra_length = le16(p + 30), comment_length = le16(p + 32);
        uint16_t start_disk = le16(p + 34);
        entry.header_offset = le32(p + 42);
        if (static_cast<size_t>(end - p) - kCentralRecordSize < name_length + extra_length + comment_length)
            return invalid("central directory record " + std::to_string(i) + " runs past the directory");
        entry.name = std::string_view(p + kCentralRecordSize, name_length);
        // ZIP64 values stand in for the saturated 32-bit fields, in order.
        bool need_usize = entry.uncompressed_size == 0xFFFFFFFF, need_csize = entry.compressed_size == 0xFFFFFFFF,
             need_offset = entry.header_offset == 0xFFFFFFFF;
        const char* x = p + kCentralRecordSize + name_length;
        const char* x_end = x + extra_length;
        while (x_end - x >= 4) {
            uint16_t id = le16(x), length = le16(x + 2);
            if (static_cast<size_t>(x_end - x - 4) < length) break;
            if (id == kZip64ExtraId) {
                const char* v = x + 4;
                const char* v_end = v + length;
                auto take = [&](bool need, uint64_t& field) {
                    if (!need) return true;
                    if (v_end - v < 8) return false;
                    field = le64(v);
                    v += 8;
                    return true;
                };
                if (!take(need_usize, entry.uncompressed_size) || !take(need_csize, entry.compressed_size) ||
                    !take(need_offset, entry.header_offset))
                    return invalid("ZIP64 extra field of entry " + std::to_string(i) + " is too short");
                need_usize = need_csize = need_offset = false;
                if (start_disk == 0xFFFF && v_end - v >= 4) start_disk = static_cast<uint16_t>(le32(v) ? 1 : 0);
                break;
            }
            x += 4 + length;
        }
        if (need_usize || need_csize || need_offset)
            return invalid("entry " + std::to_string(i) + " lacks its ZIP64 sizes");
        if (start_disk != 0 && start_disk != 0xFFFF) return unsupported("multi-disk archives are not supported");
        // Offsets count from the archive's start, after any prefix.
        if (entry.header_offset > directory->offset - directory->prefix)
            return invalid("entry " + std::to_string(i) + " starts past the central directory");
        entry.header_offset += directory->prefix;
        p += kCentralRecordSize + name_length + extra_length + comment_length;
        if (!reader.by_name_.emplace(entry.name, reader.entries_.size()).second) return invalid("two entries are named " + quote(entry.name));
        reader.entries_.push_back(entry);
    }

    // Entry data may not overlap other entries or the directory: such
    // archives pack much more content than their size, and different tools
    // read them differently. Entries whose local header is damaged cannot be
    // read and are left out of this check.
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    spans.reserve(reader.entries_.size());
    for (size_t i = 0; i < reader.entries_.size(); ++i) {
        Located at = reader.locate(i);
        if (at.fault) continue;
        const Entry& entry = reader.entries_[i];
        if (at.data_offset > directory->offset || entry.compressed_size > directory->offset - at.data_offset)
            return invalid("data of entry " + quote(entry.name) + " runs into the central directory");
        spans.emplace_back(entry.header_offset, at.data_offset + entry.compressed_size);
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return invalid("entries overlap");
    return reader;
}

ZipReader::Located ZipReader::locate(size_t index) const {
    const Entry& entry = entries_[index];
    auto damaged = [&](std::string why) {
        ZipError e = invalid_error("local header of " + quote(entry.name) + " " + why);
        e.entry_fault = "its data is damaged: local header " + why;
        return Located{0, std::move(e)};
    };
    if (entry.header_offset > bytes_.size() || bytes_.size() - entry.header_offset < kLocalHeaderSize)
        return damaged("runs past the end of the data");
    const char* h = bytes_.data() + entry.header_offset;
    if (le32(h) != kLocalSignature) return damaged("has no signature");
    uint64_t name_length = le16(h + 26), extra_length = le16(h + 28);
    uint64_t data = entry.header_offset + kLocalHeaderSize + name_length + extra_length;
    if (data > bytes_.size()) return damaged("runs past the end of the data");
    if (std::string_view(h + kLocalHeaderSize, name_length) != entry.name) return damaged("names another file");
    return Located{data, std::nullopt};
}

std::optional<size_t> ZipReader::find(std::string_view name) const {
    auto it = by_name_.find(name);
    if (it == by_name_.end()) return std::nullopt;
    return it->second;
}

std::optional<ZipError> ZipReader::check_entry(size_t index) const {
    const Entry& entry = entries_[index];
    if (entry.flags & (kFlagEncrypted | kFlagStrongEncryption))
        return ZipError{"unsupported Zip archive: encrypted entries are not supported", "it is encrypted"};
    if (entry.method != static_cast<uint16_t>(Method::Stored) && entry.method != static_cast<uint16_t>(Method::Deflate))
        return ZipError{"compression method not supported: " + std::to_string(entry.method),
                        "its compression method " + std::to_string(entry.method) + " is not supported"};
    Located at = locate(index);
    if (at.fault) return std::move(at.fault);
    if (entry.compressed_size > bytes_.size() - at.data_offset)
        return ZipError{"invalid Zip archive: data of " + quote(entry.name) + " runs past the end of the data",
                        "its data is damaged: data runs past the end of the archive"};
    return std::nullopt;
}

Result<std::string, ZipError> ZipReader::read(std::string_view name) const {
    auto index = find(name);
    if (!index) return Err(ZipError{"specified file not found in archive"});
    return read(*index);
}

Result<std::string, ZipError> ZipReader::read(size_t index) const {
    if (auto fault = check_entry(index)) return Err(std::move(*fault));
    const Entry& entry = entries_[index];
    const std::string quoted = quote(entry.name);
    // The archive layer's message names the entry; the entry's own fault
    // says the same for a caller that names it.
    auto damaged = [&](std::string why, std::string fault) {
        return Err(ZipError{"invalid Zip archive: " + quoted + " " + std::move(why), "its data is damaged: " + std::move(fault)});
    };
    const uint64_t size = entry.uncompressed_size;
    if (size > inflate_limit_ - std::min(inflated_, inflate_limit_))
        return Err(ZipError{"invalid Zip archive: reading " + quoted + " would decompress more than the archive's budget",
                            "it would decompress past the archive's budget"});
    const char* data = bytes_.data() + locate(index).data_offset;
    const uint64_t stored = entry.compressed_size;
    std::string out;
    if (entry.method == static_cast<uint16_t>(Method::Stored)) {
        if (stored != size) return damaged("is stored with two different sizes", "stored with two different sizes");
        out.assign(data, size);
    } else {
        if (size / kMaxDeflateRatio > stored + kDeflateRatioSlack)
            return damaged("declares more data than DEFLATE can produce from it", "more declared than DEFLATE can produce");
        if (!decompressor_) {
            decompressor_ = std::make_unique<Decompressor>();
            if (!decompressor_->d) throw std::bad_alloc();
        }
        out.resize(size);
        size_t produced = 0;
        libdeflate_result r = libdeflate_deflate_decompress(decompressor_->d, data, stored, out.data(), size, &produced);
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE)
            return damaged("decompresses past its declared size", "more data than its declared size");
        if (r != LIBDEFLATE_SUCCESS) return damaged("is not valid DEFLATE data", "not valid DEFLATE data");
        if (produced != size)
            return damaged("decompresses to less than its declared size", "less data than its declared size");
    }
    inflated_ += size;
    if (libdeflate_crc32(0, out.data(), out.size()) != entry.crc32) return damaged("fails its CRC-32 check", "CRC-32 mismatch");
    return out;
}

}  // namespace quillery::zip
