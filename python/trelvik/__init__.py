"""Game model files as NumPy arrays: the Trelvik readers for Python.

Reads X-Ray OGF (both generations) and object files, 4A-engine model and mesh files, orion
msh, ds2md, DDS and 3DS, with the same readers, the same reasons for refusing a file and the
same records as the programs (``trelvik-info --json`` and ``--jsonl``)::

    import trelvik
    model = trelvik.load("gamedata/meshes/props/sign.ogf", textures=True)
    for mesh in model.meshes:
        mesh.positions, mesh.normals, mesh.uv, mesh.triangles   # NumPy views, no copies
    trelvik.info("sign.ogf")                 # the dict of trelvik-info --json
    for record in trelvik.survey(["gamedata/"]):   # the records of trelvik-info --jsonl
        ...

Every file is read as hostile input: a file that cannot be read soundly raises
:class:`LoadError` with the reader's one-line reason. Loads release the interpreter's lock,
so threads load side by side; :mod:`trelvik.surveys` spreads a survey over a Dask cluster.
"""
from __future__ import annotations

import json
import os
from typing import Any, Iterable, Iterator, NamedTuple, Optional, Sequence, Union

from . import _trelvik
from ._trelvik import Bone, BoneTrack, Detail, DetailMaterial, DetailNode, LoadError, Material, Mesh, MeshDetail, Model, Motion

__version__: str = _trelvik.__version__

__all__ = [
    "load",
    "load_many",
    "info",
    "decode_texture",
    "survey",
    "walk",
    "inspect",
    "inspect_many",
    "SurveyItem",
    "LoadError",
    "Model",
    "Mesh",
    "Material",
    "Detail",
    "MeshDetail",
    "DetailMaterial",
    "DetailNode",
    "Bone",
    "Motion",
    "BoneTrack",
]

for _cls in (LoadError, Model, Mesh, Material, Detail, MeshDetail, DetailMaterial, DetailNode, Bone, Motion, BoneTrack):
    _cls.__module__ = __name__

PathLike = Union[str, "os.PathLike[str]"]
_BytesLike = (bytes, bytearray, memoryview)


def _path_bytes(path: PathLike) -> bytes:
    # File names are bytes on disk; str names that came from os.listdir carry undecodable
    # bytes as surrogates, and fsencode gives those bytes back.
    if isinstance(path, bytes):
        return path
    return os.fsencode(path)


def _dirs(texture_dirs: Iterable[PathLike]) -> list:
    if isinstance(texture_dirs, (str, bytes, os.PathLike)):
        texture_dirs = [texture_dirs]
    return [_path_bytes(d) for d in texture_dirs]


def _seed(seed: int) -> int:
    if not 0 <= int(seed) <= 0xFFFFFFFF:
        raise ValueError("seed must be in 0..4294967295")
    return int(seed)


# In the extension itself: per file, the interpreter's lock is held only to take the
# arguments and wrap the result, so threads loading small files still run side by side.
load = _trelvik.load


def load_many(
    paths: Iterable[PathLike],
    textures: bool = False,
    detail: bool = False,
    *,
    jobs: Optional[int] = None,
    texture_dirs: Iterable[PathLike] = (),
    seed: int = 1,
) -> Iterator[tuple]:
    """Loads many files side by side on ``jobs`` threads (default: every core this process
    may use) and yields ``(path, result)`` in the order of ``paths``: ``result`` is the
    :class:`Model`, or the :class:`LoadError` (not raised) for a file that failed. Options
    as :func:`load`. Works through ``paths`` a window at a time, so an endless iterable is
    fine and only a window of Models waits for the caller.

    Faster than threads calling :func:`load` on small files: those take the interpreter's
    lock back after every file, and on files that load in microseconds that hand-over costs
    more than the load."""
    jobs = len(os.sched_getaffinity(0)) if jobs is None else int(jobs)
    if jobs < 1:
        raise ValueError("jobs must be at least 1")
    dirs = _dirs(texture_dirs)
    seed = _seed(seed)
    window = []
    size = 64 * jobs
    for path in paths:
        window.append(path)
        if len(window) == size:
            yield from zip(window, _trelvik.load_batch(window, jobs, bool(textures), bool(detail), dirs, seed))
            window = []
    if window:
        yield from zip(window, _trelvik.load_batch(window, jobs, bool(textures), bool(detail), dirs, seed))


