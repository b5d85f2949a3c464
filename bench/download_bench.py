#!/usr/bin/env python3
"""Times pelmora-cli against the virtual device on an emulated line.

For each image size and line speed: makes a random image, starts
`pelmora-loader --baud B --once`, runs `pelmora-cli --port <device> --baud B
IMAGE`, checks that the device received the image unchanged, and compares
the CLI's wall time with the protocol's lower bound. CPU time and peak memory
are the CLI's own: CPU from wait4 on its process, peak memory from its
/proc/PID/status VmHWM, read while it runs (wait4's ru_maxrss would also
count the Python process it was forked from).

Lower bound: for each chunk, the longer of its frame's wire time and the
100 ms pause after it (the pause runs while the frame is on the line); the
wire time of every other byte (handshake 'Z' and 'E' 'L', the size frame,
two readiness replies, two acknowledgements per chunk, the final reply);
the 50 ms before the port closes; and the device's configured delays (the
flash delay counts where it makes a chunk outlast the 100 ms pause).
A byte takes 10 bits on the wire.

Beside the wall time: "line s", the wall time less the program's own start
and exit (the median of five `--version` runs), and per chunk the time between
two acknowledgements (the arrival of two --json progress lines) less that
chunk's share of the bound, as a mean and the worst. That time is then split
in two from the host's own --trace, stamped to the microsecond:
- host: its reaction, from the read that brought the last byte of a chunk's
  'L' reply to the write of the next frame's first byte (median and 99th
  percentile; goals 0.2 ms and 2 ms);
- line: the rest, from that first byte to the last byte of the frame's 'L'
  reply, less the chunk's share of the bound: the emulated line and the
  virtual device, with the host's wake-up on the replies (mean and worst).
Before the runs, a pseudo-terminal round trip (one byte echoed by a second
process, both ends asleep before it) shows what the kernel and two wake-ups
add to every exchange. Of the line's share, the device's own: it runs with
--trace and ends its log with how late, by its own clock, each burst of its
replies left against the time its last byte was due on the emulated wire
(mean and worst), and the sum of those over the exact wire time of every byte
both ways: its pacing drift (goal 0.1 %). It asks for the lowest real-time
class (granted to root); the bench says whether it got it.
With --wine EXE the
Windows program runs under Wine instead, in the prefix of
scripts/windows-test.sh (build/mingw/wine/prefix, or $WINEPREFIX), on COM9,
which the device links there with --link.

Then two figures of the command line itself:
- start-up: the time from starting pelmora-cli to the first "Z" on the line,
  read on the master side of a pseudo-terminal the bench opens itself
  (median and worst of --startup-runs runs; goal 20 ms);
- progress bar: CPU of a --bar-size download with standard output on a
  pseudo-terminal, where the bar is drawn (goal: at most 0.5 % of wall time).

    bench/download_bench.py                      # 64 KiB and 1 MiB at 115200 and 230400 (~3.5 min)
    bench/download_bench.py --sizes 64K --bauds 230400 --bar-size 64K
    bench/download_bench.py --only-cli           # just the two command-line figures
    bench/download_bench.py --sizes 1M --bauds 230400 --wine build/mingw/cli/pelmora-cli.exe
"""
import argparse
import json
import math
import os
import pty
import re
import select
import signal
import statistics
import tty
import subprocess
import sys
import tempfile
import threading
import time

CHUNK = 4096
FRAME_OVERHEAD = 7      # STX, command, length, CRC
CHUNK_HEADER = 5        # payload bytes ahead of the image bytes
PAUSE_S = 0.100         # host's pause after each chunk
CLOSE_PAUSE_S = 0.050   # host's pause before closing the port
HANDSHAKE_BYTES = 1 + 2
SIZE_FRAME_BYTES = FRAME_OVERHEAD + 3
REPLY_BYTES = FRAME_OVERHEAD + 1
FINAL_BYTES = FRAME_OVERHEAD + 3

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def lower_bound(size, baud, flash_delay_s=0.0, final_delay_s=0.0):
    byte_s = 10.0 / baud
    chunks = math.ceil(size / CHUNK)
    total = 0.0
    for i in range(chunks):
        n = min(CHUNK, size - i * CHUNK)
        frame = FRAME_OVERHEAD + CHUNK_HEADER + n
        # The device's flash delay follows the frame; the host's pause runs alongside both.
        total += max(frame * byte_s + flash_delay_s, PAUSE_S)
    other = HANDSHAKE_BYTES + SIZE_FRAME_BYTES + 2 * REPLY_BYTES + chunks * 2 * REPLY_BYTES + FINAL_BYTES
    total += other * byte_s
    return total + final_delay_s + CLOSE_PAUSE_S


