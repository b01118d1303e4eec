"""Package foundations throughput beside Python's zipfile and xml.etree, on
the same data in the same run: writing and reading back a 50 MB package of
text parts, and tokenizing a 50 MB XML part. Also the peak memory a whole
package read adds, against the uncompressed size of its parts.

    QUILLERY_BUILD_DIR=build python3 bench/bench_package.py [--mb 50]

Times are the best of three; other work on the machine makes them noisy.
"""
import argparse
import io
import json
import os
import random
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
import xml.parsers.expat
import zipfile
import zlib

WORDS = ("the quick brown fox jumps over lazy dog lorem ipsum dolor sit amet consectetur adipiscing elit sed do "
         "eiusmod tempor incididunt ut labore et dolore magna aliqua document paragraph table heading caption "
         "Zürich naïve café 東京 Ελληνικά").split()


def paragraph(rnd):
    runs = []
    for _ in range(rnd.randint(1, 4)):
        text = " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(3, 25)))
        text = text.replace("&", "&amp;")
        bold = '<w:rPr><w:b/></w:rPr>' if rnd.random() < 0.2 else ""
        runs.append('<w:r>%s<w:t xml:space="preserve">%s &amp; more</w:t></w:r>' % (bold, text))
    return '<w:p w14:paraId="%08X"><w:pPr><w:pStyle w:val="Normal"/></w:pPr>%s</w:p>' % (rnd.getrandbits(32), "".join(runs))


def xml_part(rnd, size):
    head = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<w:document '
            'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
            'xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"><w:body>')
    parts = [head]
    n = len(head)
    while n < size:
        p = paragraph(rnd)
        parts.append(p)
        n += len(p.encode())
    parts.append("</w:body></w:document>")
    return "".join(parts).encode()


def bomb(path, declare_true_size):
    """A ZIP of 20 entries, each a DEFLATE stream of 10 MiB of zeros (200 MiB
    in all) declaring either 1,000 bytes or its true size."""
    zeros = bytes(10 << 20)
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    stream = c.compress(zeros) + c.flush()
    crc = zlib.crc32(zeros)
    declared = len(zeros) if declare_true_size else 1000
    out, central = bytearray(), bytearray()
    for i in range(20):
        name = b"word/part%02d.xml" % i
        offset = len(out)
        fields = (20, 0, 8, 0, 0x21, crc, len(stream), declared, len(name), 0)
        out += b"PK\x03\x04" + b"".join(v.to_bytes(n, "little") for v, n in zip(fields, (2, 2, 2, 2, 2, 4, 4, 4, 2, 2)))
        out += name + stream
        cfields = (20, 20, 0, 8, 0, 0x21, crc, len(stream), declared, len(name), 0, 0, 0, 0, 0, offset)
        central += b"PK\x01\x02" + b"".join(v.to_bytes(n, "little") for v, n in
                                             zip(cfields, (2, 2, 2, 2, 2, 2, 4, 4, 4, 2, 2, 2, 2, 2, 4, 4))) + name
    end = b"PK\x05\x06" + b"".join(v.to_bytes(n, "little") for v, n in
                                    zip((0, 0, 20, 20, len(central), len(out), 0), (2, 2, 2, 2, 4, 4, 2)))
    with open(path, "wb") as f:
        f.write(out + central + end)


def best(n, f):
    times = []
    for _ in range(n):
        t0 = time.perf_counter()
        f()
        times.append(time.perf_counter() - t0)
    return min(times)


def tool():
    build = os.environ.get("QUILLERY_BUILD_DIR", "build")
    path = os.path.join(build, "bench", "bench_package")
    if not os.path.exists(path):
        sys.exit("bench_package not built in %s (cmake --build %s --target bench_package)" % (build, build))
    return path


def run(*args):
    return json.loads(subprocess.run([tool(), *args], check=True, capture_output=True, text=True).stdout)


