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


def speedup(one, eight, rounds=5):
    """Best of one against best of eight, their rounds taken in turn: the machines are shared,
    a round can lose its cores, and a busy spell then slows both alike."""
    ones, eights = [], []
    for _ in range(rounds):
        ones.append(one())
        eights.append(eight())
    return min(ones) / min(eights)


def native_speedup(paths):
    """What trelvik-info's own runner gains from 8 threads over 1 on the same files: a
    machine whose file system serialises opens gives no more to anyone."""
    listing = "\n".join(paths).encode()

    def timed(jobs):
        start = time.perf_counter()
        subprocess.run([program("trelvik-info"), "--summary", "--no-progress", "-j", str(jobs), "-"],
                       input=listing, stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start

    return speedup(lambda: timed(1), lambda: timed(8))


def test_eight_threads_load_faster_than_one(prop_tree):
    paths = prop_tree
    load_all(paths, 1)   # warm the page cache
    # Each load takes the interpreter's lock back once; on a busy machine that hand-over
    # costs about as much as a small file's load, so threads keep half of what the native
    # runner gains (measured: 0.4-0.8 of it). load_many lets go of the lock once for many
    # files, so its threads keep more. A neighbour's burst only ever slows a measurement, so
    # a shortfall is measured again before it counts; a lock held through the load fails
    # every time.
    for attempt in range(3):
        native = native_speedup(paths)
        threads = speedup(lambda: load_all(paths, 1), lambda: load_all(paths, 8))
        many = speedup(lambda: load_many(paths, 1), lambda: load_many(paths, 8))
        want_threads, want_many = 0.5 * min(8, cores(), native), 0.6 * min(8, cores(), native)
        if threads >= want_threads and many >= want_many:
            return
    assert threads >= want_threads, f"8 threads {threads:.2f}x one thread; trelvik-info -j 8 {native:.2f}x; want {want_threads:.2f}x"
    assert many >= want_many, f"load_many on 8 threads {many:.2f}x one; trelvik-info -j 8 {native:.2f}x; want {want_many:.2f}x"


def load_many(paths, jobs):
    start = time.perf_counter()
    for _ in trelvik.load_many(paths, jobs=jobs):
        pass
    return time.perf_counter() - start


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
