"""The names of families and filter types that the module and the command line accept."""

from . import _vexa

# The canonical names, then the C++ enumerator names; case is ignored.
FAMILIES = {
    "rbj": _vexa.FamilyType.RBJ,
    "butterworth": _vexa.FamilyType.Butterworth,
    "chebyshev1": _vexa.FamilyType.ChebyshevI,
    "chebyshev2": _vexa.FamilyType.ChebyshevII,
    "elliptic": _vexa.FamilyType.Elliptic,
    "bessel": _vexa.FamilyType.Bessel,
    "legendre": _vexa.FamilyType.Legendre,
    "custom": _vexa.FamilyType.Custom,
    "notch": _vexa.FamilyType.Notch,
}
FILTER_TYPES = {name.lower(): value for name, value in _vexa.FilterType.__members__.items()}

# How a filter runs its sections: the short names, then the C++ enumerator names.
STRUCTURES = {
    "df2": _vexa.Structure.DirectFormII,
    "tdf2": _vexa.Structure.TransposedDirectFormII,
    "svf": _vexa.Structure.StateVariable,
}

PARAMETERS = _vexa.PARAMETER_NAMES


def _lookup(table, enum, name, what):
    if isinstance(name, enum):
        return name
    if not isinstance(name, str):
        raise TypeError(f"the {what} must be a name (str), not {type(name).__name__}")
    key = name.lower()
    if key in table:
        return table[key]
    for member_name, value in enum.__members__.items():
        if member_name.lower() == key:
            return value
    raise ValueError(f"unknown {what} {name!r}; one of: {', '.join(table)}")


def family(name):
    """The FamilyType of a family name such as "chebyshev1" or "ChebyshevI"."""
    return _lookup(FAMILIES, _vexa.FamilyType, name, "family")


def filter_type(name):
    """The FilterType of a type name such as "lowpass" or "LowPass"."""
    return _lookup(FILTER_TYPES, _vexa.FilterType, name, "filter type")


def structure(name):
    """The Structure of a name such as "svf" or "StateVariable"."""
    return _lookup(STRUCTURES, _vexa.Structure, name, "structure")


def name_of(value):
    """The canonical name of a FamilyType, FilterType or Structure."""
    table = (FAMILIES if isinstance(value, _vexa.FamilyType)
             else STRUCTURES if isinstance(value, _vexa.Structure) else FILTER_TYPES)
    return next(name for name, member in table.items() if member == value)
