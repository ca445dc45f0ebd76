# Loads side by side: threads (the lock is released while a file loads) and a Dask cluster of
# worker processes giving exactly trelvik-info's records.
import os
import subprocess
import threading
import time

import pytest

import trelvik
from conftest import info_lines, program


def cores():
    return len(os.sched_getaffinity(0))


def load_all(paths, threads):
    shares = [paths[i::threads] for i in range(threads)]

    def work(share):
        for path in share:
            try:
                trelvik.load(path)
            except trelvik.LoadError:
                pass

    workers = [threading.Thread(target=work, args=(share,)) for share in shares]
    start = time.perf_counter()
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return time.perf_counter() - start


def best(run, rounds=3):
    # Best of a few rounds: the machines are shared, and a round can lose its cores.
    return min(run() for _ in range(rounds))


def native_speedup(paths):
    """What trelvik-info's own runner gains from 8 threads over 1 on the same files: a
    machine whose file system serialises opens gives no more to anyone."""
    listing = "\n".join(paths).encode()

    def timed(jobs):
        start = time.perf_counter()
        subprocess.run([program("trelvik-info"), "--summary", "--no-progress", "-j", str(jobs), "-"],
                       input=listing, stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start

    return best(lambda: timed(1)) / best(lambda: timed(8))


def test_eight_threads_load_faster_than_one(prop_tree):
    paths = prop_tree
    load_all(paths, 1)   # warm the page cache
    one = best(lambda: load_all(paths, 1))
    eight = best(lambda: load_all(paths, 8))
    native = native_speedup(paths)
    # Each load takes the interpreter's lock back once; on a busy machine that hand-over
    # costs about as much as a small file's load, so threads keep half of what the native
    # runner gains (measured: 0.55-0.65 of it).
    want = 0.5 * min(8, cores(), native)
    assert one / eight >= want, f"8 threads {one / eight:.2f}x one thread; trelvik-info -j 8 {native:.2f}x; want {want:.2f}x"


def test_load_many_gives_every_file_in_order(small_tree):
    _, paths = small_tree
    results = list(trelvik.load_many(iter(paths), jobs=4))
    assert [p for p, _ in results] == paths
    for path, result in results[::37]:
        if isinstance(result, trelvik.LoadError):
            with pytest.raises(trelvik.LoadError, match=str(result).replace("(", r"\(").replace(")", r"\)")):
                trelvik.load(path)
        else:
            assert result.path == str(path) and result.triangle_count == trelvik.load(path).triangle_count
    assert sum(isinstance(r, trelvik.LoadError) for _, r in results) > 0
    with pytest.raises(ValueError):
        next(trelvik.load_many(paths, jobs=0))


def test_survey_over_the_tree_is_trelvik_info_s(small_tree):
    root, _ = small_tree
    expected = info_lines("--jsonl", "--no-progress", root)
    assert list(trelvik.survey(root, raw=True)) == expected
    assert trelvik.inspect_many(trelvik.walk(root), raw=True) == expected


def test_local_cluster_of_four_workers_gives_trelvik_info_s_records(small_tree):
    distributed = pytest.importorskip("distributed")
    import trelvik.surveys as surveys

    root, _ = small_tree
    expected = info_lines("--jsonl", "--no-progress", "-j", "1", root)
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with distributed.Client(cluster):
            lines = surveys.survey_bag(root, raw=True, partition_size=100).compute()
            records = surveys.survey_bag(list(trelvik.walk(root)), partition_size=500).compute()
            # Shares whose every file is skipped by the walk give no lines, not empty ones.
            joined = surveys.survey_lines(root, partition_size=7)
    assert lines == expected and joined == expected
    assert records == [__import__("json").loads(line) for line in expected]
    frame = surveys.records_frame(lines)
    assert list(frame["path"]) == [r["path"] for r in records]
    assert frame["ok"].sum() == sum(r["ok"] for r in records) and not frame["ok"].all()
