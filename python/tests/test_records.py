# The package against trelvik-info over every sample, fuzz finding and fixture: the same
# records, the same arrays, the same reasons.
import json
import re

import numpy as np
import pytest

import trelvik
from conftest import FIXTURES, SAMPLES, every_file, info_lines

FILES = every_file()


@pytest.fixture(scope="module")
def full_records():
    # One run over every file named, so each is loaded whatever it is.
    return {r["path"]: r for r in map(json.loads, info_lines("--jsonl", "--full", "--no-progress", *FILES))}


def floats(values):
    return np.array([np.nan if v is None else v for v in values], dtype=np.float32)


@pytest.mark.parametrize("path", FILES, ids=lambda p: p.name)
def test_arrays_and_reasons_equal_trelvik_info(path, full_records):
    record = full_records[str(path)]
    if not record["ok"]:
        with pytest.raises(trelvik.LoadError) as failure:
            trelvik.load(path)
        assert str(failure.value) == record["reason"]
        with pytest.raises(trelvik.LoadError) as failure:
            trelvik.info(path)
        assert str(failure.value) == record["reason"]
        return
    assert trelvik.info(path, full=True) == record
    model = trelvik.load(path)
    assert (model.format, model.format_tag, model.path) == (record["format"], record["formatTag"], str(path))
    assert len(model.meshes) == record["meshCount"] and model.triangle_count == record["triangleCount"]
    for mesh, expected in zip(model.meshes, record["meshes"]):
        vertices = np.array(expected["vertices"], dtype=object).reshape(-1, 5)
        np.testing.assert_array_equal(mesh.positions, floats(vertices[:, :3].ravel()).reshape(-1, 3))
        np.testing.assert_array_equal(mesh.uv, floats(vertices[:, 3:].ravel()).reshape(-1, 2))
        np.testing.assert_array_equal(mesh.normals, floats(np.array(expected["normals"], dtype=object).ravel()).reshape(-1, 3))
        np.testing.assert_array_equal(mesh.triangles.ravel(), np.array(expected["indices"], dtype=np.uint16))
        assert mesh.positions.dtype == np.float32 and mesh.triangles.dtype == np.uint16
        np.testing.assert_array_equal(mesh.bounds, floats(expected["boxMin"] + expected["boxMax"]).reshape(2, 3))
        assert mesh.material_index == expected["materialIndex"]
    for material, expected in zip(model.materials, record["materials"]):
        assert list(material.lit_color) == expected["litColor"]
        assert list(material.unlit_color) == expected["unlitColor"]
        # JSON carries names that are not UTF-8 with replacement characters.
        name = material.texture_name.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
        assert name == expected["textureName"]
        assert material.shader_name.encode("utf-8", "surrogateescape").decode("utf-8", "replace") == expected["shaderName"]


def test_survey_gives_trelvik_info_s_lines_over_folders():
    roots = [SAMPLES] + ([FIXTURES] if FIXTURES.is_dir() else [])
    expected = info_lines("--jsonl", "--no-progress", *roots)
    assert list(trelvik.survey(roots, raw=True)) == expected
    assert list(trelvik.survey(roots)) == [json.loads(line) for line in expected]
    assert [r["path"] for r in trelvik.survey(roots, ext="ogf,3ds")] == [
        json.loads(line)["path"] for line in info_lines("--jsonl", "--no-progress", "--ext", "ogf,3ds", *roots)]


def test_textures_are_looked_up_as_trelvik_info_does():
    path = SAMPLES / "textured-xray" / "gamedata" / "meshes" / "props" / "sign.ogf"
    record = trelvik.info(path, textures=True)
    model = trelvik.load(path, textures=True)
    found = [(m.texture_path, m.texture_format) for m in model.materials]
    assert found == [(m["texturePath"], m["textureFormat"]) for m in record["materials"]]
    assert all(p is not None for p, _ in found)
    assert all(m.texture_path is None for m in trelvik.load(path).materials)


def test_seed_gives_the_colours_of_trelvik_info_seed():
    path = SAMPLES / "hut.ogf"
    record = json.loads("\n".join(info_lines("--json", "--seed", "7", path)))
    assert [list(m.lit_color) for m in trelvik.load(path, seed=7).materials] == [m["litColor"] for m in record["materials"]]
    assert trelvik.info(path, seed=7) == record


def test_contents_load_as_the_file_does():
    path = SAMPLES / "dynamic" / "props" / "crate.model"
    from_file = trelvik.load(path)
    for data in (path.read_bytes(), bytearray(path.read_bytes()), memoryview(path.read_bytes())):
        # The companion mesh is found from the name given with the bytes.
        model = trelvik.load(data, path=path)
        assert [m.positions.tolist() for m in model.meshes] == [m.positions.tolist() for m in from_file.meshes]
    with pytest.raises(trelvik.LoadError, match="crate_lid"):
        trelvik.load(path.read_bytes())
    with pytest.raises(trelvik.LoadError, match="shorter than the 8-byte header"):
        trelvik.load(b"MM\x06")


SKELETONS = sorted((FIXTURES / "skeleton").glob("*")) if FIXTURES.is_dir() else []


@pytest.mark.parametrize("path", SKELETONS + [SAMPLES / "hut.ogf"], ids=lambda p: p.name)
def test_skeletons_are_trelvik_info_s(path):
    lines = info_lines("--jsonl", "--skeleton", "--no-progress", path)
    record = json.loads(lines[0])
    assert list(trelvik.survey(path, skeleton=True, raw=True)) == lines
    if not record["ok"]:
        with pytest.raises(trelvik.LoadError, match="^" + re.escape(record["reason"]) + "$"):
            trelvik.load(path, detail=True)
        return
    assert trelvik.info(path, skeleton=True) == record
    detail = trelvik.load(path, detail=True).detail
    assert [(b.name, b.parent, list(b.rest_position)) for b in detail.bones] == [
        (b["name"], b["parent"], b["restPosition"]) for b in record["skeleton"]["bones"]]
    assert [(m.name, len(m.tracks)) for m in detail.motions] == [(m["name"], m["bonesKeyed"]) for m in record["skeleton"]["motions"]]
