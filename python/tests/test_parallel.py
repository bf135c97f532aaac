"""One long signal on several threads: sosfilt and sosfiltfilt with workers=, the handle's
parallel call and the command line's --workers, against scipy on the whole array and against
one thread."""

import numpy as np
import pytest
import soundfile
from scipy import signal as scipy_signal

import vexa
from vexa import _vexa
from conftest import run_cli


def assert_within_bound(y, reference):
    """The issue's bound: 1e-12 relative rms and 1e-10 of the reference's peak."""
    error = y - reference
    assert np.sqrt(np.mean(error ** 2)) <= 1e-12 * np.sqrt(np.mean(reference ** 2))
    assert np.abs(error).max() <= 1e-10 * np.abs(reference).max()


def resonator(radius, theta):
    """One section with its poles at radius * e^(+-j theta), gain 1 at the pole frequency."""
    a = [1.0, -2 * radius * np.cos(theta), radius ** 2]
    return np.array([[abs(np.polyval(a, np.exp(1j * theta))), 0.0, 0.0, *a]])


DESIGNS = {
    "butterworth 8": scipy_signal.butter(8, 0.01, output="sos"),
    "elliptic 16": scipy_signal.ellip(16, 0.5, 80, [0.2, 0.21], "bandpass", output="sos"),
    "first order": scipy_signal.butter(1, 0.3, output="sos"),
    "pole 1e-4 from the circle": resonator(1 - 1e-4, 0.05),
}


@pytest.mark.parametrize("design", DESIGNS.values(), ids=DESIGNS.keys())
@pytest.mark.parametrize("call", ["sosfilt", "sosfiltfilt"])
def test_workers_equal_scipy_on_the_whole_array(rng, design, call):
    x = rng.standard_normal(300_000)
    reference = getattr(scipy_signal, call)(design, x)
    for workers in (2, 4, -1):
        y = getattr(vexa, call)(design, x, workers=workers)
        assert_within_bound(y, reference)
    assert_within_bound(getattr(vexa, call)(design, x, workers=4),
                        getattr(vexa, call)(design, x, workers=1))


def test_workers_keep_every_axis_and_the_state(rng):
    sos = DESIGNS["butterworth 8"]
    x = rng.standard_normal((200_000, 3))
    zi = rng.standard_normal((len(sos), 2, 3))
    y, zf = vexa.sosfilt(sos, x, axis=0, zi=zi, workers=3)
    expected_y, expected_zf = scipy_signal.sosfilt(sos, x, axis=0, zi=zi)
    assert_within_bound(y, expected_y)
    assert_within_bound(zf, expected_zf)
    # One line split in time carries its end state too.
    y, zf = vexa.sosfilt(sos, x[:, 0], zi=zi[:, :, 0], workers=4)
    expected_y, expected_zf = scipy_signal.sosfilt(sos, x[:, 0], zi=zi[:, :, 0])
    assert_within_bound(y, expected_y)
    assert_within_bound(zf, expected_zf)
    assert_within_bound(vexa.sosfiltfilt(sos, x, axis=0, padtype="even", workers=4),
                        scipy_signal.sosfiltfilt(sos, x, axis=0, padtype="even"))


@pytest.mark.parametrize("chunk", [1, 7, 4096, 100_000])
def test_any_chunk_length_joins_to_one_call(rng, chunk):
    sos = DESIGNS["elliptic 16"]
    x = rng.standard_normal(100_000)
    one, split = (_vexa.from_sections(sos, 1) for _ in range(2))
    for h in (one, split):
        h.denormal_offset = False
    expected, y = x.copy(), x.copy()
    one.process_(expected)
    split.process_parallel_(y, 4, chunk)
    assert_within_bound(y, expected)
    assert_within_bound(split.state, one.state)


@pytest.mark.parametrize("workers, error", [(0, ValueError), (2.0, TypeError), ("4", TypeError)])
def test_workers_that_are_no_count_are_refused(workers, error):
    with pytest.raises(error, match="workers"):
        vexa.sosfilt(DESIGNS["first order"], np.ones(8), workers=workers)


def test_command_line_workers_equal_scipy(tmp_path, rng):
    x = 0.1 * rng.standard_normal((300_000, 2))
    soundfile.write(tmp_path / "in.wav", x, 48000, subtype="DOUBLE")
    sos = vexa.design("butterworth", "lowpass", order=8, frequency=1000.0,
                      sample_rate=48000.0).sections
    for option, reference in (((), scipy_signal.sosfilt),
                              (("--zero-phase",), scipy_signal.sosfiltfilt)):
        status, _, err = run_cli("filter", tmp_path / "in.wav", tmp_path / "out.wav",
                                 "butterworth", "lowpass", "--order", 8, "--frequency", 1000,
                                 "--workers", 4, *option)
        assert status == 0, err
        y, _ = soundfile.read(tmp_path / "out.wav")
        assert_within_bound(y, reference(sos, x, axis=0))
    status, _, err = run_cli("filter", tmp_path / "in.wav", tmp_path / "bad.wav", "butterworth",
                             "lowpass", "--frequency", 1000, "--workers", 0)
    assert status == 2 and "count of threads" in err
    assert not (tmp_path / "bad.wav").exists()
