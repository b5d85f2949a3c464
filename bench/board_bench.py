#!/usr/bin/env python3
"""Times pelmora-cli against the emulated micro:bit, beside the virtual device.

For each image size, in one run: the virtual device at an emulated 115200
bit/s, measured exactly as bench/download_bench.py measures it, then the
emulated board (scripts/board.sh: QEMU -M microbit running Pelmora's loader)
with `pelmora-cli --baud 115200`. The board's image is checked byte for byte
in its flash through QEMU's monitor (memsave).

The line to the board is not paced: QEMU ignores the UART's speed and passes
bytes as fast as its loop runs (about 60 KB/s, measured below as the board's
chunk time). So the bound that a run on the board can meet is the protocol's
own waits with no wire time: the 100 ms pause after each chunk and the 50 ms
before the port closes ("pace-free bound"); the 115200 bit/s bound, which a
real micro:bit's UART would impose, is shown beside it. The ratio is
"line s" (wall time less the program's own start and exit, as in
download_bench.py) over the bound that applies.

QEMU passes the board nothing until it has noticed a program on its
pseudo-terminal, which it looks for about once a second; a real board's line
has no such delay. The bench therefore holds the board's terminal open for
the whole run (it never reads from it), as a USB adapter's cable stays
plugged in, so the emulator's connection delay stays out of the figures.

The images are random: the loader programs, verifies and confirms them, and
then, since their vector tables cannot be a program's, stays in the loader,
ready for the next download without a reset.

    bench/board_bench.py                     # 64 KiB and 200 KiB (~1 min)
    bench/board_bench.py --sizes 64K
"""
import argparse
import fcntl
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import termios
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import download_bench as db  # noqa: E402

REPO = db.REPO
APP_START = 0x8000
INFINITE_BAUD = float("inf")


class Board:
    """scripts/board.sh as COM9 in a ports folder of its own."""

    def __init__(self, work, firmware, qemu_options=()):
        self.ports = os.path.join(work, "ports")
        self.monitor_path = os.path.join(work, "board.monitor")
        self.log = open(os.path.join(work, "board.log"), "w+")
        env = dict(os.environ, PELMORA_PORTS=self.ports)
        self.proc = subprocess.Popen([os.path.join(REPO, "scripts", "board.sh"), "--com", "9", "--monitor",
                                      self.monitor_path, "--loader",
                                      os.path.join(firmware, "pelmora-boot-microbit.elf"), "--", *qemu_options],
                                     stdout=subprocess.PIPE, stderr=self.log, text=True, env=env)
        self.pty = self.proc.stdout.readline().strip()
        if not self.pty:
            self.log.seek(0)
            raise RuntimeError(f"the board did not come up: {self.log.read()}")
        # The cable stays plugged in: QEMU sees a program on the line from now on.
        self.held = os.open(self.pty, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.held)
        time.sleep(1.5)

    def monitor(self, command):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(self.monitor_path)
        s.settimeout(60)

        def until_prompt():
            data = b""
            while not data.endswith(b"(qemu) "):
                part = s.recv(65536)
                if not part:
                    break
                data += part
            return data.decode(errors="replace")

        until_prompt()
        s.sendall(command.encode() + b"\n")
        answer = until_prompt()
        s.close()
        return answer

    def flash(self, address, size, work):
        path = os.path.join(work, "flash.bin")
        if os.path.exists(path):
            os.remove(path)
        self.monitor(f'memsave {address} {size} "{path}"')
        with open(path, "rb") as f:
            return f.read()

    def close(self):
        os.close(self.held)
        self.proc.terminate()
        self.proc.wait(timeout=15)


def run_board_case(board, cli, size, work):
    image = os.path.join(work, f"board-image-{size}.bin")
    data = os.urandom(size)
    with open(image, "wb") as f:
        f.write(data)
    env = dict(os.environ, PELMORA_PORTS=board.ports)
    progress = []
    events = []
    start = time.perf_counter()
    cli_proc = subprocess.Popen([cli, "--json", "--port", "COM9", "--baud", "115200", image],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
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
    end = events[-1] if events else {}
    if os.waitstatus_to_exitcode(status) != 0 or end.get("outcome") != "success":
        raise RuntimeError(f"the host exited {os.waitstatus_to_exitcode(status)}: {events[-3:]}")
    if board.flash(APP_START, size, work) != data:
        raise RuntimeError("the board's flash differs from the image sent")
    excess = []
    for (t0, b0), (t1, b1) in zip(progress, progress[1:]):
        if b1 > b0:
            excess.append((t1 - t0) - db.chunk_bound(b1 - b0, INFINITE_BAUD))
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "chunk_excess": excess,
            "bound": db.lower_bound(size, INFINITE_BAUD), "bound_115200": db.lower_bound(size, 115200)}


