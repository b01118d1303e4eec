"""Our ZIP reader against archives Python's zipfile and Info-ZIP make, and
our writer's archives against Python's zipfile and `unzip -t`.

Usage: check_zip_tools.py ZIP_TOOL   (run by ctest)"""
import io
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

TOOL = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def our_list(path):
    out = subprocess.run([TOOL, "list", path], capture_output=True, check=False).stdout.decode()
    entries = []
    for line in out.splitlines():
        name, _, data = line.partition(" ")
        if name == "!":
            return data
        entries.append((bytes.fromhex(name), data if data.startswith("!") else bytes.fromhex(data)))
    return entries


def python_archive(path, zip64=False, comment=b"", prefix=b""):
    rnd = random.Random(7)
    members = [
        ("mimetype", b"application/epub+zip", zipfile.ZIP_STORED),
        ("word/document.xml", b"<w:document>" + b"<w:p/>" * 5000 + b"</w:document>", zipfile.ZIP_DEFLATED),
        ("media/\u00e4\u00f6\u00fc.bin", bytes(rnd.randrange(256) for _ in range(100000)), zipfile.ZIP_DEFLATED),
        ("empty", b"", zipfile.ZIP_DEFLATED),
        ("dir/", b"", zipfile.ZIP_STORED),
    ]
    buf = io.BytesIO()
    buf.write(prefix)
    with zipfile.ZipFile(buf, "w") as z:
        z.comment = comment
        for name, data, method in members:
            info = zipfile.ZipInfo(name, (2001, 2, 3, 4, 5, 6))
            info.compress_type = method
            with z.open(info, "w", force_zip64=zip64) as f:
                f.write(data)
    with open(path, "wb") as f:
        f.write(buf.getvalue())
    return [(n.encode(), d) for n, d, _ in members]


with tempfile.TemporaryDirectory() as tmp:
    # Our reader reads what zipfile writes, ZIP64 and prefixes included.
    for label, kwargs in [
        ("plain", {}),
        ("zip64", {"zip64": True}),
        ("comment", {"comment": b"made by a test"}),
        ("prefix", {"prefix": b"#!/bin/sh\necho self-extracting\n" * 10}),
    ]:
        path = os.path.join(tmp, label + ".zip")
        expected = python_archive(path, **kwargs)
        check(our_list(path) == expected, "reader vs zipfile: " + label)

    # Methods we do not read are reported per entry, the rest still read.
    path = os.path.join(tmp, "methods.zip")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("bz", b"x" * 100, zipfile.ZIP_BZIP2)
        z.writestr("lz", b"y" * 100, zipfile.ZIP_LZMA)
        z.writestr("ok", b"z" * 100, zipfile.ZIP_DEFLATED)
    listed = our_list(path)
    check(listed[0][1] == "! compression method not supported: 12", "bzip2 refused: %r" % (listed[0][1],))
    check(listed[1][1] == "! compression method not supported: 14", "lzma refused")
    check(listed[2][1] == b"z" * 100, "deflate beside them reads")

    # Info-ZIP's archives carry extra fields and data descriptors.
    if shutil.which("zip"):
        src = os.path.join(tmp, "src")
        os.makedirs(src)
        with open(os.path.join(src, "a.txt"), "wb") as f:
            f.write(b"hello zip\n" * 1000)
        with open(os.path.join(src, "b.txt"), "wb") as f:
            f.write(b"")
        path = os.path.join(tmp, "infozip.zip")
        subprocess.run(["zip", "-q", "-X", "-r", path, "a.txt", "b.txt"], cwd=src, check=True)
        check(our_list(path) == [(b"a.txt", b"hello zip\n" * 1000), (b"b.txt", b"")], "reader vs Info-ZIP")
        # Streamed input gives data descriptors and ZIP64-ready headers.
        piped = os.path.join(tmp, "piped.zip")
        with open(os.path.join(src, "a.txt"), "rb") as f:
            subprocess.run(["zip", "-q", "-", "-"], stdin=f, stdout=open(piped, "wb"), check=True)
        check(our_list(piped) == [(b"-", b"hello zip\n" * 1000)], "reader vs Info-ZIP streaming")
    else:
        print("note: Info-ZIP `zip` not installed; its archives are not tried")

    # Our writer's archives open in zipfile and pass `unzip -t`.
    source = os.path.join(tmp, "plain.zip")
    expected = python_archive(source)
    ours = os.path.join(tmp, "ours.zip")
    subprocess.run([TOOL, "copy", source, ours], check=True)
    with zipfile.ZipFile(ours) as z:
        check(z.testzip() is None, "zipfile testzip")
        infos = z.infolist()
        check([(i.filename.encode(), z.read(i)) for i in infos] == expected, "zipfile reads what we wrote")
        check(all(i.date_time == (1980, 1, 1, 0, 0, 0) for i in infos), "every entry dated 1980-01-01 00:00:00")
        check(infos[0].filename == "mimetype" and infos[0].compress_type == zipfile.ZIP_STORED, "mimetype first, stored")
        check(all(i.compress_type == zipfile.ZIP_DEFLATED for i in infos[1:]), "the rest DEFLATE")
        check(all(i.extra == b"" for i in infos), "no extra fields")
    with open(ours, "rb") as f:
        data = f.read()
    check(data[30:38] == b"mimetype" and data[38:58] == b"application/epub+zip", "mimetype at byte 30")
    again = os.path.join(tmp, "again.zip")
    subprocess.run([TOOL, "copy", source, again], check=True)
    with open(again, "rb") as f:
        check(f.read() == data, "byte-identical output")
    if shutil.which("unzip"):
        r = subprocess.run(["unzip", "-t", ours], capture_output=True, text=True)
        check(r.returncode == 0 and "No errors detected" in r.stdout, "unzip -t: " + r.stdout + r.stderr)
    else:
        print("note: `unzip` not installed; unzip -t is not run")

if failures:
    sys.exit(1)
print("all ZIP checks passed")
