"""Damage done to one entry of a ZIP package, for the readers' tests of
parts that are there but cannot be read: a flipped byte in its compressed
data, a broken local header, the encryption flag; and the package again
without the entry, for the control that an absent part stays absent."""
import io
import struct
import zipfile
import zlib


def data_offset(data, name):
    """Where the data of the entry `name` starts (after its local header)."""
    info = zipfile.ZipFile(io.BytesIO(data)).getinfo(name)
    name_length, extra_length = struct.unpack("<HH", data[info.header_offset + 26:info.header_offset + 30])
    return info.header_offset + 30 + name_length + extra_length


def flipped(data, name):
    """`data` with one byte in the middle of the compressed data of the entry
    `name` flipped (the entry's local header says where its data starts)."""
    info = zipfile.ZipFile(io.BytesIO(data)).getinfo(name)
    at = data_offset(data, name) + info.compress_size // 2
    damaged_data = data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]
    try:
        zipfile.ZipFile(io.BytesIO(damaged_data)).read(name)
    except (zipfile.BadZipFile, zlib.error):  # as zipfile finds it too
        return damaged_data
    raise AssertionError(f"{name} reads without its byte")


def unsigned(data, name):
    """`data` with the signature of the entry `name`'s local header broken."""
    at = zipfile.ZipFile(io.BytesIO(data)).getinfo(name).header_offset
    return data[:at] + b"PK\x00\x00" + data[at + 4:]


def encrypted(data, name):
    """`data` with the entry `name` marked encrypted, in its local header and
    its central directory record."""
    out = bytearray(data)
    out[zipfile.ZipFile(io.BytesIO(data)).getinfo(name).header_offset + 6] |= 1
    at = struct.unpack("<I", data[-6:-2])[0]  # the central directory's offset
    while data[at:at + 4] == b"PK\x01\x02":
        n, e, c = struct.unpack("<HHH", data[at + 28:at + 34])
        if data[at + 46:at + 46 + n] == name.encode():
            out[at + 8] |= 1
        at += 46 + n + e + c
    return bytes(out)


def without(data, name):
    """The archive again, less its entry `name`."""
    source = zipfile.ZipFile(io.BytesIO(data))
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for info in source.infolist():
            if info.filename != name:
                z.writestr(info, source.read(info))
    return buf.getvalue()


def replaced(data, name, content):
    """The archive again, the entry `name` holding `content` instead."""
    source = zipfile.ZipFile(io.BytesIO(data))
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for info in source.infolist():
            z.writestr(info, content if info.filename == name else source.read(info))
    return buf.getvalue()