def check_time(board, firmware):
    """Resets the board and reads the loader's own measure of its marker
    check (g_bootCheckMicros, microseconds on its clock) from its RAM while
    it listens for a host."""
    symbols = subprocess.run(["arm-none-eabi-nm", os.path.join(firmware, "pelmora-boot-microbit.elf")],
                             capture_output=True, text=True, check=True).stdout
    address = next(int(line.split()[0], 16) for line in symbols.splitlines() if line.endswith(" g_bootCheckMicros"))
    board.monitor("system_reset")
    # Zero (.bss) until the check has ended.
    for _ in range(100):
        time.sleep(0.05)
        answer = board.monitor(f"x/1wd {address}")
        micros = int(answer.replace("\r", "").split(":")[-1].split()[0])
        if micros > 0:
            return micros
    raise RuntimeError("the loader did not finish its marker check within 5 s")


def check_instructions(cli, firmware, size, work):
    """The marker check for an image of `size` bytes counted in instructions:
    a board whose clock advances 1 ns per instruction (QEMU's -icount
    shift=0), so the loader's microseconds are thousands of instructions."""
    board = Board(os.path.join(work, "icount"), firmware, ("-icount", "shift=0,sleep=off"))
    try:
        run_board_case(board, cli, size, os.path.join(work, "icount"))
        return 1000 * check_time(board, firmware)
    finally:
        board.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(REPO, "build", "default"),
                        help="build folder holding cli/pelmora-cli and tools/loader/pelmora-loader")
    parser.add_argument("--firmware", default=os.path.join(REPO, "build", "device"),
                        help="folder holding pelmora-boot-microbit.elf (default build/device)")
    parser.add_argument("--sizes", default="64K,200K", help="image sizes, e.g. 64K,200K (default)")
    args = parser.parse_args()

    cli = os.path.join(args.build, "cli", "pelmora-cli")
    loader = os.path.join(args.build, "tools", "loader", "pelmora-loader")
    for program in (cli, loader, os.path.join(args.firmware, "pelmora-boot-microbit.elf")):
        if not os.path.exists(program):
            sys.exit(f"{program} not found: build first (the device preset for the firmware)")
    sizes = [db.parse_size(s) for s in args.sizes.split(",")]

    startup = db.startup_seconds(cli, None)
    print(f"host: {cli}; start-up and exit (--version, median of 5): {1000 * startup:.1f} ms, left out of 'line s'")
    print(f"{'image':>8} {'device':>15} {'wall s':>8} {'line s':>8} {'bound s':>8} {'ratio':>7} "
          f"{'115200 s':>9} {'CPU s':>6} {'chunk ms':>9} {'+ms':>6} {'worst':>6}")
    ratios = []
    with tempfile.TemporaryDirectory(prefix="pelmora-board-bench-") as work:
        board = Board(work, args.firmware)
        try:
            for size in sizes:
                v = db.run_case(loader, cli, size, 115200, (0, 0), work)
                b = run_board_case(board, cli, size, work)
                for name, r, bound in (("virtual 115200", v, v["bound"]), ("micro:bit QEMU", b, b["bound"])):
                    line = r["wall"] - startup
                    ratios.append((name, line / bound))
                    excess = r["chunk_excess"]
                    mean = 1000 * statistics.mean(excess) if excess else 0.0
                    worst = 1000 * max(excess) if excess else 0.0
                    share = 1000 * statistics.mean(e + db.chunk_bound(4096, 115200 if r is v else INFINITE_BAUD)
                                                   for e in excess) if excess else 0.0
                    ref = f"{b['bound_115200']:>9.3f}" if r is b else f"{'-':>9}"
                    print(f"{db.size_name(size):>8} {name:>15} {r['wall']:>8.3f} {line:>8.3f} {bound:>8.3f} "
                          f"{line / bound:>7.4f} {ref} {r['cpu']:>6.3f} {share:>9.1f} {mean:>6.2f} {worst:>6.1f}",
                          flush=True)
            micros = check_time(board, args.firmware)
        finally:
            board.close()
        os.makedirs(os.path.join(work, "icount"))
        instructions = check_instructions(cli, args.firmware, sizes[-1], work)
    print()
    print("bound: virtual device, the 115200 bit/s bound of download_bench.py; micro:bit, the pace-free bound")
    print("(100 ms per chunk, 50 ms before closing), its line being unpaced; '115200 s' is the bound a real")
    print("micro:bit at 115200 bit/s would have. chunk ms: mean time between two acknowledgements;")
    print("+ms: its mean excess over the chunk's share of the bound, and the worst.")
    for name, ratio in ratios:
        print(f"{name}: wall within 1% of the bound: {'yes' if ratio <= 1.01 else 'no'} ({ratio:.4f})")
    print(f"marker check at reset with {db.size_name(sizes[-1])} in flash: {micros} us on QEMU; "
          f"{instructions} instructions counted (-icount), {instructions * 1.5 / 16e3:.0f} ms on a 16 MHz "
          f"nRF51 at 1.5 cycles per instruction")


if __name__ == "__main__":
    main()
