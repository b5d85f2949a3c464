#!/usr/bin/env python3
"""1000 downloads in a row through one virtual device.

The host is one long-lived process, pelmora-job-bench, that runs
RunDownloadJob once per download as the desktop program's worker does (a
pelmora-cli per download would start afresh each time and show nothing). The
device is one pelmora-loader serving every download. For both, the open
descriptors (/proc/PID/fd) and the resident memory (VmRSS) are printed at
the start, after the first download (once everything a download needs has
been set up), and at the end. Goal: the end equals the first download.

    bench/soak_bench.py [--build build/default] [--runs 1000] [--size 2000] [--baud 0]
"""
import argparse
import os
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def figures(pid):
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    with open(f"/proc/{pid}/status") as status:
        rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
    return fds, rss


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(REPO, "build", "default"),
                        help="build folder holding bench/pelmora-job-bench and tools/loader/pelmora-loader")
    parser.add_argument("--runs", type=int, default=1000, help="downloads (default 1000)")
    parser.add_argument("--size", type=int, default=2000, help="image size in bytes (default 2000)")
    parser.add_argument("--baud", type=int, default=0,
                        help="the device's emulated line (default 0: bytes cross at once)")
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench", "pelmora-job-bench")
    loader = os.path.join(args.build, "tools", "loader", "pelmora-loader")
    for program in (bench, loader):
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} not found: build first, or name the build folder with --build")

    with tempfile.TemporaryDirectory(prefix="pelmora-soak-") as work:
        image = os.path.join(work, "image.bin")
        received = os.path.join(work, "received.bin")
        with open(image, "wb") as f:
            f.write(os.urandom(args.size))
        device = subprocess.Popen([loader, "--baud", str(args.baud), "--out", received],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            port = device.stdout.readline().strip()
            device_start = figures(device.pid)
            host = subprocess.Popen([bench, "soak", "--port", port, "--image", image, "--runs", str(args.runs),
                                     "--baud", str(max(args.baud, 9600))], stdout=subprocess.PIPE, text=True)
            host_lines = [host.stdout.readline().strip()]     # start
            host_lines.append(host.stdout.readline().strip())  # after the first download
            device_first = figures(device.pid)
            rest = host.stdout.read().strip().splitlines()
            status = host.wait()
            device_end = figures(device.pid)
        finally:
            device.terminate()
            device.wait()
        with open(image, "rb") as a, open(received, "rb") as b:
            same = a.read() == b.read()

    host_lines += rest
    print(f"{args.runs} downloads of {args.size} bytes, line {args.baud or 'not emulated'}")
    print("host (pelmora-job-bench, RunDownloadJob in one process):")
    for line in host_lines:
        print(f"  {line}")
    print("device (pelmora-loader):")
    print(f"  start: fds {device_start[0]} rss {device_start[1]} KiB")
    print(f"  after 1: fds {device_first[0]} rss {device_first[1]} KiB")
    print(f"  after {args.runs}: fds {device_end[0]} rss {device_end[1]} KiB")
    host_first = host_lines[1].split(": ", 1)[1]
    host_end = host_lines[2].split(": ", 1)[1]
    equal = host_first == host_end and device_first == device_end
    print(f"last image received intact: {'yes' if same else 'no'}")
    print(f"end equals first download: {'yes' if equal else 'no'} (goal: equal)")
    if status != 0 or not same:
        sys.exit(1)


if __name__ == "__main__":
    main()