def parse_size(text):
    text = text.strip().upper()
    for suffix, factor in (("K", 1024), ("M", 1024 * 1024)):
        if text.endswith(suffix):
            return int(text[:-1]) * factor
    return int(text)


def size_name(size):
    if size % (1024 * 1024) == 0:
        return f"{size // (1024 * 1024)} MiB"
    if size % 1024 == 0:
        return f"{size // 1024} KiB"
    return f"{size} B"


def peak_kib(pid):
    """VmHWM of a running process in KiB, or 0 once it has gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def wait_measured(pid):
    """Waits for the process; returns its status, rusage and peak memory.
    The memory is sampled by a thread, so the wait itself ends on time."""
    peak = [0]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], peak_kib(pid))
            done.wait(0.02)

    sampler = threading.Thread(target=sample)
    sampler.start()
    _, status, usage = os.wait4(pid, 0)
    done.set()
    sampler.join()
    return status, usage, peak[0]


def chunk_bound(n, baud):
    """One chunk's share of the bound: its frame or the pause, then the two acknowledgements."""
    byte_s = 10.0 / baud
    return max((FRAME_OVERHEAD + CHUNK_HEADER + n) * byte_s, PAUSE_S) + 2 * REPLY_BYTES * byte_s


def host_command(cli, wine, port, baud, image):
    if wine:
        # Wine sees the root folder as drive Z:.
        return ["wine", wine, "--json", "--trace", "--port", port, "--baud", str(baud), "Z:" + image]
    return [cli, "--json", "--trace", "--port", port, "--baud", str(baud), image]


DATA_FRAME_REST = bytes([0xB2, 0x02])          # after the STX, which goes out alone
L_REPLY = bytes([0x02, 0x00, 0x00, 0x00, 0x01, 0x4C, 0xBA, 0x79])


def trace_split(trace_text, baud):
    """From the host's trace: per chunk, the host's reaction (s) and the line's excess (s)."""
    frame_starts = []       # (time of the STX write, image bytes in the frame)
    received = bytearray()
    received_at = []        # the time of each received byte
    last_sent = None
    for raw in trace_text.splitlines():
        parts = raw.split()
        if len(parts) < 3 or parts[1] not in "<>" or len(parts[1]) != 1:
            continue
        try:
            t = float(parts[0])
            data = bytes(int(h, 16) for h in parts[2:])
        except ValueError:
            continue
        if parts[1] == "<":
            received.extend(data)
            received_at.extend([t] * len(data))
            continue
        # A data frame: its STX alone, then a write that starts with the command.
        if last_sent is not None and last_sent[1] == b"\x02" and data.startswith(DATA_FRAME_REST) and len(data) >= 4:
            length = (data[2] << 8) | data[3]
            frame_starts.append((last_sent[0], length - CHUNK_HEADER))
        last_sent = (t, data)
    l_done = []
    at = received.find(L_REPLY)
    while at >= 0:
        l_done.append(received_at[at + len(L_REPLY) - 1])
        at = received.find(L_REPLY, at + 1)
    reactions = []
    line_excess = []
    for i, (start, n) in enumerate(frame_starts):
        acked = next((t for t in l_done if t >= start), None)
        if acked is None:
            break
        line_excess.append(acked - start - chunk_bound(n, baud))
        if i + 1 < len(frame_starts):
            reactions.append(frame_starts[i + 1][0] - acked)
    return reactions, line_excess


LINE_TIMING = re.compile(r"line timing: .* late by ([0-9.]+) ms on average, ([0-9.]+) ms at most; drift ([0-9.]+) %")