def info(
    path: PathLike,
    *,
    full: bool = False,
    skeleton: bool = False,
    textures: bool = False,
    texture_dirs: Iterable[PathLike] = (),
    seed: int = 1,
) -> dict:
    """The record ``trelvik-info --json`` prints for one file, as a dict.

    ``full`` adds every vertex, normal and triangle (``--full``); ``skeleton`` the bones and
    motions (``--skeleton``); ``textures`` looks up the
    texture files (``--textures``, with ``texture_dirs`` as ``--texture-dir``); ``seed`` is
    ``--seed``. Raises :class:`LoadError` with the reason when the file cannot be read.
    """
    line = _trelvik.report_line(_path_bytes(path), False, b"", bool(full), bool(skeleton), bool(textures), _dirs(texture_dirs), _seed(seed))
    record = json.loads(line)
    if not record["ok"]:
        raise LoadError(record["reason"])
    return record


def decode_texture(source: Union[PathLike, bytes, bytearray, memoryview]):
    """The top level of a texture as RGBA pixels: ``numpy.uint8`` of shape (height, width, 4),
    row 0 at the top of the image.

    Reads DDS (BC1-BC5, BC7 and the uncompressed layouts, legacy or DX10 header), PNG, JPEG,
    TGA and BMP, from a path or from the file's contents. Raises :class:`LoadError` with the
    reason when the texture cannot be read soundly.
    """
    if isinstance(source, _BytesLike):
        return _trelvik.decode_texture(source, True)
    return _trelvik.decode_texture(_path_bytes(source), False)


class SurveyItem(NamedTuple):
    """One input of a survey: a file named (``walked`` False, always loaded) or found in a
    folder walk (``walked`` True: kept only when its first bytes are a model's). ``error`` is
    why an argument or folder could not be used ("" when it could)."""

    path: str
    walked: bool
    error: str = ""


def _arguments(paths: Union[PathLike, Sequence[PathLike]]) -> list:
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    out = [_path_bytes(p) for p in paths]
    if b"-" in out:
        raise ValueError('"-" (a list on standard input) is for the command line: pass the paths themselves')
    return out


def _extensions(ext: Union[None, str, Iterable[str]]) -> list:
    if ext is None:
        return []
    if isinstance(ext, str):
        return [ext]
    return list(ext)


def walk(paths: Union[PathLike, Sequence[PathLike]], ext: Union[None, str, Iterable[str]] = None) -> Iterator[SurveyItem]:
    """The inputs trelvik-info would take for these arguments, in its order: files as named,
    folders walked recursively in sorted byte order without following links to folders.
    ``ext`` ("ogf,object" or a list) narrows folder walks to those extensions. Hand the items
    to :func:`inspect`, here or on other machines, for the records in the same order."""
    for path, walked, error in _trelvik.Walk(_arguments(paths), _extensions(ext)):
        yield SurveyItem(os.fsdecode(path), walked, error.decode("utf-8", "replace"))


def _record(line: Optional[str], raw: bool):
    if line is None or raw:
        return line
    return json.loads(line)


def inspect(
    item: Union[SurveyItem, PathLike],
    *,
    full: bool = False,
    skeleton: bool = False,
    textures: bool = False,
    texture_dirs: Iterable[PathLike] = (),
    seed: int = 1,
    raw: bool = False,
):
    """trelvik-info's ``--jsonl`` record of one input: a dict (or, with ``raw``, the JSON line
    itself, byte for byte what trelvik-info prints), or None for a walked file that is not a
    model. A path is taken as a named file. Never raises for a file that fails: its record
    says ``"ok": false`` and the reason."""
    if not isinstance(item, SurveyItem):
        item = SurveyItem(os.fspath(item) if not isinstance(item, bytes) else os.fsdecode(item), False)
    line = _trelvik.report_line(
        _path_bytes(item.path), bool(item.walked), item.error.encode("utf-8"), bool(full), bool(skeleton), bool(textures),
        _dirs(texture_dirs), _seed(seed),
    )
    return _record(line, raw)


