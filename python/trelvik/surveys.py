"""Surveys of whole archives on a Dask cluster.

The walk is made once, where the archive is (:func:`trelvik.walk`), and its items go to the
workers as a ``dask.bag``; each worker loads its share with this package and returns
trelvik-info's ``--jsonl`` records. Dask schedules, retries and spreads the work (on one
machine with a ``LocalCluster``, on many with dask-ssh, dask-jobqueue or a Kubernetes
operator); the records come back in the walk's order, the same as one ``trelvik-info
--jsonl`` run over the same files::

    from dask.distributed import Client, LocalCluster
    import trelvik.surveys as surveys

    with LocalCluster(n_workers=4, threads_per_worker=1) as cluster, Client(cluster):
        lines = surveys.survey_lines(["gamedata/"], partition_size=500)
    surveys.write_lines(lines, "all.jsonl")        # byte for byte trelvik-info --jsonl
    frame = surveys.records_frame(lines)          # one row a file
    surveys.write_frame(frame, "all.csv")         # or .jsonl, or .parquet with pyarrow

Needs dask (``dask.bag``); pandas for the frame.
"""
from __future__ import annotations

import json
import os
import pickle
import stat
import tempfile
from typing import Any, Iterable, List, Optional, Sequence, Union

import trelvik

# Scalar keys of a record, in the order of the frame's columns; meshes, materials and center
# follow as lists (JSON text in CSV).
_SCALARS = ["path", "format", "ok", "reason", "formatTag", "meshCount", "materialCount", "vertexTotal",
            "indexTotal", "triangleCount"]
_NESTED = ["center", "meshes", "materials"]


def _inspect_all(shares, options):
    records = []
    for share in shares:
        records += trelvik.inspect_many([trelvik.SurveyItem(*item) for item in pickle.loads(share)], **options)
    # A tuple goes back to the client pickled whole, where distributed sends a list element
    # by element.
    return tuple(records)


def survey_bag(
    paths_or_items: Union[str, os.PathLike, Sequence[Any]],
    *,
    ext=None,
    partition_size: int = 256,
    full: bool = False,
    skeleton: bool = False,
    textures: bool = False,
    texture_dirs: Iterable = (),
    seed: int = 1,
    raw: bool = False,
):
    """A ``dask.bag`` of trelvik-info's records (dicts, or with ``raw`` the JSON lines) for
    these arguments (walked here, as :func:`trelvik.walk` walks) or for items a walk gave.
    ``partition_size`` items go to a worker at a time: most files load in microseconds, so
    small partitions spend the time in the scheduler. ``compute()`` gives the records in the
    walk's order."""
    import dask.bag as db

    options = dict(full=full, skeleton=skeleton, textures=textures, texture_dirs=list(texture_dirs), seed=seed, raw=raw)
    shares = _shares(paths_or_items, ext, partition_size)
    return db.from_sequence(shares, partition_size=1).map_partitions(_inspect_all, options)


def survey_lines(
    paths_or_items: Union[str, os.PathLike, Sequence[Any]],
    *,
    ext=None,
    partition_size: int = 256,
    full: bool = False,
    skeleton: bool = False,
    textures: bool = False,
    texture_dirs: Iterable = (),
    seed: int = 1,
) -> List[str]:
    """The JSON lines of :func:`survey_bag` (what ``trelvik-info --jsonl`` prints, in the
    walk's order), computed on the current Dask client. About twice as fast as
    ``survey_bag(..., raw=True).compute()``: each share's lines come back as one text rather
    than as thousands of objects for Dask to move one at a time."""
    import dask.bag as db

    options = dict(full=full, skeleton=skeleton, textures=textures, texture_dirs=list(texture_dirs), seed=seed, raw=True)
    shares = _shares(paths_or_items, ext, partition_size)
    texts = db.from_sequence(shares, partition_size=1).map_partitions(_joined_lines, options).compute()
    # Every line ends in a newline and holds none (JSON escapes them).
    return [line for text in texts for line in text.split("\n")[:-1]]