def device_pacing(log_text):
    """The device's own account of its line: the mean and worst lateness of its reply bursts (ms)
    and their sum over the exact wire time of every byte (a fraction), or None."""
    match = LINE_TIMING.search(log_text)
    if not match:
        return None
    return {"mean_ms": float(match.group(1)), "worst_ms": float(match.group(2)),
            "drift": float(match.group(3)) / 100}


def device_scheduled_real_time(pid):
    """Whether the device got the real-time class it asks for (it has it once it prints its path)."""
    try:
        return os.sched_getscheduler(pid) & ~os.SCHED_RESET_ON_FORK == os.SCHED_FIFO
    except OSError:
        return False


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(math.ceil(fraction * len(ordered))) - 1)]


def host_env(wine):
    env = dict(os.environ)
    if wine:
        env["WINEPREFIX"] = wine_prefix()
        env.setdefault("WINEDEBUG", "-all")
    return env


def wine_prefix():
    return os.environ.get("WINEPREFIX", os.path.join(REPO, "build", "mingw", "wine", "prefix"))


ECHO = """
import os, sys
fd = int(sys.argv[1])
while True:
    data = os.read(fd, 1)
    if not data:
        break
    os.write(fd, data)
"""


def pty_round_trips(runs=100, pause_s=0.02):
    """Seconds for one byte to cross a pseudo-terminal, be echoed and come back, both ends asleep
    before it: what a chunk's exchange pays the kernel and two wake-ups on top of the line's time."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    tty.setraw(master)
    echo = subprocess.Popen([sys.executable, "-c", ECHO, str(master)], pass_fds=(master,))
    times = []
    try:
        os.write(slave, b"x")
        os.read(slave, 1)
        for _ in range(runs):
            time.sleep(pause_s)
            start = time.perf_counter()
            os.write(slave, b"x")
            os.read(slave, 1)
            times.append(time.perf_counter() - start)
    finally:
        # The echo first: with the slave closed, its read would fail.
        echo.kill()
        echo.wait()
        os.close(slave)
        os.close(master)
    return times


def startup_seconds(cli, wine, runs=5):
    """Median time of `--version`: the program's start and exit, which a download also pays."""
    command = ["wine", wine, "--version"] if wine else [cli, "--version"]
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=host_env(wine), check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def run_case(loader, cli, size, baud, delays_ms, work, wine=None):
    image = os.path.join(work, f"image-{size}.bin")
    received = os.path.join(work, f"received-{size}-{baud}.bin")
    with open(image, "wb") as f:
        f.write(os.urandom(size))
    loader_log = open(os.path.join(work, f"loader-{size}-{baud}.log"), "w+")
    flash_ms, final_ms = delays_ms
    link = []
    port = None
    if wine:
        # The COM port Wine's program opens is a link in the prefix to the device.
        link_path = os.path.join(wine_prefix(), "dosdevices", "com9")
        if os.path.lexists(link_path):
            os.remove(link_path)
        link = ["--link", link_path]
        port = "COM9"
    # --trace: the device then ends its log with how closely it kept to its line.
    device_proc = subprocess.Popen([loader, "--baud", str(baud), "--once", "--trace", "--out", received,
                                    "--flash-delay", str(flash_ms), "--final-delay", str(final_ms)] + link,
                                   stdout=subprocess.PIPE, stderr=loader_log, text=True)
    progress = []  # arrival of each acknowledged-bytes event
    events = []
    try:
        device = device_proc.stdout.readline().strip()
        if not device:
            raise RuntimeError("pelmora-loader printed no device path")
        device_real_time = device_scheduled_real_time(device_proc.pid)
        start = time.perf_counter()
        trace_file = open(os.path.join(work, f"trace-{size}-{baud}.txt"), "w+")
        cli_proc = subprocess.Popen(host_command(cli, wine, port or device, baud, image),
                                    stdout=subprocess.PIPE, stderr=trace_file, env=host_env(wine))
        peak = [0]
        done = threading.Event()

        def sample():
            while not done.is_set():
                peak[0] = max(peak[0], peak_kib(cli_proc.pid))
                done.wait(0.02)

        sampler = threading.Thread(target=sample)
        sampler.start()
        for raw in cli_proc.stdout:
            now = time.perf_counter()
            line = raw.decode(errors="replace").strip()
            if not line.startswith("{"):
                continue
            event = json.loads(line)
            events.append(event)
            if event.get("event") == "progress":
                progress.append((now, event["bytes"]))
        _, status, usage = os.wait4(cli_proc.pid, 0)
        wall = time.perf_counter() - start
        done.set()
        sampler.join()
        cli_proc.returncode = os.waitstatus_to_exitcode(status)
        device_status = device_proc.wait(timeout=10)
    finally:
        if device_proc.poll() is None:
            device_proc.kill()
            device_proc.wait()
    end = events[-1] if events else {}
    if cli_proc.returncode != 0 or end.get("outcome") != "success":
        raise RuntimeError(f"the host exited {cli_proc.returncode}: {events[-3:]}")
    if device_status != 0:
        loader_log.seek(0)
        raise RuntimeError(f"pelmora-loader exited {device_status}: {loader_log.read()}")
    with open(image, "rb") as a, open(received, "rb") as b:
        if a.read() != b.read():
            raise RuntimeError("the received image differs from the one sent")
    os.remove(received)
    loader_log.seek(0)
    pacing = device_pacing(loader_log.read())
    loader_log.close()
    if pacing is None:
        raise RuntimeError("pelmora-loader logged no line timing")
    trace_file.seek(0)
    reactions, line_excess = trace_split(trace_file.read(), baud)
    trace_file.close()
    # Per chunk: the time between two acknowledgements against that chunk's share of the bound.
    excess = []
    for (t0, b0), (t1, b1) in zip(progress, progress[1:]):
        if b1 > b0:
            excess.append((t1 - t0) - chunk_bound(b1 - b0, baud))
    return {
        "size": size,
        "baud": baud,
        "wall": wall,
        "bound": lower_bound(size, baud, flash_ms / 1000.0, final_ms / 1000.0),
        "cpu": usage.ru_utime + usage.ru_stime,
        "rss_kib": peak[0],
        "chunk_excess": excess,
        "reactions": reactions,
        "line_excess": line_excess,
        "device_drift": pacing["drift"],
        "device_late_ms": pacing["mean_ms"],
        "device_worst_ms": pacing["worst_ms"],
        "device_real_time": device_real_time,
    }


