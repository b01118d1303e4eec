"""tools/demo.sh, the README's first command, run against stand-ins for
apt-get, dpkg-query and pip: it installs only what the module needs, writes
the whole HTML to standard output on success, and on failure says what went
wrong and writes nothing there. And tools/demo.sh then tools/test.sh on a
fresh copy, with a stand-in compiler: each source is compiled once."""
import os
import re
import shutil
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
    # The demo runs in a copy of what it uses, so that its log of the pip
    # stand-in does not replace the repository's build/logs/demo-pip.log.
    copy = tmp_path / "repo"
    for folder in ("tools", "examples"):
        shutil.copytree(REPO / folder, copy / folder)
    done = subprocess.run(["bash", str(copy / "tools" / "demo.sh")], env=env, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=120)
    calls = log.read_text().splitlines() if log.exists() else []
    return done, calls


def test_demo_installs_only_what_the_module_needs(tmp_path):
    done, calls = run_demo(tmp_path, "exit 0\n")
    assert done.returncode == 0, done.stderr
    with open(REPO / "examples" / "sample.md", "rb") as f:
        assert done.stdout == q.convert(f.read(), "markdown", "html")
    assert calls == [
        "apt-get -o DPkg::Lock::Timeout=0 update -q",
        f"apt-get -o DPkg::Lock::Timeout=0 install -y -q --no-install-recommends {MODULE_PACKAGES}",
        "pip -m pip install -v --disable-pip-version-check --root-user-action=ignore --no-build-isolation "
        "--config-settings=build-dir=build/wheel .",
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
    assert calls == ["apt-get -o DPkg::Lock::Timeout=0 update -q"]


def test_demo_reports_a_failed_build(tmp_path):
    done, _ = run_demo(tmp_path, "exit 0\n", pip_rc=1)
    assert done.returncode == 1
    assert done.stdout == ""
    assert done.stderr.splitlines()[-4:] == [
        "demo: building quillery with pip (C++: a few minutes, longer on a busy machine; each step is shown) and "
        "installing it",
        "demo: the command failed (exit 1); the end of build/logs/demo-pip.log:",
        "demo: pip could not build or install quillery (the end of its log is above).",
        "demo: nothing was written to standard output.",
    ]


# ---- one build: tools/demo.sh then tools/test.sh compile each source once ----

FAKE_COMPILER = """# Compiles a unit of nothing but a weak main in place of each of the
# project's own sources, recording the source: the build's commands, trees
# and links stay real, its compiling costs nothing.
args=()
for a in "$@"; do
  case "$a" in
    {clone}/build/*) ;;
    {clone}/*.cpp) echo "$a" >> {record}; a={unit} ;;
  esac
  args+=("$a")
done
exec {cxx} "${{args[@]}}"
"""


def _project_files(clone):
    """A fresh copy of the repository's files (those git tracks or would,
    when it can tell), without any build tree."""
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=REPO,
                            capture_output=True)
    if listed.returncode == 0 and listed.stdout:
        for name in listed.stdout.decode().split("\0"):
            if name and (REPO / name).is_file():
                (clone / name).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(REPO / name, clone / name)
    else:
        shutil.copytree(REPO, clone, ignore=shutil.ignore_patterns("build*", ".git", "__pycache__"))


def _compiled(log):
    """The objects a build log says were compiled, one entry per compiler run."""
    return re.findall(r"^\s*\[\d+/\d+\] Building CXX object (\S+)$", log.read_text(), re.M)


