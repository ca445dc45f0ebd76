# What the records carry beyond trelvik-info's keys: the detail record, names that are not
# UTF-8, the survey outputs and the trimesh hand-over.
import json
import os

import numpy as np
import pytest

import trelvik
from conftest import SAMPLES, info_lines


@pytest.mark.parametrize("path", sorted(p for p in SAMPLES.rglob("*") if p.suffix in (".ogf", ".object", ".3ds", ".model", ".msh", ".ds2md")),
                         ids=lambda p: p.name)
def test_detail_record_is_there_when_asked_and_shaped_by_the_model(path):
    assert trelvik.load(path).detail is None
    model = trelvik.load(path, detail=True)
    detail = model.detail
    assert len(detail.meshes) in (0, len(model.meshes))
    for mesh, extra in zip(model.meshes, detail.meshes):
        assert extra.face_materials.dtype == np.int32 and len(extra.face_materials) in (0, mesh.triangle_count)
        assert extra.smoothing_groups.dtype == np.uint32 and len(extra.smoothing_groups) in (0, mesh.triangle_count)
        assert len(extra.bone_indices) in (0, mesh.vertex_count) and extra.bone_weights.shape[1:] == (4,)
        assert extra.matrix.shape == (4, 4)
        assert all(0 <= m < len(detail.materials) for m in extra.face_materials)
    for material in detail.materials:
        assert -1 <= material.model_material < len(model.materials)
        assert set(material.textures) <= {"diffuse", "specular", "normal", "opacity"}
    assert all(-1 <= node.parent < len(detail.nodes) for node in detail.nodes)
    assert all(-1 <= bone.parent < len(detail.bones) for bone in detail.bones)


def test_file_names_that_are_not_utf8_round_trip(tmp_path):
    name = os.fsdecode(b"h\xfctte.ogf")
    path = tmp_path / name
    path.write_bytes((SAMPLES / "hut.ogf").read_bytes())
    model = trelvik.load(path)
    assert model.path == str(path) and os.fsencode(model.path).endswith(b"h\xfctte.ogf")
    # The record is trelvik-info's, byte for byte, whatever it makes of the name.
    assert list(trelvik.survey(tmp_path, raw=True)) == info_lines("--jsonl", tmp_path)
    # Its JSON keeps the name's bytes: read back, the path is the model's, to the byte.
    assert [record["path"] for record in trelvik.survey(tmp_path)] == [str(path)]
    assert [item.path for item in trelvik.walk(tmp_path)] == [str(path)]


def test_survey_outputs_are_written_whole_and_refuse_what_they_must_not_replace(tmp_path):
    surveys = pytest.importorskip("trelvik.surveys")
    pytest.importorskip("pandas")
    lines = list(trelvik.survey(SAMPLES, raw=True))
    out = tmp_path / "all.jsonl"
    surveys.write_lines(lines, out)
    assert out.read_text().splitlines() == lines
    frame = surveys.records_frame(lines)
    csv = tmp_path / "all.csv"
    surveys.write_frame(frame, csv)
    import pandas as pd
    back = pd.read_csv(csv, keep_default_na=False)
    assert list(back["path"]) == [json.loads(line)["path"] for line in lines]
    assert json.loads(back["meshes"][0]) == json.loads(lines[0])["meshes"]
    surveys.write_frame(frame, tmp_path / "all.frame.jsonl")
    assert len((tmp_path / "all.frame.jsonl").read_text().splitlines()) == len(lines)
    # A model file, a folder or a FIFO is never replaced; nothing is left beside them.
    model = tmp_path / "hut.jsonl"
    model.write_bytes((SAMPLES / "hut.ogf").read_bytes())
    fifo = tmp_path / "fifo.jsonl"
    os.mkfifo(fifo)
    for target in (model, fifo, tmp_path):
        with pytest.raises(ValueError):
            surveys.write_lines(lines, target)
    assert model.read_bytes() == (SAMPLES / "hut.ogf").read_bytes()
    with pytest.raises(ValueError):
        surveys.write_frame(frame, tmp_path / "all.txt")
    # A failure part way leaves the old output as it was.
    def failing():
        yield lines[0]
        raise RuntimeError("cut")
    with pytest.raises(RuntimeError):
        surveys.write_lines(failing(), out)
    assert out.read_text().splitlines() == lines
    assert sorted(p.name for p in tmp_path.iterdir()) == ["all.csv", "all.frame.jsonl", "all.jsonl", "fifo.jsonl", "hut.jsonl"]