def time_to_first_z(cli, work, runs):
    """Seconds from starting pelmora-cli to its first handshake byte, per run."""
    image = os.path.join(work, "startup.bin")
    with open(image, "wb") as f:
        f.write(os.urandom(4096))
    times = []
    for _ in range(runs):
        master, slave = pty.openpty()
        tty.setraw(slave)
        try:
            start = time.perf_counter()
            proc = subprocess.Popen([cli, "--port", os.ttyname(slave), image],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            seen = b""
            while b"Z" not in seen:
                ready, _, _ = select.select([master], [], [], 5.0)
                if not ready:
                    raise RuntimeError("no handshake byte within 5 s")
                seen += os.read(master, 64)
            times.append(time.perf_counter() - start)
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=10)
        finally:
            os.close(master)
            os.close(slave)
    return times


def bar_cpu(loader, cli, size, baud, work):
    """Wall and CPU seconds of one download with the progress bar drawn on a pseudo-terminal."""
    image = os.path.join(work, "bar.bin")
    received = os.path.join(work, "bar-received.bin")
    with open(image, "wb") as f:
        f.write(os.urandom(size))
    device_proc = subprocess.Popen([loader, "--baud", str(baud), "--once", "--out", received],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    master, slave = pty.openpty()
    drained = bytearray()

    def drain():
        while True:
            try:
                data = os.read(master, 4096)
            except OSError:
                return
            if not data:
                return
            drained.extend(data)

    reader = threading.Thread(target=drain)
    reader.start()
    try:
        device = device_proc.stdout.readline().strip()
        start = time.perf_counter()
        proc = subprocess.Popen([cli, "--port", device, "--baud", str(baud), image],
                                stdout=slave, stderr=subprocess.DEVNULL)
        status, usage, _ = wait_measured(proc.pid)
        wall = time.perf_counter() - start
        device_proc.wait(timeout=10)
    finally:
        if device_proc.poll() is None:
            device_proc.kill()
            device_proc.wait()
        os.close(slave)
        reader.join(timeout=5)
        os.close(master)
    if os.waitstatus_to_exitcode(status) != 0 or b"100%" not in drained:
        raise RuntimeError(f"the download with the bar failed: {bytes(drained[-200:])!r}")
    return wall, usage.ru_utime + usage.ru_stime


def cli_figures(loader, cli, args):
    with tempfile.TemporaryDirectory(prefix="pelmora-bench-") as work:
        times = time_to_first_z(cli, work, args.startup_runs)
        median_ms = 1000 * statistics.median(times)
        worst_ms = 1000 * max(times)
        print(f"start to first Z:            {median_ms:.1f} ms median, {worst_ms:.1f} ms worst "
              f"of {len(times)} ({'yes' if median_ms <= 20 else 'no'}, goal 20 ms)", flush=True)
        size = parse_size(args.bar_size)
        wall, cpu = bar_cpu(loader, cli, size, args.bar_baud, work)
        print(f"progress bar, {size_name(size)} at {args.bar_baud}: {wall:.3f} s wall, {cpu:.3f} s CPU = "
              f"{100 * cpu / wall:.2f}% ({'yes' if cpu / wall <= 0.005 else 'no'}, goal 0.5%)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(REPO, "build", "default"),
                        help="build folder holding cli/pelmora-cli and tools/loader/pelmora-loader")
    parser.add_argument("--sizes", default="64K,1M", help="image sizes, e.g. 64K,1M (default)")
    parser.add_argument("--bauds", default="115200,230400", help="line speeds (default 115200,230400)")
    parser.add_argument("--flash-delay", type=int, default=0, metavar="MS", help="the device's delay per chunk")
    parser.add_argument("--final-delay", type=int, default=0, metavar="MS",
                        help="the device's delay before its final confirmation")
    parser.add_argument("--startup-runs", type=int, default=20, help="runs for the start-up time (default 20)")
    parser.add_argument("--bar-size", default="1M", help="image size of the progress-bar run (default 1M)")
    parser.add_argument("--bar-baud", type=int, default=230400, help="line speed of the progress-bar run")
    parser.add_argument("--only-cli", action="store_true", help="only the start-up and progress-bar figures")
    parser.add_argument("--wine", metavar="EXE",
                        help="time this pelmora-cli.exe under Wine instead (prefix: $WINEPREFIX, else "
                             "build/mingw/wine/prefix; its COM9 is linked to the device)")
    args = parser.parse_args()

    cli = os.path.join(args.build, "cli", "pelmora-cli")
    loader = os.path.join(args.build, "tools", "loader", "pelmora-loader")
    for program in (loader,) if args.wine else (cli, loader):
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} not found: build first, or name the build folder with --build")
    if args.wine and not os.path.isdir(wine_prefix()):
        sys.exit(f"{wine_prefix()}: no Wine prefix (scripts/windows-test.sh makes it)")
    if args.only_cli:
        cli_figures(loader, cli, args)
        return
    sizes = [parse_size(s) for s in args.sizes.split(",")]
    bauds = [int(b) for b in args.bauds.split(",")]

    startup = startup_seconds(cli, args.wine)
    print(f"host: {args.wine + ' under Wine' if args.wine else cli}; start-up and exit (--version, "
          f"median of 5): {1000 * startup:.1f} ms, left out of 'line s'")
    trips = pty_round_trips()
    print(f"pseudo-terminal round trip, one byte echoed, both ends idle before it: "
          f"{1000 * statistics.median(trips):.3f} ms median, {1000 * percentile(trips, 0.9):.3f} ms at the 90th "
          f"percentile of {len(trips)}")
    print(f"{'image':>8} {'baud':>7} {'wall s':>9} {'line s':>9} {'bound s':>9} {'ratio':>7} "
          f"{'CPU s':>7} {'CPU %':>6} {'peak KiB':>9} {'chunk +ms':>9} {'worst':>6} "
          f"{'host ms':>8} {'p99':>6} {'line +ms':>8} {'worst':>6} {'dev +ms':>7} {'worst':>6} {'drift %':>7}")
    results = []
    with tempfile.TemporaryDirectory(prefix="pelmora-bench-") as work:
        for size in sizes:
            for baud in bauds:
                r = run_case(loader, cli, size, baud, (args.flash_delay, args.final_delay), work, args.wine)
                r["line"] = r["wall"] - startup
                results.append(r)
                excess = r["chunk_excess"]
                mean_ms = 1000 * statistics.mean(excess) if excess else 0.0
                worst_ms = 1000 * max(excess) if excess else 0.0
                reactions = r["reactions"] or [0.0]
                line_excess = r["line_excess"] or [0.0]
                print(f"{size_name(size):>8} {baud:>7} {r['wall']:>9.3f} {r['line']:>9.3f} {r['bound']:>9.3f} "
                      f"{r['line'] / r['bound']:>7.4f} {r['cpu']:>7.3f} {100 * r['cpu'] / r['wall']:>6.2f} "
                      f"{r['rss_kib'] if not args.wine else '-':>9} {mean_ms:>9.2f} {worst_ms:>6.1f} "
                      f"{1000 * statistics.median(reactions):>8.3f} {1000 * percentile(reactions, 0.99):>6.2f} "
                      f"{1000 * statistics.mean(line_excess):>8.2f} {1000 * max(line_excess):>6.1f} "
                      f"{r['device_late_ms']:>7.3f} {r['device_worst_ms']:>6.2f} {100 * r['device_drift']:>7.4f}",
                      flush=True)

    worst_ratio = max(r["line"] / r["bound"] for r in results)
    worst_cpu = max(r["cpu"] / r["wall"] for r in results)
    peaks = sorted({r["rss_kib"] for r in results})
    print()
    print("ratio: line s (wall less start-up and exit) over the bound; chunk +ms: mean time by which the")
    print("interval between two acknowledgements exceeds that chunk's share of the bound, and the worst;")
    print("host ms: the host's reaction from a chunk's 'L' reply to the next frame (median, 99th percentile);")
    print("line +ms: the rest of each chunk beyond its share of the bound (mean, worst); dev +ms: of that,")
    print("what the device added, by its own clock: how late its bursts of replies left against their time on")
    print("the wire (mean, worst), and drift %: their sum over the exact wire time of every byte both ways.")
    print("The difference is the pseudo-terminal's transport both ways and the host's wake-up on the reply:")
    print("about one pseudo-terminal round trip, as measured above.")
    drift = max(r["device_drift"] for r in results)
    real_time = all(r["device_real_time"] for r in results)
    print(f"device's own pacing drift within 0.1%: {'yes' if drift <= 0.001 else 'no'} (worst {100 * drift:.4f}%; "
          f"{'real-time class' if real_time else 'ordinary class: the device could not get the real-time one'})")
    all_reactions = [x for r in results for x in r["reactions"]]
    if all_reactions:
        median_ms = 1000 * statistics.median(all_reactions)
        p99_ms = 1000 * percentile(all_reactions, 0.99)
        print(f"host reaction within 0.2 ms median and 2 ms at the 99th percentile: "
              f"{'yes' if median_ms <= 0.2 and p99_ms <= 2 else 'no'} ({median_ms:.3f} ms, {p99_ms:.2f} ms)")
    print(f"wall within 1% of the bound: {'yes' if worst_ratio <= 1.01 else 'no'} (worst {worst_ratio:.4f})")
    if args.wine:
        return
    print(f"CPU below 1% of wall:        {'yes' if worst_cpu < 0.01 else 'no'} (worst {100 * worst_cpu:.2f}%)")
    print(f"peak memory the same:        {'yes' if len(peaks) == 1 else 'no'} ({', '.join(map(str, peaks))} KiB)")
    cli_figures(loader, cli, args)


if __name__ == "__main__":
    main()