def _shares(paths_or_items, ext, partition_size) -> List[bytes]:
    if isinstance(paths_or_items, (str, bytes, os.PathLike)):
        paths_or_items = [paths_or_items]
    items = list(paths_or_items)
    if not all(isinstance(item, trelvik.SurveyItem) for item in items):
        items = list(trelvik.walk(items, ext=ext))
    size = max(1, int(partition_size))
    # Each partition's items travel as one opaque blob: Dask walks every element of data
    # placed in a graph, on the client and again on the scheduler, which for an archive's
    # paths costs more than loading the files. Plain tuples inside, so the workers need
    # nothing of this package's classes to read them.
    return [pickle.dumps([tuple(item) for item in items[i : i + size]], protocol=pickle.HIGHEST_PROTOCOL)
            for i in range(0, len(items), size)]


def _joined_lines(shares, options):
    return ["".join(line + "\n" for line in _inspect_all(shares, options))]


def records_frame(records: Iterable[Union[str, dict]]):
    """A pandas DataFrame with one row a record: the scalar keys as columns (``reason`` empty
    for files that loaded, counts 0 for files that failed), then ``center``, ``meshes`` and
    ``materials`` as lists."""
    import pandas as pd

    rows = []
    for record in records:
        if isinstance(record, str):
            record = json.loads(record)
        row = {key: record.get(key) for key in _SCALARS + _NESTED}
        rows.append(row)
    frame = pd.DataFrame(rows, columns=_SCALARS + _NESTED)
    frame["reason"] = frame["reason"].fillna("")
    for key in _SCALARS[4:]:
        frame[key] = frame[key].fillna(0).astype("int64")
    return frame


def _refuse_output(out: str) -> None:
    # An output replaces only a regular file, and never a model file (a survey's inputs).
    try:
        info = os.lstat(out)
    except FileNotFoundError:
        return
    if not stat.S_ISREG(info.st_mode):
        raise ValueError(f"{out}: exists and is not a regular file; left alone")
    with open(out, "rb") as existing:
        head = existing.read(8)
    if trelvik._trelvik.is_model_header(head):
        raise ValueError(f"{out}: is a model file; left alone")


def _write_whole(out: Union[str, os.PathLike], write) -> None:
    """Writes through a temporary file in the same folder, renamed over `out` only once the
    whole output is on disk: a failure leaves `out` as it was and nothing beside it."""
    out = os.fspath(out)
    _refuse_output(out)
    folder = os.path.dirname(os.path.abspath(out))
    fd, temporary = tempfile.mkstemp(prefix=".trelvik-", suffix=".tmp", dir=folder)
    try:
        with os.fdopen(fd, "wb") as stream:
            write(stream)
            stream.flush()
            os.fsync(stream.fileno())
        os.chmod(temporary, 0o666 & ~_umask())
        os.replace(temporary, out)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def write_lines(lines: Iterable[str], out: Union[str, os.PathLike]) -> None:
    """Writes JSON lines (``raw`` records) one a line, whole or not at all."""
    def write(stream):
        for line in lines:
            stream.write(line.encode("utf-8", "surrogateescape"))
            stream.write(b"\n")
    _write_whole(out, write)


def write_frame(frame, out: Union[str, os.PathLike]) -> None:
    """Writes a :func:`records_frame` by the output's extension: ``.jsonl`` (one object a
    line), ``.csv`` (lists as JSON text) or ``.parquet`` (needs pyarrow); whole or not at all."""
    name = os.fspath(out).lower()
    if name.endswith(".jsonl"):
        _write_whole(out, lambda s: s.write(frame.to_json(orient="records", lines=True).encode("utf-8")))
    elif name.endswith(".csv"):
        flat = frame.copy()
        for key in _NESTED:
            flat[key] = [json.dumps(v, ensure_ascii=False) for v in flat[key]]
        _write_whole(out, lambda s: s.write(flat.to_csv(index=False).encode("utf-8")))
    elif name.endswith(".parquet"):
        _write_whole(out, lambda s: frame.to_parquet(s, index=False))
    else:
        raise ValueError(f"{out}: the extension names no table format (.jsonl, .csv, .parquet)")