def test_to_trimesh_applies_the_converter_s_orientation():
    trimesh = pytest.importorskip("trimesh")
    model = trelvik.load(SAMPLES / "hut.ogf")
    mesh = model.to_trimesh()
    first = model.meshes[0]
    np.testing.assert_allclose(mesh.vertices[: first.vertex_count], first.positions * [1, -1, -1])
    np.testing.assert_array_equal(mesh.faces[: first.triangle_count], first.triangles[:, [0, 2, 1]])
    assert len(mesh.faces) == model.triangle_count
    assert isinstance(mesh, trimesh.Trimesh)


# Fields of the detail record that reach Python under another shape or name.
RESHAPED = {
    ("DetailMaterial", "hasColors"): "has_colors",
    ("MeshDetail", "weights"): "bone_indices",
    ("MeshDetail", "cornerNormals"): "corner_normals",
    ("BoneTrack", "keys"): "frames",
}


def detail_fields():
    """Every field of every record in model/detail.h, as (record, field)."""
    import re
    header = (SAMPLES.parent / "model" / "detail.h").read_text()
    fields = []
    for record, body in re.findall(r"^struct (\w+) \{\n(.*?)^\};", header, re.M | re.S):
        for line in body.splitlines():
            match = re.match(r"\s+[\w:<>, ]+?[ *&](\w+)(\[\w+\])?( = [^;]*| ?\{[^;]*\})?;", line)
            if match and not line.strip().startswith("//"):
                fields.append((record, match.group(1)))
    return fields


def snake(name):
    import re
    return re.sub(r"(?<!^)([A-Z])", r"_\1", name).lower()


def test_every_field_of_the_detail_record_reaches_python():
    # A reader that adds a field to the record adds it here too, or this names it.
    classes = {"ModelDetail": trelvik.Detail, "MeshDetail": trelvik.MeshDetail, "DetailMaterial": trelvik.DetailMaterial,
               "DetailNode": trelvik.DetailNode, "Bone": trelvik.Bone, "BoneTrack": trelvik.BoneTrack,
               "Motion": trelvik.Motion}
    # Records of many entries reach Python as arrays of their parent, one a field.
    columns = {"BoneKey": (trelvik.BoneTrack, {"frame": "frames", "translation": "translations", "rotation": "rotations",
                                                "scale": "scales"}),
               "VertexWeights": (trelvik.MeshDetail, {"bones": "bone_indices", "weights": "bone_weights"})}
    fields = detail_fields()
    assert ("MeshDetail", "weights") in fields and ("Bone", "restRotation") in fields
    missing = []
    for record, field in fields:
        if record in columns:
            cls, names = columns[record]
            name = names.get(field, snake(field))
        elif record in classes:
            name, cls = RESHAPED.get((record, field), snake(field)), classes[record]
        else:
            missing.append(f"{record} (a record of its own)")
            continue
        if not hasattr(cls, name):
            missing.append(f"{record}.{field} as {cls.__name__}.{name}")
    assert not missing, "not reachable from Python: " + ", ".join(missing)


def test_detail_of_a_3ds_carries_the_file_s_materials_and_smoothing():
    model = trelvik.load(SAMPLES / "house.3ds", detail=True)
    detail = model.detail
    assert detail.materials and all(isinstance(m.shader, str) and isinstance(m.game_material, str) for m in detail.materials)
    smoothed = [m for m in detail.meshes if len(m.smoothing_groups)]
    assert all(m.smoothing == "shared-bit" for m in smoothed)
    assert all(m.smoothing == "none" for m in detail.meshes if not len(m.smoothing_groups))
    for extra, mesh in zip(detail.meshes, model.meshes):
        assert extra.corner_normals.shape in ((0, 3, 3), (mesh.triangle_count, 3, 3))
        assert -1 <= extra.material < len(detail.materials)


def test_paths_may_be_bytes_or_path_like():
    path = SAMPLES / "hut.ogf"
    record = trelvik.info(path)
    # load takes bytes as the file's contents; its name then goes in path=.
    assert trelvik.load(path.read_bytes(), path=os.fsencode(path)).path == str(path)
    for given in (str(path), os.fsencode(path), path):
        if not isinstance(given, bytes):
            assert trelvik.load(given).path == str(path)
        assert trelvik.info(given) == record
        assert [r["path"] for r in trelvik.survey(given)] == [str(path)]
    with pytest.raises(TypeError):
        trelvik.load(12)


def test_parquet_where_pyarrow_is_installed(tmp_path):
    surveys = pytest.importorskip("trelvik.surveys")
    pd = pytest.importorskip("pandas")
    pytest.importorskip("pyarrow")
    lines = list(trelvik.survey(SAMPLES, raw=True))
    out = tmp_path / "all.parquet"
    surveys.write_frame(surveys.records_frame(lines), out)
    back = pd.read_parquet(out)
    assert list(back["path"]) == [json.loads(line)["path"] for line in lines]
