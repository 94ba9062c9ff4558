#!/usr/bin/env python3
"""The LV2 bundle checked by tools that no one here wrote.

usage: lv2_hosts.py validate BUNDLE
       lv2_hosts.py jalv BUNDLE URI
       lv2_hosts.py jalv-window BUNDLE URI

validate: the bundle's Turtle against the LV2 vocabularies lv2-dev installs
          (lv2_validate).
jalv:     jalv loads the plug-in as a client of a headless JACK server on its
          dummy driver; a metronome plays into it, and its output is recorded
          beside the metronome, so the run proves that audio went through it.
jalv-window: jalv's GTK 3 window with the plug-in's inside, on an X server of
          the test's own whose desktop publishes a scale (GDK_SCALE, Xft.dpi):
          the plug-in's window must fill jalv's exactly, at the desktop's scale.
"""
import ctypes
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave


def validate(bundle):
    files = sorted(glob.glob(os.path.join(bundle, "*.ttl")))
    if not files:
        print(f"{bundle}: no Turtle files")
        return 1
    result = subprocess.run(["lv2_validate", *files], capture_output=True, text=True)
    report = result.stdout + result.stderr
    print(report)
    # sord_validate reports problems as errors and warnings and does not
    # always say so in its exit status.
    if result.returncode != 0 or "error:" in report or "warning:" in report:
        return 1
    print(f"{bundle}: {len(files)} Turtle files valid")
    return 0


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise RuntimeError(f"timed out waiting for {what}")


def jack_ports(env):
    result = subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True)
    return result.stdout.split("\n") if result.returncode == 0 else []


def read_channels(path):
    with wave.open(path, "rb") as recording:
        channels, width, frames = recording.getnchannels(), recording.getsampwidth(), recording.getnframes()
        data = recording.readframes(frames)
    if width != 2:
        raise RuntimeError(f"expected 16-bit samples, got {width * 8}-bit")
    samples = struct.unpack(f"<{len(data) // 2}h", data)
    return [samples[c::channels] for c in range(channels)]


def stop(processes):
    """Ends the processes a test started, the last started first."""
    for process in reversed(processes):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()


def run_in_jalv(bundle, uri):
    home = tempfile.mkdtemp(prefix="karvel-jalv-")
    server = f"karvel-test-{os.getpid()}"
    env = dict(os.environ, HOME=home, JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1",
               JACK_NO_AUDIO_RESERVATION="1", LV2_PATH=os.path.dirname(os.path.abspath(bundle)))
    # No X server for this host. Left unset, the framework in the plug-in
    # falls back to display :0, which may be another test's private server;
    # when that one shuts down, the lost connection would end jalv.
    env["DISPLAY"] = ":59000"
    processes = []
    try:
        def start(*command):
            process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            processes.append(process)
            return process

        start("jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "512")
        wait_for(lambda: "system:playback_1" in jack_ports(env), 20, "the JACK server")

        host = start("jalv", "-x", "-n", "karvel", uri)
        wait_for(lambda: any(p.startswith("karvel:") for p in jack_ports(env)) or host.poll() is not None,
                 30, "jalv to register the plug-in's ports")
        if host.poll() is not None:
            print(host.stdout.read())
            print(f"jalv exited with status {host.returncode} before registering ports")
            return 1

        ports = [p for p in jack_ports(env) if p.startswith("karvel:")]
        print("plug-in ports:", " ".join(ports))
        inputs = [p for p in ports if "in" in p.split(":")[1].lower()]
        outputs = [p for p in ports if "out" in p.split(":")[1].lower()]
        if not inputs or not outputs:
            print("jalv shows no audio input or output port of the plug-in")
            return 1

        start("jack_metro", "-n", "metro", "-b", "240")
        wait_for(lambda: any(p.startswith("metro:") for p in jack_ports(env)), 10, "the metronome")
        click = [p for p in jack_ports(env) if p.startswith("metro:")][0]
        for port in inputs:
            subprocess.run(["jack_connect", click, port], env=env, check=True)

        recording = os.path.join(home, "recording.wav")
        subprocess.run(["jack_rec", "-f", recording, "-d", "2", "-b", "16", click, outputs[0]],
                       env=env, check=True, timeout=60, capture_output=True)

        if host.poll() is not None:
            print(host.stdout.read())
            print(f"jalv exited with status {host.returncode} while running")
            return 1

        played, processed = read_channels(recording)
        loudest_in, loudest_out = max(map(abs, played)), max(map(abs, processed))
        print(f"recorded {len(played)} frames: metronome peak {loudest_in}, plug-in output peak {loudest_out}")
        if loudest_in == 0:
            print("the metronome played nothing")
            return 1
        if loudest_out == 0:
            print("the plug-in in jalv gave silence for the metronome's clicks")
            return 1
        if list(played) == list(processed):
            print("the plug-in's output is the metronome unchanged; it did not process")
            return 1
        return 0
    finally:
        stop(processes)
        for process in processes:
            print(f"--- {process.args[0]} said:\n" + (process.stdout.read() or ""))
        shutil.rmtree(home, ignore_errors=True)


# (what the desktop publishes, the size jalv's window and the plug-in's take)
DESKTOPS = [
    ({}, None, (600, 512)),
    ({"GDK_SCALE": "2"}, None, (1200, 1024)),
    ({}, "Xft.dpi:\t192\n", (1200, 1024)),
    ({"GDK_SCALE": "2"}, "Xft.dpi:\t96\n", (1200, 1024)),
    ({}, "Xft.dpi:\t144\n", (900, 768)),
]


def start_private_display(processes):
    """Xvfb on a display number of its own choosing; returns ":N"."""
    read_end, write_end = os.pipe()
    process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
                                "-screen", "0", "2560x1600x24"],
                               pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    processes.append(process)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return ":" + number


