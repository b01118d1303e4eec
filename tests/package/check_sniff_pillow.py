"""Image sniffing against images Pillow writes (sizes and densities known).

Usage: check_sniff_pillow.py SNIFF_TOOL   (run by ctest)"""
import os
import subprocess
import sys
import tempfile

try:
    from PIL import Image
except ImportError:
    print("Pillow is not installed (tools/setup.sh installs it); skipping")
    sys.exit(0)

TOOL = sys.argv[1]
rgb = Image.new("RGB", (123, 45), (200, 10, 10))
cases = [
    # name, save arguments, expected line
    ("a.png", {"format": "PNG"}, "png image/png 123 45 72 72"),
    ("b.png", {"format": "PNG", "dpi": (300, 150)}, "png image/png 123 45 299 150"),
    ("c.jpg", {"format": "JPEG"}, "jpeg image/jpeg 123 45 72 72"),
    ("d.jpg", {"format": "JPEG", "dpi": (300, 200)}, "jpeg image/jpeg 123 45 300 200"),
    ("e.jpg", {"format": "JPEG", "progressive": True, "dpi": (96, 96)}, "jpeg image/jpeg 123 45 96 96"),
    ("f.gif", {"format": "GIF"}, "gif image/gif 123 45 72 72"),
    ("g.webp", {"format": "WEBP", "lossless": False}, "webp image/webp 123 45 96 96"),
    ("h.webp", {"format": "WEBP", "lossless": True}, "webp image/webp 123 45 96 96"),
    ("i.tiff", {"format": "TIFF"}, "tiff image/tiff 123 45 72 72"),
    ("j.tiff", {"format": "TIFF", "dpi": (300, 300)}, "tiff image/tiff 123 45 300 300"),
    ("k.bmp", {"format": "BMP"}, "none"),
]
failures = 0
with tempfile.TemporaryDirectory() as tmp:
    paths = []
    for name, kwargs, _ in cases:
        path = os.path.join(tmp, name)
        rgb.save(path, **kwargs)
        paths.append(path)
    # A JPEG carrying Exif resolution beside JFIF: Exif wins.
    exif = Image.Exif()
    exif[282] = 600
    exif[283] = 600
    exif[296] = 2
    path = os.path.join(tmp, "exif.jpg")
    rgb.save(path, format="JPEG", dpi=(72, 72), exif=exif.tobytes())
    paths.append(path)
    cases.append(("exif.jpg", {}, "jpeg image/jpeg 123 45 600 600"))
    # Extended WebP (with an alpha channel and EXIF).
    path = os.path.join(tmp, "x.webp")
    Image.new("RGBA", (1000, 2), (0, 0, 0, 0)).save(path, format="WEBP", exif=exif.tobytes())
    paths.append(path)
    cases.append(("x.webp", {}, "webp image/webp 1000 2 96 96"))
    out = subprocess.run([TOOL] + paths, capture_output=True, text=True, check=True).stdout.splitlines()
    for (name, _, expected), got in zip(cases, out):
        if got != expected:
            failures += 1
            print("FAIL %s: got %r, expected %r" % (name, got, expected))
if failures:
    sys.exit(1)
print("all sniffing checks passed")
