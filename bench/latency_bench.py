#!/usr/bin/env python3
"""How fast Stop ends a download in each stage, on Linux and on Windows.

Measured in-process: pelmora-stop-bench runs the download jobs with
RunDownloadJob, a thread of its own calls RequestStop at a moment inside the
stage, and the figure is the time from that call to the "User Stop!" status
text (both steady-clock stamps in the same process). That leaves out the
signal delivery of the command line, which is the same in every stage.

The same benchmark built for Windows (build/mingw/bench/pelmora-stop-bench.exe)
runs under Wine in the prefix of scripts/windows-test.sh (build/mingw/wine/prefix,
or $WINEPREFIX), on COM9, which each device links there; both builds are
printed side by side. --no-wine measures the Linux build alone.

For each stage the device is set up so the stage lasts long enough:
  handshake      a device that never answers (--no-answer)
  readiness      a 1200 bit/s line: the size frame and its replies take 216 ms
  chunk-pause    the host's 100 ms pause after a chunk
  ack-wait       a device whose flash delay holds the acknowledgement 2 s
  blocked-write  pelmora-stalling-device, which stops reading after 64 chunks
  final-wait     a device that never confirms (--no-final)

    bench/latency_bench.py [--build build/default] [--wine-build build/mingw] [--runs 20] [--no-wine]
"""
import argparse
import os
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

STAGES = [
    ("handshake", ["--no-answer"], 4096),
    ("readiness", ["--baud", "1200"], 4096),
    ("chunk-pause", [], 16384),
    ("ack-wait", ["--flash-delay", "2000"], 16384),
    ("blocked-write", None, 512 * 1024),
    ("final-wait", ["--no-final"], 4096),
]
GOAL_MS = 15.0
WINE_COM = "COM9"


def wine_prefix():
    return os.environ.get("WINEPREFIX", os.path.join(REPO, "build", "mingw", "wine", "prefix"))


def wine_env():
    env = dict(os.environ)
    env["WINEPREFIX"] = wine_prefix()
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    return env


def run_stage(build, stage, loader_args, size, runs, work):
    """One stage on one build: the bench's line, e.g. 'handshake: median 0.10 ms, worst 0.15 ms of 20'."""
    image = os.path.join(work, f"{stage}.bin")
    with open(image, "wb") as f:
        f.write(os.urandom(size))
    link = []
    if build["wine"]:
        link_path = os.path.join(wine_prefix(), "dosdevices", WINE_COM.lower())
        if os.path.lexists(link_path):
            os.remove(link_path)
        link = ["--link", link_path]
    if loader_args is None:
        device_command = [build["stalling"]] + link
    else:
        device_command = [build["loader"], "--out", os.path.join(work, "received.bin")] + loader_args + link
    device_proc = subprocess.Popen(device_command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
    try:
        device = device_proc.stdout.readline().strip()
        if not device:
            raise RuntimeError(f"{stage}: the device printed no path")
        if build["wine"]:
            command = ["wine", build["bench"], "--port", WINE_COM, "--image", "Z:" + image]
            env = wine_env()
        else:
            command = [build["bench"], "--port", device, "--image", image]
            env = None
        command += ["--stage", stage, "--runs", str(runs)]
        result = subprocess.run(command, capture_output=True, text=True, timeout=600, env=env)
    finally:
        device_proc.stdin.close()
        device_proc.terminate()
        device_proc.wait()
    line = next((l.strip() for l in result.stdout.splitlines() if l.startswith(stage + ":")), None)
    if result.returncode != 0 or line is None:
        raise RuntimeError(f"{stage} ({build['name']}): {result.stderr.strip() or result.stdout.strip()}")
    return line[len(stage) + 1:].strip()


def worst_ms(figure):
    return float(figure.split("worst ")[1].split(" ms")[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(REPO, "build", "default"),
                        help="Linux build folder holding bench/pelmora-stop-bench, bench/pelmora-stalling-device "
                             "and tools/loader/pelmora-loader")
    parser.add_argument("--wine-build", default=os.path.join(REPO, "build", "mingw"),
                        help="Windows build folder holding bench/pelmora-stop-bench.exe (default build/mingw)")
    parser.add_argument("--no-wine", action="store_true", help="measure the Linux build only")
    parser.add_argument("--runs", type=int, default=20, help="stops per stage (default 20)")
    args = parser.parse_args()
    loader = os.path.join(args.build, "tools", "loader", "pelmora-loader")
    stalling = os.path.join(args.build, "bench", "pelmora-stalling-device")
    builds = [{"name": "Linux", "bench": os.path.join(args.build, "bench", "pelmora-stop-bench"), "wine": False}]
    if not args.no_wine:
        builds.append({"name": "Windows under Wine",
                       "bench": os.path.join(args.wine_build, "bench", "pelmora-stop-bench.exe"), "wine": True})
    for program in [loader, stalling] + [b["bench"] for b in builds if not b["wine"]]:
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} not found: build first, or name the build folder with --build")
    for build in builds:
        build.update(loader=loader, stalling=stalling)
        if build["wine"]:
            if not os.path.isfile(build["bench"]):
                sys.exit(f"{build['bench']} not found: cmake --build --preset mingw, or --no-wine")
            if not os.path.isdir(wine_prefix()):
                sys.exit(f"{wine_prefix()}: no Wine prefix (scripts/windows-test.sh makes it)")
    print(f"{'stage':<15}" + "".join(f"{b['name']:<36}" for b in builds), flush=True)
    worst = {b["name"]: 0.0 for b in builds}
    with tempfile.TemporaryDirectory(prefix="pelmora-latency-") as work:
        for stage, loader_args, size in STAGES:
            cells = []
            for build in builds:
                figure = run_stage(build, stage, loader_args, size, args.runs, work)
                worst[build["name"]] = max(worst[build["name"]], worst_ms(figure))
                cells.append(figure.replace(f" of {args.runs}", ""))
            print(f"{stage:<15}" + "".join(f"{c:<36}" for c in cells), flush=True)
    print(f"({args.runs} stops per stage and build; from RequestStop to \"User Stop!\")")
    for name, ms in worst.items():
        print(f"worst of all stages, {name}: {ms:.2f} ms ({'yes' if ms <= GOAL_MS else 'no'}, goal {GOAL_MS:.0f} ms)")


if __name__ == "__main__":
    main()
