#!/usr/bin/env python3
"""Renders one case of material through the x86-64 bundles with the x86-64
render tool, and through the aarch64 bundles with the aarch64 render tool under
qemu-aarch64, and requires every output byte to be the same.

The case "window" takes a snapshot of each bundle's window on the X display
instead, and requires the same pixels (exit status 77 without a display).

usage: check_renders.py CASE X86_BUILD AARCH64_BUILD QEMU_ROOT WORK_DIR
       check_renders.py --list
"""
import math
import os
import random
import struct
import subprocess
import sys

# Each case: channels, rate, frames, what the input holds, the tool's options.
# "blocks" are lengths a host cuts its stream into at automation events.
CASES = {
    "defaults": (2, 48000, 24000, "music", []),
    "mono_driven_hard": (1, 44100, 22050, "music", ["--set", "Amount=0.9", "--set", "Snap=0.1"]),
    "automation_block_splits": (2, 48000, 24000, "music",
                                ["--block", "100,512,37,512,64,1024,16,300", "--set", "Amount=0.7",
                                 "--set", "Snap=0.8", "--set", "Output=0.3"]),
    "non_finite_samples": (2, 48000, 12000, "non-finite", ["--set", "Amount=0.8"]),
    "rate_22050": (2, 22050, 11025, "music", ["--set", "Amount=0.6"]),
    "rate_96000": (2, 96000, 48000, "music", ["--set", "Amount=0.6"]),
    "rate_192000": (2, 192000, 48000, "music", ["--set", "Amount=0.6"]),
}


def write_float_wav(path, channels, rate, frames):
    """32-bit float WAV, so that NaN and infinities reach the plug-in as they are."""
    data = bytearray()
    for frame in frames:
        for sample in frame[:channels]:
            data += struct.pack("<f", sample)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3, channels, rate,
                         rate * channels * 4, channels * 4, 32, b"data", len(data))
    with open(path, "wb") as wav:
        wav.write(header + data)


def material(kind, channels, rate, count):
    """Tones over a kick-like low burst and noise, loud enough to drive every band."""
    random.seed(count + rate)
    frames = []
    for i in range(count):
        t = i / rate
        low = 0.8 * math.sin(2 * math.pi * 60 * t) * math.exp(-8 * (t % 0.25))
        mid = 0.4 * math.sin(2 * math.pi * 1200 * t + 0.3)
        high = 0.2 * (random.random() * 2 - 1)
        left = low + mid + high
        right = low - 0.5 * mid + 0.3 * (random.random() * 2 - 1)
        frames.append([left, right])
    if kind == "non-finite":
        for i, value in ((300, math.nan), (301, math.inf), (4000, -math.inf), (7000, math.nan)):
            frames[i][0] = value
        frames[5000][1] = math.nan
    return frames


def compare_windows(tools, work):
    """The window at a setting, through each bundle, at the desktop's scale and
    at a host scale of 2 (the double-density artwork one to one), as the same
    pixels on both."""
    from PIL import Image

    if not os.environ.get("DISPLAY"):
        print("the window snapshot needs an X display (run under xvfb-run)")
        return 77
    failures = 0
    for bundle in ("Karvel.vst3", "Karvel.lv2"):
        for scale in (None, "2"):
            pixels = {}
            for architecture, (tool, build) in tools.items():
                out = os.path.join(work, f"window-{bundle}-{scale or 'desktop'}-{architecture}.png")
                subprocess.run(tool + ["--plugin", os.path.join(build, bundle), "--snapshot", out, "--set",
                                       "Amount=0.8", "--set", "Snap=0.3"] + (["--scale", scale] if scale else []),
                               check=True)
                with Image.open(out) as image:
                    pixels[architecture] = (image.size, image.convert("RGBA").tobytes())
            (size, x86), (_, arm) = pixels["x86_64"], pixels["aarch64"]
            differing = sum(1 for i in range(0, min(len(x86), len(arm)), 4) if x86[i:i + 4] != arm[i:i + 4])
            what = f"window, {bundle}, scale {scale or 'of the desktop'}"
            if x86 == arm:
                print(f"{what}: {size[0]} x {size[1]}, the same pixels on x86-64 and aarch64")
            else:
                print(f"{what}: {differing} pixels differ between x86-64 and aarch64")
                failures += 1
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--list"]:
        print(";".join(list(CASES) + ["window"]))
        return 0
    if len(sys.argv) != 6 or sys.argv[1] not in list(CASES) + ["window"]:
        print(__doc__, file=sys.stderr)
        return 2
    case, x86_build, aarch64_build, qemu_root, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    tools = {
        "x86_64": ([os.path.join(x86_build, "bin", "karvel-render")], x86_build),
        "aarch64": (["qemu-aarch64", "-L", qemu_root, os.path.join(aarch64_build, "bin", "karvel-render")],
                    aarch64_build),
    }
    if case == "window":
        return compare_windows(tools, work)

    channels, rate, count, kind, options = CASES[case]
    source = os.path.join(work, f"{case}.wav")
    write_float_wav(source, channels, rate, material(kind, channels, rate, count))
    failures = 0
    for bundle in ("Karvel.vst3", "Karvel.lv2"):
        outputs = {}
        for architecture, (tool, build) in tools.items():
            out = os.path.join(work, f"{case}-{bundle}-{architecture}.wav")
            if os.path.exists(out):
                os.remove(out)
            subprocess.run(tool + ["--plugin", os.path.join(build, bundle), "--in", source, "--out", out] + options,
                           check=True)
            with open(out, "rb") as rendered:
                outputs[architecture] = rendered.read()
        x86, arm = outputs["x86_64"], outputs["aarch64"]
        with open(source, "rb") as original:
            if x86[44:] == original.read()[44:]:
                print(f"{case}, {bundle}: the render left the input unchanged")
                failures += 1
        if x86 == arm:
            print(f"{case}, {bundle}: {len(x86)} bytes, the same on x86-64 and aarch64")
            continue
        failures += 1
        first = next((i for i in range(min(len(x86), len(arm))) if x86[i] != arm[i]), min(len(x86), len(arm)))
        print(f"{case}, {bundle}: x86-64 wrote {len(x86)} bytes, aarch64 {len(arm)}; first difference at byte {first}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
