# decode_texture over every texture the project reads, against trelvik-convert's PNG of the
# same top level, and the hostile textures refused with a reason.
import subprocess

import numpy as np
import pytest

import trelvik
from conftest import FIXTURES, SAMPLES, program

DDS = sorted(SAMPLES.rglob("*.dds")) + (sorted(FIXTURES.rglob("*.dds")) if FIXTURES.is_dir() else [])
HOSTILE = sorted((FIXTURES / "hostile").glob("*")) if FIXTURES.is_dir() else []


@pytest.mark.parametrize("path", DDS, ids=lambda p: p.name)
def test_dds_decodes_as_trelvik_convert_writes_it(path, tmp_path):
    out = tmp_path / "top.png"
    done = subprocess.run([program("trelvik-convert"), str(path), str(out)], capture_output=True)
    if done.returncode != 0:
        # A header-only sample has no pixels: both refuse it.
        with pytest.raises(trelvik.LoadError):
            trelvik.decode_texture(path)
        return
    pixels = trelvik.decode_texture(path)
    assert pixels.dtype == np.uint8 and pixels.ndim == 3 and pixels.shape[2] == 4
    np.testing.assert_array_equal(pixels, trelvik.decode_texture(out))
    np.testing.assert_array_equal(pixels, trelvik.decode_texture(path.read_bytes()))


def test_png_decodes_with_its_sizes():
    png = FIXTURES / "3ds" / "test.png"
    if not png.exists():
        pytest.skip("fixtures absent")
    pixels = trelvik.decode_texture(png)
    width, height = int.from_bytes(png.read_bytes()[16:20], "big"), int.from_bytes(png.read_bytes()[20:24], "big")
    assert pixels.shape == (height, width, 4)


@pytest.mark.parametrize("path", HOSTILE, ids=lambda p: p.name)
def test_hostile_textures_raise_load_error(path):
    for source in (path, path.read_bytes()):
        with pytest.raises(trelvik.LoadError) as failure:
            trelvik.decode_texture(source)
        assert str(failure.value) and "\n" not in str(failure.value)


def test_missing_texture_raises_load_error(tmp_path):
    with pytest.raises(trelvik.LoadError):
        trelvik.decode_texture(tmp_path / "none.dds")


# A 3 x 2 picture: top row red, green, blue; bottom row white, black, half-clear grey.
PICTURE = np.array([[[255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 255]],
                    [[255, 255, 255, 255], [0, 0, 0, 255], [128, 128, 128, 64]]], dtype=np.uint8)


def tga(bottom_up):
    import struct
    rows = PICTURE[::-1] if bottom_up else PICTURE
    # 32-bit true colour, pixels as B G R A; descriptor bit 5 set for rows stored top first.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, 3, 2, 32, 8 | (0 if bottom_up else 0x20))
    return header + rows[:, :, [2, 1, 0, 3]].tobytes()


def bmp():
    import struct
    # 24-bit, rows bottom first, each padded to 4 bytes; no alpha.
    rows = b"".join(PICTURE[y, :, [2, 1, 0]].T.tobytes() + b"\0" * 3 for y in (1, 0))
    info = struct.pack("<IiiHHIIiiII", 40, 3, 2, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(rows), 0, 0, 14 + len(info)) + info + rows


@pytest.mark.parametrize("name,data,alpha", [("bottom-up.tga", tga(True), True), ("top-down.tga", tga(False), True),
                                             ("picture.bmp", bmp(), False)])
def test_tga_and_bmp_decode_with_row_zero_at_the_top(name, data, alpha, tmp_path):
    want = PICTURE.copy()
    if not alpha:
        want[:, :, 3] = 255
    path = tmp_path / name
    path.write_bytes(data)
    np.testing.assert_array_equal(trelvik.decode_texture(path), want)
    np.testing.assert_array_equal(trelvik.decode_texture(data), want)


# A long-lived interpreter sees the texture folders as they are now: a texture copied in after
# a load is found by the next one, by load, info and load_many alike.
def test_a_texture_added_later_is_found_by_the_next_load(tmp_path):
    import shutil

    source = SAMPLES / "textured-xray" / "gamedata"
    model = tmp_path / "gamedata" / "meshes" / "props" / "sign.ogf"
    model.parent.mkdir(parents=True)
    shutil.copy(source / "meshes" / "props" / "sign.ogf", model)
    textures = tmp_path / "gamedata" / "textures" / "props"
    textures.mkdir(parents=True)

    def found():
        loaded = trelvik.load(model, textures=True)
        record = trelvik.info(model, textures=True)
        (many,) = [m for _, m in trelvik.load_many([model], textures=True)]
        return ([m.texture_path for m in loaded.materials], [m.get("texturePath") for m in record["materials"]],
                [m.texture_path for m in many.materials])

    assert found() == ([None, None], [None, None], [None, None])
    # Named as archives made on Windows name them, so the lookup goes through the folder's listing.
    shutil.copy(source / "textures" / "props" / "sign_f.dds", textures / "Sign_F.DDS")
    path = str(textures / "Sign_F.DDS")
    assert found() == ([path, None], [path, None], [path, None])
