# Where the tests find the programs they compare with and the files they read: the project's
# samples, its fuzz findings and, when present, the shared fixtures (tests that need them skip
# otherwise). TRELVIK_BUILD names the build folder holding trelvik-info (default: build/).
import os
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("TRELVIK_BUILD", ROOT / "build"))
SAMPLES = ROOT / "samples"
REGRESSIONS = ROOT / "fuzz" / "regressions"
FIXTURES = ROOT.parent / "shared" / "fixtures"


def program(name):
    path = BUILD / name
    if not path.exists():
        pytest.skip(f"{path} is not built")
    return str(path)


def every_file():
    """Every sample, fuzz finding and fixture, sorted."""
    roots = [SAMPLES, REGRESSIONS] + ([FIXTURES] if FIXTURES.is_dir() else [])
    files = []
    for root in roots:
        files += sorted(p for p in root.rglob("*") if p.is_file() and p.suffix.lower() not in (".md",))
    return files


def info_lines(*arguments):
    """trelvik-info's output lines for these arguments (its exit code may be 1: some fail)."""
    done = subprocess.run([program("trelvik-info"), *map(str, arguments)], capture_output=True, check=False)
    assert done.returncode in (0, 1), done.stderr.decode(errors="replace")
    return done.stdout.decode("utf-8", "surrogateescape").splitlines()