def test_demo_then_test_compile_each_source_once(tmp_path):
    cxx = shutil.which("g++") or shutil.which("c++")
    clone = tmp_path / "clone"
    clone.mkdir()
    _project_files(clone)
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    calls = tmp_path / "calls"
    # Every Debian package reads as installed; apt-get is never needed.
    stub(bin_dir, "dpkg-query", "echo 'install ok installed'\n")
    stub(bin_dir, "apt-get", f'echo "apt-get $*" >> {calls}\n')
    unit = tmp_path / "unit.cpp"
    unit.write_text('extern "C" __attribute__((weak)) int main() { return 0; }\n')
    record = tmp_path / "compiled"
    compiler = stub(tmp_path, "c++", FAKE_COMPILER.format(clone=clone, record=record, unit=unit, cxx=cxx))
    # A Python of its own to install into, seeing the packages of this one
    # (pip, the build's tools, the judges) after its own.
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(tmp_path / "venv")], check=True, timeout=120)
    python = tmp_path / "venv" / "bin" / "python"
    own = subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_path('purelib'))"],
                         capture_output=True, text=True, check=True).stdout.strip()
    # (Every folder of packages this one sees, those its own .pth files add too.)
    seen = dict.fromkeys(p for p in sys.path if os.path.isdir(p) and os.path.basename(p) in ("site-packages",
                                                                                          "dist-packages"))
    pathlib.Path(own, "parent.pth").write_text("".join(f"{p}\n" for p in seen))
    env = {k: v for k, v in os.environ.items() if k not in ("QUILLERY_BUILD_DIR", "CMAKE_ARGS", "CC")}
    env.update(PATH=f"{bin_dir}:{os.environ['PATH']}", PYTHON=str(python), CXX=str(compiler),
               CCACHE_DISABLE="1", CMAKE_BUILD_PARALLEL_LEVEL="4", APT_LOCK_WAIT_S="0")
    demo = subprocess.run(["bash", "tools/demo.sh"], cwd=clone, env=env, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=1800)
    # The module of empty units installs but does not import: the build and
    # the install succeeded, the conversion could not.
    assert demo.stderr.splitlines()[-2:] == ["demo: converting examples/sample.md failed (see above).",
                                             "demo: nothing was written to standard output."], demo.stderr
    assert re.search(r"^demo: \[\d+/\d+\] compiling src/module\.cpp$", demo.stderr, re.M), demo.stderr
    demo_sources = record.read_text().splitlines()
    # ccache appears between the two, as tools/setup.sh installs it.
    stub(bin_dir, "ccache", 'exec "$@"\n')
    test = subprocess.run(["bash", "tools/test.sh", "--build-only"], cwd=clone, env=env, capture_output=True,
                          text=True, stdin=subprocess.DEVNULL, timeout=1800)
    assert test.returncode == 0, test.stdout + test.stderr
    assert not calls.exists()

    # The compiler's own record, against the sources: each compiled once,
    # the module's by the demo, only the C++ tests' own by tools/test.sh
    # (the tests' sources, and a benchmark of the highlighter among them).
    test_sources = record.read_text().splitlines()[len(demo_sources):]
    library = {str(p) for p in clone.rglob("*.cpp") if p.parts[len(clone.parts)] not in ("tests", "bench", "fuzz", "build")}
    assert library <= set(demo_sources)
    assert test_sources and library.isdisjoint(test_sources), test_sources
    assert sorted(demo_sources + test_sources) == sorted(set(demo_sources + test_sources))
    # The build logs say the same.
    compiled = _compiled(clone / "build/logs/demo-pip.log") + _compiled(clone / "build/logs/test-pip.log")
    assert len(compiled) == len(demo_sources) + len(test_sources)

    # The README's `pip install .` builds in a tree of its own, so that the
    # CMake an isolated build fetches for the while (gone after it) is never
    # written into build/wheel: the tools' tree stays as they left it. (Run
    # here without isolation, to need no package index.)
    cache = clone / "build/wheel/CMakeCache.txt"
    kept = (cache.read_bytes(), cache.stat().st_mtime_ns)
    plain = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "."], cwd=clone, env=env,
                           capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=1800)
    assert plain.returncode == 0, plain.stdout + plain.stderr
    assert len(record.read_text().splitlines()) > len(demo_sources) + len(test_sources)
    assert (cache.read_bytes(), cache.stat().st_mtime_ns) == kept
