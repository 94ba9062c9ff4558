#!/usr/bin/env python3
"""Writes the LV2 state fuzzer's seed corpus: the state property's text as an
LV2 host hands it back. Real saved states come from karvel-render through the
built LV2 bundle (defaults and edge values); every seed of the chunk fuzzer is
added in the same text form, and a few texts whose length prefix lies.

    tests/fuzz/make_lv2_corpus.py [BUILD_DIR]   (default: build)

The files are committed beside it in lv2-corpus/."""

import pathlib
import re
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
# The framework's own text form of a block of bytes: its size, a dot, then
# six bits a character, least significant bits first.
ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
STATE_PROPERTY = re.compile(r'<[^>]*:StateString>\s+"([^"]*)"')

RENDERED = {
    "defaults": [],
    "edges-low": ["Enable=off", "Amount=0", "Snap=0", "Output=0"],
    "edges-high": ["Enable=on", "Amount=1", "Snap=1", "Output=1"],
    "steps": ["Amount=0.001", "Snap=0.999", "Output=0.5005"],
}


def framework_text(data):
    bits = int.from_bytes(data, "little")
    count = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(ALPHABET[(bits >> (6 * i)) & 63] for i in range(count))


def rendered_states(build):
    render = build / "bin" / "karvel-render"
    bundle = build / "Karvel.lv2"
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        subprocess.run([build / "bin" / "karvel-demo", "generate", folder / "in.wav"], check=True,
                       stdout=subprocess.DEVNULL)
        for name, settings in RENDERED.items():
            state = folder / f"{name}.ttl"
            command = [render, "--plugin", bundle, "--in", folder / "in.wav", "--out", folder / "out.wav",
                       "--state-out", state]
            for setting in settings:
                command += ["--set", setting]
            # An empty home: a bundle in ~/.lv2 with the same URI would hide this one.
            subprocess.run(command, check=True, env={"HOME": str(folder), "PATH": "/usr/bin:/bin"})
            match = STATE_PROPERTY.search(state.read_text())
            assert match, f"no state property in {state}"
            yield f"rendered-{name}", match.group(1)


def cases(build):
    yield from rendered_states(build)
    for seed in sorted((HERE / "corpus").iterdir()):
        yield f"chunk-{seed.stem}", framework_text(seed.read_bytes())
    default = (HERE / "corpus" / "valid-defaults.bin").read_bytes()
    text = framework_text(default)
    body = text.split(".", 1)[1]
    yield "prefix-empty", "." + body
    yield "prefix-missing", body
    yield "prefix-zero", "0." + body
    yield "prefix-short", "20." + body
    yield "prefix-long", f"{len(default) + 500}." + body
    yield "prefix-negative", "-5." + body
    yield "prefix-huge", "4000000000." + body
    yield "prefix-digits", "1" * 40 + "." + body
    yield "characters-outside", text[:40] + "*/ \n~" + text[40:]
    yield "empty", ""


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
    folder = HERE / "lv2-corpus"
    for old in folder.glob("*.txt"):
        old.unlink()
    folder.mkdir(exist_ok=True)
    names = set()
    for name, text in cases(build):
        assert name not in names, name
        names.add(name)
        (folder / f"{name}.txt").write_text(text)
    print(f"{len(names)} seeds in {folder}")


if __name__ == "__main__":
    main()