def window_tree(env):
    """Each window under the root as (depth, name, width, height, id), in xwininfo's order."""
    result = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True)
    windows = []
    for line in result.stdout.split("\n"):
        found = re.match(r"^(\s+)(0x[0-9a-f]+) (\(has no name\)|\"[^\"]*\").*?\s(\d+)x(\d+)[+-]", line)
        if found:
            windows.append((len(found.group(1)), found.group(3).strip('"'), int(found.group(4)), int(found.group(5)),
                            int(found.group(2), 16)))
    return windows


def resize_window(env, window, width, height):
    """As a user drags the host's window larger (through libX11, with no tool for it)."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    display = x11.XOpenDisplay(env["DISPLAY"].encode())
    if not display:
        raise RuntimeError("cannot open " + env["DISPLAY"])
    x11.XResizeWindow(ctypes.c_void_p(display), ctypes.c_ulong(window), width, height)
    x11.XSync(ctypes.c_void_p(display), 0)
    x11.XCloseDisplay(ctypes.c_void_p(display))


def top_level_id(env):
    return next((window[4] for window in window_tree(env) if window[1] == "Karvel"), None)


def host_and_plugin_sizes(env):
    """jalv's top-level window named after the plug-in, and the deepest window in it."""
    windows = window_tree(env)
    for index, (depth, name, width, height, _) in enumerate(windows):
        if name != "Karvel":
            continue
        inside = []
        for window in windows[index + 1:]:
            if window[0] <= depth:
                break
            inside.append(window)
        if inside:
            deepest = max(inside, key=lambda window: window[0])
            return (width, height), (deepest[2], deepest[3])
    return None, None


def jalv_window(bundle, uri):
    if shutil.which("Xvfb") is None or shutil.which("xwininfo") is None or shutil.which("jalv.gtk3") is None:
        print("needs Xvfb, xwininfo and jalv.gtk3")
        return 77
    failures = 0
    for variables, resources, expected in DESKTOPS:
        home = tempfile.mkdtemp(prefix="karvel-jalv-")
        server = f"karvel-window-{os.getpid()}"
        env = dict(os.environ, HOME=home, JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1",
                   JACK_NO_AUDIO_RESERVATION="1", LV2_PATH=os.path.dirname(os.path.abspath(bundle)))
        env.pop("GDK_SCALE", None)
        processes = []
        what = " ".join([f"{k}={v}" for k, v in variables.items()] + ([repr(resources)] if resources else [])) \
            or "no desktop scale"
        try:
            env["DISPLAY"] = start_private_display(processes)
            if resources:
                subprocess.run(["xprop", "-root", "-format", "RESOURCE_MANAGER", "8s",
                                "-set", "RESOURCE_MANAGER", resources], env=env, check=True)
            processes.append(subprocess.Popen(["jackd", "--no-realtime", "-n", server, "-d", "dummy",
                                               "-r", "48000", "-p", "512"], env=env,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            wait_for(lambda: "system:playback_1" in jack_ports(env), 20, "the JACK server")
            processes.append(subprocess.Popen(["jalv.gtk3", "-n", "karvel", uri], env=dict(env, **variables),
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            # The sizes settle once GTK has laid the window out and the plug-in
            # has answered; they must then stay.
            seen = (None, None)
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                seen = host_and_plugin_sizes(env)
                if seen == (expected, expected):
                    time.sleep(1.5)
                    seen = host_and_plugin_sizes(env)
                    break
                time.sleep(0.2)
            host, plugin = seen
            verdict = "ok" if seen == (expected, expected) else "WRONG"
            print(f"{what}: jalv's window {host}, the plug-in's {plugin}, expected {expected}: {verdict}")
            failures += verdict != "ok"

            # Made larger, a GTK host sizes the plug-in's window to its new
            # frame in its own units; the window keeps its pixels instead.
            if "GDK_SCALE" in variables and verdict == "ok":
                resize_window(env, top_level_id(env), expected[0] + 200, expected[1] + 100)
                time.sleep(2)
                _, plugin = host_and_plugin_sizes(env)
                verdict = "ok" if plugin == expected else "WRONG"
                print(f"{what}: jalv's window made larger, the plug-in's {plugin}: {verdict}")
                failures += verdict != "ok"
        finally:
            stop(processes)
            shutil.rmtree(home, ignore_errors=True)
    return 1 if failures else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "validate":
        return validate(sys.argv[2])
    if len(sys.argv) == 4 and sys.argv[1] == "jalv":
        return run_in_jalv(sys.argv[2], sys.argv[3])
    if len(sys.argv) == 4 and sys.argv[1] == "jalv-window":
        return jalv_window(sys.argv[2], sys.argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
