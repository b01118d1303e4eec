"""Seed inputs for fuzz_md_write: trees of tables inside table cells (with
and without column widths), the shape whose grid tables were once measured
again at every level. Each seed is the byte string fuzz_md_write's tree
builder (an odd first byte) reads as that tree.

    python3 fuzz/fuzz_md_write_seeds.py OUT_DIR
"""
import os
import sys

# Byte values the tree builder reads (see Gen in fuzz_md_write.cpp).
TABLE, PARA, STR = 11, 1, 0
WIDTH_ONE = 129      # odd: a width of (129 >> 1) / 64 = 1.0
NO_WIDTH = 0         # even: the default width
WORD_A = 0           # the piece "a"


def para():
    # Para, one inline: a Str of one piece.
    return [PARA, 1, STR, 1, WORD_A]


def table(columns, cell_blocks, width):
    """A table of one body row whose cells each hold `cell_blocks`."""
    out = [TABLE, 0, 0, len(columns)]          # kind, no attributes, no caption, column count
    out += [width] * len(columns)
    out += [0, 1, 0, 1, len(columns)]          # no head rows; a body: no head rows, one row of n cells
    for blocks in cell_blocks:
        out += [0, 0, 0, len(blocks)]          # no attributes, alignment, no span, block count
        for b in blocks:
            out += b
    out += [0]                                 # no foot rows
    return out


def chain(depth, width):
    t = para()
    for _ in range(depth):
        t = table([0, 0], [[para(), t], [para()]], width)
    return bytes([1] + t)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in (("nested-tables-with-widths", chain(6, WIDTH_ONE)),
                       ("nested-tables", chain(6, NO_WIDTH))):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
