#!/usr/bin/env python3
"""1000 downloads in a row through one virtual device.

The host is one long-lived process, pelmora-job-bench, that runs
RunDownloadJob once per download as the desktop program's worker does (a
pelmora-cli per download would start afresh each time and show nothing). The
device is one pelmora-loader serving every download. For both, the open
descriptors (/proc/PID/fd) and the resident memory (VmRSS, and RssAnon: the
part that is no file's, where a leak would show) are printed at the start,
after the first and the hundredth download, and at the end. Goal: equal (the
first download sets up what every download needs, and the allocator settles
within the first hundred).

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
        fields = dict(line.split(":", 1) for line in status)
    return fds, int(fields["VmRSS"].split()[0]), int(fields["RssAnon"].split()[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(REPO, "build", "default"),
                        help="build folder holding bench/pelmora-job-bench and tools/loader/pelmora-loader")
    parser.add_argument("--runs", type=int, default=1000, help="downloads (default 1000)")
    parser.add_argument("--size", type=int, default=2000, help="image size in bytes (default 2000)")
    parser.add_argument("--device-log", metavar="FILE", help="keep the device's trace (--trace) in FILE")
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
        log = open(args.device_log, "w") if args.device_log else subprocess.DEVNULL
        trace = ["--trace"] if args.device_log else []
        device = subprocess.Popen([loader, "--baud", str(args.baud), "--out", received] + trace,
                                  stdout=subprocess.PIPE, stderr=log, text=True)
        try:
            port = device.stdout.readline().strip()
            device_figures = [("start", figures(device.pid))]
            host = subprocess.Popen([bench, "soak", "--port", port, "--image", image, "--runs", str(args.runs),
                                     "--baud", str(max(args.baud, 9600))], stdout=subprocess.PIPE, text=True)
            host_lines = []
            for line in host.stdout:
                host_lines.append(line.strip())
                # The host has just printed its figures: take the device's at the same point.
                if line.startswith("after "):
                    device_figures.append((line.split(":")[0], figures(device.pid)))
            status = host.wait()
        finally:
            device.terminate()
            device.wait()
        with open(image, "rb") as a, open(received, "rb") as b:
            same = a.read() == b.read()

    print(f"{args.runs} downloads of {args.size} bytes, line {args.baud or 'not emulated'}")
    print("host (pelmora-job-bench, RunDownloadJob in one process):")
    for line in host_lines:
        print(f"  {line}")
    print("device (pelmora-loader):")
    for when, (fds, rss, anon) in device_figures:
        print(f"  {when}: fds {fds} rss {rss} KiB anon {anon} KiB")
    host_figures = [line.split(": ", 1)[1] for line in host_lines if line.startswith(("start", "after"))]
    print(f"last image received intact: {'yes' if same else 'no'}")
    print(f"host: end equals start {'yes' if host_figures[0] == host_figures[-1] else 'no'}, "
          f"equals download 1 {'yes' if host_figures[1] == host_figures[-1] else 'no'}, "
          f"equals download 100 {'yes' if len(host_figures) > 3 and host_figures[2] == host_figures[-1] else 'no'}")
    device_only = [f for _, f in device_figures]
    print(f"device: end equals start {'yes' if device_only[0] == device_only[-1] else 'no'}, "
          f"equals download 1 {'yes' if device_only[1] == device_only[-1] else 'no'}, "
          f"equals download 100 {'yes' if len(device_only) > 3 and device_only[2] == device_only[-1] else 'no'}")
    if status != 0 or not same:
        sys.exit(1)


if __name__ == "__main__":
    main()
