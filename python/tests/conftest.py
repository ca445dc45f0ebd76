# Where the tests find the programs they compare with and the files they read: the project's
# samples, its fuzz findings and, when present, the shared fixtures (tests that need them skip
# otherwise). TRELVIK_BUILD names the build folder holding trelvik-info (default: build/).
import os
import struct
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("TRELVIK_BUILD", ROOT / "build"))
SAMPLES = ROOT / "samples"
REGRESSIONS = ROOT / "fuzz" / "regressions"
# TRELVIK_FIXTURES names the shared fixtures where they are not beside the checkout.
FIXTURES = Path(os.environ.get("TRELVIK_FIXTURES", ROOT.parent / "shared" / "fixtures"))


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


def chunk(tag, *parts):
    body = b"".join(parts)
    return struct.pack("<HI", tag, 6 + len(body)) + body


def grid_3ds(side, lift=0.0):
    """A 3DS sheet of side x side vertices with texture coordinates and one material: a
    small prop as modelling tools write it (about 30 KB at side 32)."""
    points = [(x, y, lift * ((x * y) % 3)) for y in range(side) for x in range(side)]
    uvs = [(x / (side - 1), y / (side - 1)) for y in range(side) for x in range(side)]
    faces = []
    for y in range(side - 1):
        for x in range(side - 1):
            a = y * side + x
            faces += [(a, a + 1, a + side + 1), (a, a + side + 1, a + side)]
    face_array = chunk(0x4120, struct.pack("<H", len(faces)), *(struct.pack("<4H", *f, 7) for f in faces),
                       chunk(0x4130, b"grid\0", struct.pack(f"<H{len(faces)}H", len(faces), *range(len(faces)))))
    mesh = chunk(0x4100, chunk(0x4110, struct.pack("<H", len(points)), *(struct.pack("<3f", *p) for p in points)),
                 chunk(0x4140, struct.pack("<H", len(uvs)), *(struct.pack("<2f", *t) for t in uvs)), face_array)
    data = chunk(0x3D3D, chunk(0x3D3E, struct.pack("<I", 3)), chunk(0xAFFF, chunk(0xA000, b"grid\0")),
                 chunk(0x4000, b"sheet\0", mesh))
    return chunk(0x4D4D, chunk(0x0002, struct.pack("<I", 3)), data)


@pytest.fixture(scope="session")
def small_tree(tmp_path_factory):
    """2,000 small files in nested folders: copies of the samples, with a few that are no
    model (skipped by a walk) and a few cut short (failing), as an archive holds them."""
    root = tmp_path_factory.mktemp("archive")
    models = [SAMPLES / "hut.ogf", SAMPLES / "crate.object", SAMPLES / "crate.msh", SAMPLES / "house.3ds",
              SAMPLES / "props.ds2md", SAMPLES / "wide_256x128.dds"]
    contents = [(p.suffix, p.read_bytes()) for p in models]
    paths = []
    for i in range(2000):
        folder = root / f"set{i % 7}" / f"part{i % 13:02d}"
        folder.mkdir(parents=True, exist_ok=True)
        suffix, data = contents[i % len(contents)]
        if i % 97 == 0:
            suffix, data = ".txt", b"notes, not a model\n"
        elif i % 89 == 0:
            data = data[: len(data) // 2]
        path = folder / f"file{i:04d}{suffix}"
        path.write_bytes(data)
        paths.append(path)
    return root, sorted(paths)


@pytest.fixture(scope="session")
def prop_tree(tmp_path_factory):
    """2,000 small props (3DS sheets of about 20 KB) for timing loads side by side."""
    root = tmp_path_factory.mktemp("props")
    paths = []
    for i in range(2000):
        path = root / f"prop{i:04d}.3ds"
        path.write_bytes(grid_3ds(24, 0.1 * (i % 5)))
        paths.append(str(path))
    return paths
