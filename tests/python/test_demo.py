"""tools/demo.sh, the README's first command, run against stand-ins for
apt-get, dpkg-query and pip: it installs only what the module needs, writes
the whole HTML to standard output on success, and on failure says what went
wrong and writes nothing there."""
import os
import pathlib
import stat
import subprocess
import sys

import pytest

import _quillery as q
from conftest import python_env

REPO = pathlib.Path(__file__).resolve().parents[2]
MODULE_DIR = os.path.dirname(q.__file__)
# What the module needs; nothing of the test judges (TeX Live, LibreOffice, Java...).
MODULE_PACKAGES = "g++ pkg-config libgumbo-dev libdeflate-dev"
LOCK_MESSAGE = ("E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)\n"
                "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?\n")


def stub(folder, name, body):
    path = folder / name
    path.write_text("#!/usr/bin/env bash\n" + body)
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return path


def run_demo(tmp_path, apt_body, pip_rc=0):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "calls"
    # Every package reads as missing, so the demo asks apt-get for all it needs.
    stub(bin_dir, "dpkg-query", "exit 1\n")
    stub(bin_dir, "apt-get", f'echo "apt-get $*" >> {log}\n' + apt_body)
    stub(bin_dir, "sudo", 'exec "$@"\n')
    # pip is recorded, not run: the module under test is already built.
    python = stub(bin_dir, "python-stub",
                  f'if [ "${{1:-}}" = -m ] && [ "${{2:-}}" = pip ]; then echo "pip $*" >> {log}; exit {pip_rc}; fi\n'
                  f'exec {sys.executable} "$@"\n')
    env = python_env(PATH=f"{bin_dir}:{os.environ['PATH']}", PYTHON=str(python), PYTHONPATH=MODULE_DIR,
                     APT_LOCK_WAIT_S="0")
    done = subprocess.run(["bash", str(REPO / "tools" / "demo.sh")], env=env, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=120)
    calls = log.read_text().splitlines() if log.exists() else []
    return done, calls


def test_demo_installs_only_what_the_module_needs(tmp_path):
    done, calls = run_demo(tmp_path, "exit 0\n")
    assert done.returncode == 0, done.stderr
    with open(REPO / "examples" / "sample.md", "rb") as f:
        assert done.stdout == q.convert(f.read(), "markdown", "html")
    assert calls == [
        "apt-get -o DPkg::Lock::Timeout=0 update -qq",
        f"apt-get -o DPkg::Lock::Timeout=0 install -y -qq --no-install-recommends {MODULE_PACKAGES}",
        "pip -m pip install --quiet --disable-pip-version-check --root-user-action=ignore .",
    ]


def test_demo_names_a_held_lock_and_writes_nothing(tmp_path):
    done, calls = run_demo(tmp_path, f"printf '%s' '{LOCK_MESSAGE}' >&2\nexit 100\n")
    assert done.returncode == 1
    assert done.stdout == ""
    assert done.stderr.splitlines() == [
        f"demo: installing Debian packages with apt-get: {MODULE_PACKAGES}",
        *LOCK_MESSAGE.splitlines(),
        "demo: apt's lock (/var/lib/dpkg/lock-frontend) is held by another process, such as an automatic update.",
        "demo: wait until it has finished (or stop it), then run this command again.",
        "demo: the Debian packages quillery builds with could not be installed (see above).",
        "demo: nothing was written to standard output.",
    ]
    assert calls == ["apt-get -o DPkg::Lock::Timeout=0 update -qq"]


def test_demo_reports_a_failed_build(tmp_path):
    done, _ = run_demo(tmp_path, "exit 0\n", pip_rc=1)
    assert done.returncode == 1
    assert done.stdout == ""
    assert done.stderr.splitlines()[-3:] == [
        "demo: building and installing quillery with pip (this takes a minute or two)",
        "demo: pip could not build or install quillery (its message is above).",
        "demo: nothing was written to standard output.",
    ]
