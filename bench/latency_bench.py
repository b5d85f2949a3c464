#!/usr/bin/env python3
"""How fast Stop ends a download in each stage.

Measured in-process: pelmora-job-bench runs the download jobs with
RunDownloadJob, a thread of its own sets g_bStop at a moment inside the
stage, and the figure is the time from that store to the "User Stop!"
status text (both steady-clock stamps in the same process). That leaves out
the signal delivery of the command line, which is the same in every stage.

For each stage the virtual device is set up so the stage lasts long enough:
  handshake      a device that never answers (--no-answer)
  readiness      a 1200 bit/s line: the size frame and its replies take 216 ms
  chunk-pause    the host's 100 ms pause after a chunk
  ack-wait       a device whose flash delay holds the acknowledgement 2 s
  blocked-write  the bench's own pseudo-terminal that stops reading
  final-wait     a device that never confirms (--no-final)

    bench/latency_bench.py [--build build/default] [--runs 20]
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


def run_stage(bench, loader, stage, loader_args, size, runs, work):
    image = os.path.join(work, f"{stage}.bin")
    with open(image, "wb") as f:
        f.write(os.urandom(size))
    device_proc = None
    command = [bench, "stop", "--stage", stage, "--image", image, "--runs", str(runs)]
    try:
        if loader_args is not None:
            device_proc = subprocess.Popen([loader, "--out", os.path.join(work, "received.bin")] + loader_args,
                                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            command += ["--port", device_proc.stdout.readline().strip()]
        result = subprocess.run(command, capture_output=True, text=True, timeout=600)
    finally:
        if device_proc is not None:
            device_proc.terminate()
            device_proc.wait()
    if result.returncode != 0:
        raise RuntimeError(f"{stage}: {result.stderr.strip()}")
    return result.stdout.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(REPO, "build", "default"),
                        help="build folder holding bench/pelmora-job-bench and tools/loader/pelmora-loader")
    parser.add_argument("--runs", type=int, default=20, help="stops per stage (default 20)")
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench", "pelmora-job-bench")
    loader = os.path.join(args.build, "tools", "loader", "pelmora-loader")
    for program in (bench, loader):
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} not found: build first, or name the build folder with --build")
    worst = 0.0
    with tempfile.TemporaryDirectory(prefix="pelmora-latency-") as work:
        for stage, loader_args, size in STAGES:
            line = run_stage(bench, loader, stage, loader_args, size, args.runs, work)
            print(f"Stop in {line}", flush=True)
            worst = max(worst, float(line.split("worst ")[1].split(" ms")[0]))
    print(f"worst of all stages: {worst:.2f} ms ({'yes' if worst <= GOAL_MS else 'no'}, goal {GOAL_MS:.0f} ms)")


if __name__ == "__main__":
    main()
