"""The starting inputs of the text writers' fuzz target are documents the
JSON reader still takes whole: each reads back as itself, so a change of the
JSON form cannot leave the fuzzer starting from inputs it refuses."""
import pathlib

import pytest

import _quillery as q

SEEDS = sorted((pathlib.Path(__file__).resolve().parents[2] / "fuzz" / "seeds" / "fuzz_text_writers").iterdir())


@pytest.mark.parametrize("seed", SEEDS, ids=[p.name for p in SEEDS])
def test_text_writer_seeds_read_back_as_themselves(seed):
    text = seed.read_text(encoding="utf-8")
    assert q.convert(text, "json", "json") == text
