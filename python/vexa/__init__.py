"""IIR filters built from second-order sections: design them, look at them, run them on numpy
arrays. See docs/python.md."""

from . import quillon
from ._vexa import __version__
from .filters import Filter, design, design_for, filtfilt, from_sections, sosfilt

__all__ = ["Filter", "design", "design_for", "filtfilt", "from_sections", "quillon", "sosfilt",
           "__version__"]
