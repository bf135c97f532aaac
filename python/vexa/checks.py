"""The checks at the module's edge: each wrong type a TypeError naming the parameter and the
type expected, each impossible shape a ValueError, before the library is called."""

import numbers
import operator
import os

import numpy as np


def real_array(x):
    """x as an array of real numbers (bool, integer or float)."""
    a = np.asarray(x)
    if a.dtype.kind not in "biuf":
        if a.dtype.kind == "c":  # converting would drop the imaginary parts
            raise TypeError("complex samples: filter the real and imaginary parts as two "
                            "channels")
        raise TypeError(f"samples must be numbers, not {a.dtype}")
    return a


def integer(value, name):
    """value as an int, refusing floats (4.0 included), strings and bools with a TypeError."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None


def workers(value):
    """The threads a whole-signal call shares its work over: None is one, a positive count is
    that many, and as in scipy.fft a negative count counts back from every core (-1: all)."""
    if value is None:
        return 1
    count = integer(value, "workers")
    if count < 0:
        count += (os.cpu_count() or 1) + 1
    if count <= 0:
        raise ValueError(f"workers must be a positive count of threads, or -1 for every core, "
                         f"not {value}")
    return count


def number(value, name):
    """value as a float, refusing strings, bools and complex numbers with a TypeError."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    return float(value)


def sections_array(sos):
    """sos as a float64 (n, 6) array."""
    a = real_array(sos)
    if a.ndim != 2 or a.shape[1] != 6:
        raise ValueError("sos must be an array of shape (n_sections, 6): b0 b1 b2 a0 a1 a2")
    return np.asarray(a, dtype=np.float64)


def axis_index(value, ndim):
    """An axis of an array of ndim dimensions, from 0."""
    axis = integer(value, "axis")
    if not -ndim <= axis < ndim:
        raise np.AxisError(axis, ndim)
    return axis % ndim


def number_array(x, name="samples"):
    """x as an array of numbers: bool, integer, float, complex, or objects (scipy's object
    arrays), which `object_numbers` converts."""
    a = np.asarray(x)
    if a.dtype.kind not in "biufcO":
        raise TypeError(f"{name} must be numbers, not {a.dtype}")
    return a


def object_numbers(a, name="samples"):
    """An object array as float64, or complex128 where a value is complex: what scipy's object
    arithmetic does with Python numbers, run in the library's."""
    try:
        values = a.astype(np.complex128)
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be numbers: an object array of other values") from None
    return values if np.any(values.imag) else values.real.copy()


def signal_array(x):
    """x as an array of samples (any number type, as scipy's), at least 1-D."""
    a = number_array(x)
    if a.ndim == 0:
        raise ValueError("x must be at least 1-D")
    return a
