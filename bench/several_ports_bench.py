#!/usr/bin/env python3
"""Times pelmora-cli loading one image into many virtual devices at once.

For each device count N: starts `pelmora-loader --devices N --com 1 --baud B
--once` (N boards, published as COM1..COMN in a port folder of the bench's
own), runs `pelmora-cli --json -p COM1 ... -p COMN IMAGE`, checks that every
device received the image unchanged and that every job ended in success,
and reports:
- worst/bound: the worst device's wall time over the protocol's lower bound
  (download_bench.lower_bound, which ends with the port's closing). The
  worst device's wall time is taken from the start of the command to its
  first "summary" line, which comes once every job's process has ended and
  closed its port, so the time to start N processes is counted (one device
  is the one-port command, a single process: its exit);
- the host side's CPU time: pelmora-cli and all of its jobs (wait4 on the
  command, whose rusage includes the job processes it waited for), and
  that as a share of one core over the command's wall time. The virtual
  device is the other end of the line and is not counted there;
- the virtual device's own CPU time (wait4 on pelmora-loader, which serves
  every device and ends after their downloads), apart, over the same wall time;
- the worst device's own pacing drift, from the line timing each device logs
  with --trace: how far its replies fell behind its emulated line.

Goals: at 32 devices every device within 1 % of its bound, and the host side
at most 2 % of one core for 16 devices together.

    bench/several_ports_bench.py                         # 1, 4, 16 and 32 devices, 256 KiB at 115200 (~2 min)
    bench/several_ports_bench.py --devices 4 --size 64K
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from download_bench import LINE_TIMING, REPO, lower_bound, parse_size, size_name  # noqa: E402


def run_case(loader, cli, count, size, baud, work):
    ports = os.path.join(work, f"ports-{count}")
    os.makedirs(ports)
    env = dict(os.environ, PELMORA_PORTS=ports)
    image = os.path.join(work, f"image-{count}.bin")
    with open(image, "wb") as f:
        f.write(os.urandom(size))
    received = os.path.join(work, f"received-{count}.bin")
    loader_log = open(os.path.join(work, f"loader-{count}.log"), "w+")
    # --trace: each device then ends its log with how closely it kept to its line.
    device_proc = subprocess.Popen([loader, "--com", "1", "--devices", str(count), "--baud", str(baud), "--once",
                                    "--trace", "--out", received], stdout=subprocess.PIPE, stderr=loader_log,
                                   text=True, env=env)
    try:
        for _ in range(count):
            if not device_proc.stdout.readline().strip():
                raise RuntimeError("pelmora-loader did not bring up every device")
        args = [cli, "--json", "--baud", str(baud)]
        for n in range(1, count + 1):
            args += ["-p", f"COM{n}"]
        start = time.perf_counter()
        cli_proc = subprocess.Popen(args + [image], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                    env=env)
        ended = {}
        worst = None
        for line in cli_proc.stdout:
            event = json.loads(line)
            if event["event"] == "summary" and worst is None:
                worst = time.perf_counter() - start
            if event["event"] == "end":
                ended[event.get("port", "COM1")] = event["outcome"]
        _, status, usage = os.wait4(cli_proc.pid, 0)
        wall = time.perf_counter() - start
        if count == 1:
            # One port is one process, with no summary: its end is the device's.
            worst = wall
        _, device_wait, device_usage = os.wait4(device_proc.pid, 0)
        device_proc.returncode = os.waitstatus_to_exitcode(device_wait)
        device_status = device_proc.returncode
    finally:
        if device_proc.poll() is None:
            device_proc.kill()
            device_proc.wait()
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"pelmora-cli exited {os.waitstatus_to_exitcode(status)}: {ended}")
    if len(ended) != count or any(outcome != "success" for outcome in ended.values()):
        raise RuntimeError(f"not every device succeeded: {ended}")
    if device_status != 0:
        loader_log.seek(0)
        raise RuntimeError(f"pelmora-loader exited {device_status}: {loader_log.read()[-2000:]}")
    stem, ext = os.path.splitext(received)
    with open(image, "rb") as f:
        sent = f.read()
    for n in range(1, count + 1):
        copy = f"{stem}-COM{n}{ext}" if count > 1 else received
        with open(copy, "rb") as f:
            if f.read() != sent:
                raise RuntimeError(f"COM{n} received an image that differs from the one sent")
        os.remove(copy)
    loader_log.seek(0)
    drifts = [float(m.group(3)) / 100 for m in LINE_TIMING.finditer(loader_log.read())]
    loader_log.close()
    if len(drifts) != count:
        raise RuntimeError(f"{len(drifts)} of {count} devices logged their line timing")
    bound = lower_bound(size, baud)
    cpu = usage.ru_utime + usage.ru_stime
    device_cpu = device_usage.ru_utime + device_usage.ru_stime
    return {"count": count, "bound": bound, "worst": worst, "wall": wall, "cpu": cpu, "device_cpu": device_cpu,
            "drift": max(drifts)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build", "ci"), help="build folder (default build/ci)")
    parser.add_argument("--devices", default="1,4,16,32", help="device counts, comma-separated")
    parser.add_argument("--size", default="256K", help="image size (default 256K)")
    parser.add_argument("--baud", type=int, default=115200, help="emulated line speed (default 115200)")
    args = parser.parse_args()
    loader = os.path.join(args.build, "tools", "loader", "pelmora-loader")
    cli = os.path.join(args.build, "cli", "pelmora-cli")
    size = parse_size(args.size)
    counts = [int(n) for n in args.devices.split(",")]

    print(f"{size_name(size)} to every device at an emulated {args.baud} bit/s; bound {lower_bound(size, args.baud):.3f} s")
    print(f"{'devices':>7}  {'worst s':>8}  {'bound s':>8}  {'worst/bound':>11}  {'host CPU s':>10}  {'of one core':>11}"
          f"  {'device CPU s':>12}  {'of one core':>11}  {'drift %':>7}")
    results = []
    with tempfile.TemporaryDirectory(prefix="pelmora-several-") as work:
        for count in counts:
            r = run_case(loader, cli, count, size, args.baud, work)
            results.append(r)
            share = 100.0 * r["cpu"] / r["wall"]
            device_share = 100.0 * r["device_cpu"] / r["wall"]
            print(f"{r['count']:>7}  {r['worst']:>8.3f}  {r['bound']:>8.3f}  {r['worst'] / r['bound']:>11.4f}  "
                  f"{r['cpu']:>10.3f}  {share:>10.2f}%  {r['device_cpu']:>12.3f}  {device_share:>10.2f}%  "
                  f"{100 * r['drift']:>7.4f}", flush=True)
    print("drift %: the worst device's own pacing drift, by its own clock (download_bench.py tells how)")
    for r in results:
        if r["count"] == 16:
            light = 100.0 * r["cpu"] / r["wall"] <= 2.0
            print(f"16 devices: host CPU at most 2 % of one core: {'yes' if light else 'no'} "
                  f"({100.0 * r['cpu'] / r['wall']:.2f} %)")
        if r["count"] == 32:
            within = r["worst"] / r["bound"] <= 1.01
            print(f"32 devices: worst within 1 % of the bound: {'yes' if within else 'no'} "
                  f"({r['worst'] / r['bound']:.4f})")


if __name__ == "__main__":
    main()
