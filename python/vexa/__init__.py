"""IIR filters built from second-order sections: design them, look at them, run them on numpy
arrays, with scipy.signal's calls where scipy has them. See docs/python.md.

Design: `design`, `design_for`, `from_sections`; a design is a `Filter` (process, state,
response). scipy's calls, signature for signature: `sosfilt`, `sosfilt_zi`, `sosfiltfilt`; and
`filtfilt` for a Filter. Fixed point: `vexa.quillon`. `instruction_set()` names the vector
instruction set the engine runs on.

Errors: a wrong type is a TypeError naming the parameter; a value the library refuses a
ValueError with its message; a call the object's state does not allow a RuntimeError. A design
whose rounding noise in double is predicted above -120 dB of full scale warns
(`PrecisionWarning`).
"""

from . import quillon
from ._vexa import __version__, instruction_set
from .filters import Filter, PrecisionWarning, design, design_for, from_sections
from .sections import filtfilt, sosfilt, sosfilt_zi, sosfiltfilt

__all__ = ["Filter", "PrecisionWarning", "design", "design_for", "filtfilt", "from_sections",
           "instruction_set", "quillon", "sosfilt", "sosfilt_zi", "sosfiltfilt", "__version__"]