def mbs(nbytes, seconds):
    return nbytes / seconds / 1e6


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=int, default=50)
    args = ap.parse_args()
    rnd = random.Random(14)
    total = args.mb * 1000 * 1000
    with tempfile.TemporaryDirectory() as tmp:
        parts_dir = os.path.join(tmp, "parts")
        os.makedirs(parts_dir)
        names = []
        made = 0
        i = 0
        while made < total:
            data = xml_part(rnd, min(1 << 20, total - made))
            name = "part%04d.xml" % i
            with open(os.path.join(parts_dir, name), "wb") as f:
                f.write(data)
            names.append(name)
            made += len(data)
            i += 1
        ours_zip = os.path.join(tmp, "ours.zip")
        w = run("write", parts_dir, ours_zip)
        r = run("read", ours_zip)
        peak = run("peak", ours_zip)

        contents = {}
        for name in names:
            with open(os.path.join(parts_dir, name), "rb") as f:
                contents[name] = f.read()

        def py_write():
            buf = io.BytesIO()
            with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
                for name in names:
                    z.writestr(name, contents[name])
            return buf

        py_w = best(3, py_write)
        with open(ours_zip, "rb") as f:
            ours_bytes = f.read()

        def py_read():
            with zipfile.ZipFile(io.BytesIO(ours_bytes)) as z:
                for info in z.infolist():
                    z.read(info)

        py_r = best(3, py_read)

        bombs = []
        for true_size in (False, True):
            path = os.path.join(tmp, "bomb%d.zip" % true_size)
            bomb(path, true_size)
            bombs.append(run("bomb", path))

        big = xml_part(rnd, total)
        big_path = os.path.join(tmp, "big.xml")
        with open(big_path, "wb") as f:
            f.write(big)
        x = run("xml", big_path)
        py_tree = best(3, lambda: ET.fromstring(big))

        def expat_only():
            p = xml.parsers.expat.ParserCreate()
            p.Parse(big, True)

        py_expat = best(3, expat_only)

    print("package of %d text parts, %.1f MB uncompressed, %.1f MB as written by us" % (len(names), w["in"] / 1e6, w["out"] / 1e6))
    print("%-44s %10s %10s" % ("", "MB/s in", "MB/s zip"))
    print("%-44s %10.1f %10.1f" % ("write, ours (libdeflate level 6)", mbs(w["in"], w["s"]), mbs(w["out"], w["s"])))
    print("%-44s %10.1f %10.1f" % ("write, Python zipfile (zlib level 6)", mbs(w["in"], py_w), float("nan")))
    print("%-44s %10.1f %10.1f" % ("read back, ours (with budget and CRC)", mbs(r["out"], r["s"]), mbs(r["in"], r["s"])))
    print("%-44s %10.1f %10.1f" % ("read back, Python zipfile", mbs(r["out"], py_r), mbs(r["in"], py_r)))
    print("peak memory of one whole read: %.1f MB added for %.1f MB of parts (aim: parts + 16 MB)"
          % (peak["peak_kb"] / 1024, peak["out"] / 1e6))
    for b, label in zip(bombs, ("declaring 1,000 bytes each", "declaring their true size")):
        outcome = b["refused"] or "%d of %d entries refused" % (b["failed"], b["entries"])
        print("bomb of %.0f KB inflating to 200 MiB, %s: %s in %.3f s, %.1f MB peak"
              % (b["in"] / 1e3, label, outcome, b["s"], b["peak_kb"] / 1024))
    print("XML part of %.1f MB, %d events" % (x["in"] / 1e6, x["events"]))
    print("%-44s %10.1f" % ("tokenize, ours", mbs(x["in"], x["tokenize_s"])))
    print("%-44s %10.1f" % ("element tree, ours", mbs(x["in"], x["tree_s"])))
    print("%-44s %10.1f" % ("xml.etree.ElementTree.fromstring", mbs(x["in"], py_tree)))
    print("%-44s %10.1f" % ("expat alone, no handlers", mbs(x["in"], py_expat)))
    print("tokenizer / etree: %.1fx (aim: 5x)" % (py_tree / x["tokenize_s"]))


if __name__ == "__main__":
    main()
