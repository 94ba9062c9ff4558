#!/usr/bin/env python3
"""The LV2 bundle checked by tools that no one here wrote.

usage: lv2_hosts.py validate BUNDLE
       lv2_hosts.py jalv BUNDLE URI

validate: the bundle's Turtle against the installed LV2 specifications
          (lv2_validate).
jalv:     jalv loads the plug-in as a client of a headless JACK server on its
          dummy driver; a metronome plays into it, and its output is recorded
          beside the metronome, so the run proves that audio went through it.
"""
import glob
import os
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


def run_in_jalv(bundle, uri):
    home = tempfile.mkdtemp(prefix="karvel-jalv-")
    server = f"karvel-test-{os.getpid()}"
    env = dict(os.environ, HOME=home, JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1",
               JACK_NO_AUDIO_RESERVATION="1", LV2_PATH=os.path.dirname(os.path.abspath(bundle)))
    env.pop("DISPLAY", None)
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
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "validate":
        return validate(sys.argv[2])
    if len(sys.argv) == 4 and sys.argv[1] == "jalv":
        return run_in_jalv(sys.argv[2], sys.argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