def inspect_many(
    items: Iterable[Union[SurveyItem, PathLike]],
    *,
    full: bool = False,
    skeleton: bool = False,
    textures: bool = False,
    texture_dirs: Iterable[PathLike] = (),
    seed: int = 1,
    raw: bool = False,
) -> list:
    """:func:`inspect` over many items at once, in their order, leaving out walked files that
    are not models. Cheaper than one call a file where the files are small: the interpreter's
    lock is let go once for all of them."""
    batch = []
    for item in items:
        if not isinstance(item, SurveyItem):
            item = SurveyItem(os.fspath(item) if not isinstance(item, bytes) else os.fsdecode(item), False)
        batch.append((_path_bytes(item.path), bool(item.walked), item.error.encode("utf-8")))
    lines = _trelvik.report_lines(batch, bool(full), bool(skeleton), bool(textures), _dirs(texture_dirs), _seed(seed))
    return [_record(line, raw) for line in lines if line is not None]


def survey(
    paths: Union[PathLike, Sequence[PathLike]],
    *,
    ext: Union[None, str, Iterable[str]] = None,
    full: bool = False,
    skeleton: bool = False,
    textures: bool = False,
    texture_dirs: Iterable[PathLike] = (),
    seed: int = 1,
    raw: bool = False,
) -> Iterator[Any]:
    """The records ``trelvik-info --jsonl`` prints for these arguments, one at a time and in
    its order: dicts, or with ``raw`` the JSON lines themselves. Memory stays flat however
    many files there are. For a survey spread over many processes or machines see
    :mod:`trelvik.surveys`."""
    lines = _trelvik.Survey(_arguments(paths), _extensions(ext), bool(full), bool(skeleton), bool(textures), _dirs(texture_dirs), _seed(seed))
    for line in lines:
        yield _record(line, raw)


def _to_trimesh(self: Model, process: bool = False):
    """The model as one ``trimesh.Trimesh`` (needs trimesh), oriented as trelvik-convert
    writes: each position and normal (x, y, z) becomes (x, -y, -z), a half turn about x, so
    +y is up and the viewer's camera side is +z, nothing mirrored; each triangle (a, b, c)
    becomes (a, c, b), so counter-clockwise fronts are the sides the viewer lit. Normals that
    are zero or not finite become +y. Texture coordinates go in ``visual.uv`` as stored
    (row 0 of the image at v = 0), and ``metadata["face_material"]`` holds each face's
    material index. ``process`` is trimesh's own (merging vertices; off by default so
    vertex indices stay the file's)."""
    import numpy as np
    import trimesh

    flip = np.array([1.0, -1.0, -1.0], dtype=np.float32)
    positions, normals, uvs, faces, face_material = [], [], [], [], []
    base = 0
    for mesh in self.meshes:
        positions.append(mesh.positions * flip)
        n = mesh.normals * flip
        length = np.sqrt((n.astype(np.float64) ** 2).sum(axis=1))
        bad = ~np.isfinite(length) | (length < 1e-12)
        n = np.where(bad[:, None], np.array([0.0, 1.0, 0.0], dtype=np.float32), n / np.where(bad, 1.0, length)[:, None])
        normals.append(n.astype(np.float32))
        uvs.append(np.where(np.isfinite(mesh.uv), mesh.uv, 0.0).astype(np.float32))
        tri = mesh.triangles.astype(np.int64)[:, [0, 2, 1]] + base
        faces.append(tri)
        face_material.append(np.full(len(tri), mesh.material_index, dtype=np.int32))
        base += mesh.vertex_count
    def joined(parts, shape, dtype):
        return np.concatenate(parts).astype(dtype) if parts else np.zeros(shape, dtype=dtype)
    vertices = joined(positions, (0, 3), np.float32)
    result = trimesh.Trimesh(
        vertices=vertices,
        faces=joined(faces, (0, 3), np.int64),
        vertex_normals=joined(normals, (0, 3), np.float32),
        process=process,
        visual=trimesh.visual.TextureVisuals(uv=joined(uvs, (0, 2), np.float32)) if len(vertices) else None,
    )
    result.metadata["face_material"] = joined(face_material, (0,), np.int32)
    result.metadata["materials"] = [m.texture_name for m in self.materials]
    result.metadata["format"] = self.format
    return result


Model.to_trimesh = _to_trimesh
