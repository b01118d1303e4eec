"""Runs a long command of tools/demo.sh or tools/test.sh, keeping its whole
output in a log file and showing on standard error what it is doing:

    python3 tools/progress.py WHO LOG [--steps | --silent] -- COMMAND...

With --steps only the build's steps are shown on standard error, one line
each ("[57/240] compiling markdown/read/read_lists.cpp"), and on failure the
end of the log; with --silent nothing of the output is shown; without either
the output goes through to standard output as it comes. Whenever nothing has
been shown for HEARTBEAT_S seconds, a line says the command is still running
and for how long, so the terminal is never silent for long. Exits with the
command's status."""
import os
import re
import select
import subprocess
import sys
import time

HEARTBEAT_S = float(os.environ.get("QUILLERY_HEARTBEAT_S", "30"))
# Ninja's status lines, as CMake describes its steps.
STEP = re.compile(rb"^\s*\[(\d+)/(\d+)\] (?:Building CXX object (\S*?)/?CMakeFiles/[^/]+\.dir/(\S+)\.o"
                  rb"|Linking CXX \w+(?: \w+)* (\S+)|(.*))\s*$")
FAILURE_TAIL_LINES = 60


def step_line(line):
    """The shown form of one of the build's status lines, or None."""
    m = STEP.match(line)
    if not m:
        return None
    done, total, folder, source, linked, other = m.groups()
    at = f"[{done.decode()}/{total.decode()}]"
    if source is not None:
        path = (folder + b"/" if folder else b"") + source
        return f"{at} compiling {path.decode(errors='replace')}"
    if linked is not None:
        return f"{at} linking {os.path.basename(linked.decode(errors='replace'))}"
    return f"{at} {other.decode(errors='replace').strip()}"


def main(argv):
    who, log_path, rest = argv[0], argv[1], argv[2:]
    mode = "all"
    if rest and rest[0] in ("--steps", "--silent"):
        mode, rest = rest[0][2:], rest[1:]
    if not rest or rest[0] != "--" or len(rest) < 2:
        sys.exit("usage: progress.py WHO LOG [--steps | --silent] -- COMMAND...")
    command = rest[1:]
    os.makedirs(os.path.dirname(os.path.abspath(log_path)), exist_ok=True)
    steps = mode == "steps"
    # What goes through goes to standard output; the rest to standard error.
    err = sys.stdout.buffer if mode == "all" else sys.stderr.buffer
    started = last_shown = time.monotonic()
    pending = b""
    at = ""  # the last step shown, as [done/total]
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        fd = proc.stdout.fileno()
        while True:
            ready, _, _ = select.select([fd], [], [], 1.0)
            now = time.monotonic()
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    break
                log.write(chunk)
                log.flush()
                if mode == "silent":
                    continue
                if mode == "all":
                    err.write(chunk)
                    err.flush()
                    last_shown = now
                    continue
                pending += chunk
                *lines, pending = pending.split(b"\n")
                for line in lines:
                    shown = step_line(line)
                    if shown is not None:
                        at = shown.split(" ", 1)[0]
                        err.write(f"{who}: {shown}\n".encode())
                        err.flush()
                        last_shown = now
            if now - last_shown >= HEARTBEAT_S:
                minutes, seconds = divmod(int(now - started), 60)
                # Output passed through may have stopped inside a line.
                lead = "\n" if mode == "all" else ""
                done = f"at step {at[1:-1]}, " if at else ""
                err.write(f"{lead}{who}: still running ({done}{minutes} min {seconds:02d} s so far;"
                          f" its whole output goes to {log_path})\n".encode())
                err.flush()
                last_shown = now
        rc = proc.wait()
    if rc != 0 and steps:
        with open(log_path, "rb") as f:
            tail = f.read().splitlines()[-FAILURE_TAIL_LINES:]
        err.write(f"{who}: the command failed (exit {rc}); the end of {log_path}:\n".encode())
        if tail:
            err.write(b"\n".join(tail) + b"\n")
        err.flush()
    return rc


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
