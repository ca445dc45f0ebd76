# The arrays are views of the loaded memory, live as long as anything reaches them, and loads
# give their memory back.
import ctypes
import gc

import numpy as np
import pytest

import trelvik
from conftest import SAMPLES

HUT = SAMPLES / "hut.ogf"


def address(array):
    return array.__array_interface__["data"][0]


def test_arrays_are_read_only_views_of_one_load():
    mesh = trelvik.load(HUT).meshes[0]
    positions, uv = mesh.positions, mesh.uv
    # Positions and texture coordinates are one interleaved record: x y z u v.
    assert not positions.flags.owndata and not positions.flags.writeable
    assert np.shares_memory(positions, mesh.vertices) and np.shares_memory(uv, mesh.vertices)
    assert address(uv) == address(positions) + 12 and positions.strides == (20, 4)
    assert address(mesh.positions) == address(positions)
    assert address(mesh.triangles) == address(mesh.triangles) and mesh.triangles.strides == (6, 2)
    with pytest.raises(ValueError):
        positions[0, 0] = 1


def test_arrays_outlive_every_other_reference():
    expected = [m.positions.copy() for m in trelvik.load(HUT).meshes]
    arrays = [(m.positions, m.normals, m.uv, m.triangles) for m in trelvik.load(HUT).meshes]
    material = trelvik.load(HUT).meshes[1].material
    gc.collect()
    # Fresh loads would reuse freed memory; the old arrays must still read their own.
    others = [trelvik.load(HUT) for _ in range(20)]
    for (positions, normals, uv, triangles), want in zip(arrays, expected):
        np.testing.assert_array_equal(positions, want)
        assert triangles.max() < len(positions) and np.isfinite(normals).all()
    assert material.texture_name == "houses\\roof_straw"
    del others


def malloc_in_use():
    class Info(ctypes.Structure):
        _fields_ = [(name, ctypes.c_size_t) for name in
                    ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks", "keepcost")]
    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = Info
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


@pytest.mark.parametrize("source", ["path", "bytes"])
def test_memory_is_flat_over_a_thousand_loads(source):
    path = SAMPLES / "dynamic" / "props" / "crate.model"
    data = path.read_bytes()

    def once():
        model = trelvik.load(path, textures=True, detail=True) if source == "path" else trelvik.load(data, path=path, detail=True)
        for mesh in model.meshes:
            mesh.positions, mesh.normals, mesh.uv, mesh.triangles, mesh.material
        model.detail.materials, model.detail.meshes
        with pytest.raises(trelvik.LoadError):
            trelvik.load(data[:200], path=path)

    for _ in range(100):
        once()
    gc.collect()
    before = malloc_in_use()
    for _ in range(1000):
        once()
    gc.collect()
    # A model of this file holds a few kilobytes: a leak of one a load would be megabytes.
    assert malloc_in_use() - before < 200_000
