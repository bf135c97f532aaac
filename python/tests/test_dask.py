"""vexa.dask: sosfilt and sosfiltfilt on dask arrays chunked along time, against the in-memory
result, with the input's chunks and no rechunk; xarray along a named dimension; a LocalCluster
of worker processes filtering a zarr store larger than a worker's memory limit."""

import re
import resource
import subprocess
import sys

import numpy as np
import pytest
from scipy import signal as scipy_signal

from conftest import ROOT

da = pytest.importorskip("dask.array")
import vexa.dask as vexa_dask  # noqa: E402 (once dask, an optional dependency, is there)

SOS = scipy_signal.ellip(8, 0.5, 60, 0.02, output="sos")


def assert_within_bound(y, reference):
    error = y - reference
    assert np.sqrt(np.mean(error ** 2)) <= 1e-12 * np.sqrt(np.mean(reference ** 2))
    assert np.abs(error).max() <= 1e-10 * np.abs(reference).max()


def assert_no_rechunk(y, x):
    assert y.chunks == x.chunks
    assert not [name for name in y.dask.layers if "rechunk" in name]


CASES = {
    # chunks along time (axis 0) and across the lines; options of sosfiltfilt
    "many chunks": ((5000, 2), {}),
    "one-frame chunks": ((1, 3), {"padtype": "even"}),
    "pads over several chunks": ((7, 3), {"padtype": "constant", "padlen": 40}),
    "no pad": ((999, 1), {"padtype": None}),
    "one chunk": ((-1, -1), {}),
}


@pytest.mark.parametrize("chunks, options", CASES.values(), ids=CASES.keys())
def test_dask_equals_the_in_memory_result(rng, chunks, options):
    frames = 600 if chunks[0] in (1, 7) else 40_000
    x = rng.standard_normal((frames, 3))
    d = da.from_array(x, chunks=chunks)
    for dask_call, in_memory, kwargs in (
            (vexa_dask.sosfilt, scipy_signal.sosfilt, {}),
            (vexa_dask.sosfiltfilt, scipy_signal.sosfiltfilt, options)):
        y = dask_call(SOS, d, axis=0, **kwargs)
        assert_no_rechunk(y, d)
        expected = in_memory(SOS, x, axis=0, **kwargs)
        for scheduler in ("threads", "sync"):
            assert_within_bound(y.compute(scheduler=scheduler), expected)


def test_any_axis_of_any_rank(rng):
    x = rng.standard_normal((2, 3, 5000))
    d = da.from_array(x, chunks=(1, 2, 1200))
    y = vexa_dask.sosfiltfilt(SOS, d)
    assert_no_rechunk(y, d)
    assert_within_bound(y.compute(), scipy_signal.sosfiltfilt(SOS, x))
    assert_within_bound(vexa_dask.sosfilt(SOS, d.astype(np.float32), axis=2).compute(),
                        scipy_signal.sosfilt(SOS, x.astype(np.float32), axis=2))


def test_xarray_along_a_named_dimension(rng):
    xarray = pytest.importorskip("xarray")
    x = rng.standard_normal((4, 6000))
    a = xarray.DataArray(x, dims=("station", "time"), coords={"station": list("abcd")})
    lazy = a.chunk({"time": 1000, "station": 2})
    y = vexa_dask.sosfiltfilt(SOS, lazy, dim="time")
    assert isinstance(y.data, da.Array) and y.dims == a.dims and y.chunks == lazy.chunks
    assert list(y.station.values) == list("abcd")
    expected = scipy_signal.sosfiltfilt(SOS, x, axis=1)
    assert_within_bound(y.values, expected)
    # The same call on a DataArray in memory filters in memory.
    assert_within_bound(vexa_dask.sosfiltfilt(SOS, a, dim="time").values, expected)
    with pytest.raises(TypeError, match="DataArray"):
        vexa_dask.sosfilt(SOS, x, dim="time")


def test_bad_input_is_refused_with_the_library_messages(rng):
    x = rng.standard_normal(3000)
    x[2100] = np.nan
    y = vexa_dask.sosfilt(SOS, da.from_array(x, chunks=1000))
    with pytest.raises(ValueError, match="finite"):
        y.compute(scheduler="sync")
    empty_chunk = da.from_array(np.ones(20), chunks=((10, 0, 10),))
    with pytest.raises(ValueError, match="at least one frame"):
        vexa_dask.sosfiltfilt(SOS, empty_chunk, padlen=3)
    with pytest.raises(TypeError, match="complex"):
        vexa_dask.sosfilt(SOS, da.ones(10, dtype=complex))


def test_import_vexa_imports_no_dask():
    done = subprocess.run([sys.executable, "-c", "import sys, vexa; vexa.sosfilt([1, 0, 0, 1, 0, "
                           "0], [1.0]); print('dask' in sys.modules)"],
                          capture_output=True, text=True, check=True)
    assert done.stdout.strip() == "False"


def doc_blocks():
    """The Python blocks of docs/parallel.md."""
    text = (ROOT / "docs" / "parallel.md").read_text()
    return re.findall(r"```python\n(.*?)```", text, re.S)


def test_the_examples_of_the_document_run():
    namespace = {}
    for block in doc_blocks():
        if "Client(" not in block:  # the cluster recipe needs a store: the test below runs it
            exec(compile(block, "docs/parallel.md", "exec"), namespace)


def write_zarr_whole_or_not(y, target):
    """The recipe of docs/parallel.md, as the document writes it."""
    namespace = {}
    exec(compile(doc_blocks()[-1], "docs/parallel.md", "exec"), namespace)
    namespace["write_zarr_whole_or_not"](y, target)


def test_a_failed_write_leaves_no_zarr_target(tmp_path, rng):
    pytest.importorskip("zarr")
    x = rng.standard_normal(4000)
    x[3500] = np.inf
    target = tmp_path / "out.zarr"
    with pytest.raises(ValueError, match="finite"):
        write_zarr_whole_or_not(vexa_dask.sosfiltfilt(SOS, da.from_array(x, chunks=1000)),
                                target)
    assert list(tmp_path.iterdir()) == []


def test_a_cluster_of_processes_filters_a_store_larger_than_a_worker_memory(tmp_path):
    zarr = pytest.importorskip("zarr")
    distributed = pytest.importorskip("distributed")
    frames, chunk, limit = 1 << 26, 1 << 20, 360 << 20
    source = zarr.open(str(tmp_path / "in.zarr"), mode="w", shape=(frames,), chunks=(chunk,),
                       dtype="f8", compressor=None)
    rng = np.random.default_rng(7)
    for start in range(0, frames, chunk):  # written chunk by chunk, as a recorder would
        source[start:start + chunk] = rng.standard_normal(chunk)
    assert source.nbytes > limit
    sos = scipy_signal.butter(4, 0.05, output="sos")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  memory_limit=limit, dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        def peak():
            return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024

        starts = client.run(peak)
        y = vexa_dask.sosfiltfilt(sos, da.from_zarr(str(tmp_path / "in.zarr")))
        write_zarr_whole_or_not(y, str(tmp_path / "out.zarr"))
        peaks = client.run(peak)
        assert set(peaks) == set(starts)  # none was restarted for its memory
        assert max(peaks.values()) < limit
        # A few chunks each, whatever the store's size (its 64 chunks are 32 a worker).
        assert all(peaks[w] - starts[w] < 8 * 8 * chunk for w in peaks)
    result = zarr.open(str(tmp_path / "out.zarr"))
    assert result.chunks == (chunk,)
    assert_within_bound(result[:], scipy_signal.sosfiltfilt(sos, source[:]))
