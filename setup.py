"""Builds the Python module vexa with scikit-build: pip install --no-build-isolation ."""

import re
from pathlib import Path

from skbuild import setup

ROOT = Path(__file__).resolve().parent
VERSION = re.search(r"project\(vexa_iir VERSION (\S+)",
                    (ROOT / "CMakeLists.txt").read_text()).group(1)

setup(
    name="vexa-iir",
    version=VERSION,
    description="IIR filter design and processing from second-order sections",
    packages=["vexa", "vexa.cli"],
    package_dir={"": "python"},
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={"cli": ["matplotlib", "soundfile", "tqdm"]},
    entry_points={"console_scripts": ["vexa = vexa.cli:main"]},
    cmake_source_dir=".",
    cmake_install_dir="python/vexa",
    cmake_install_target="install-python",
    cmake_args=[
        "-DVEXA_BUILD_PYTHON=ON",
        "-DVEXA_BUILD_TESTS=OFF",
        "-DVEXA_BUILD_EXAMPLES=OFF",
        "-DVEXA_BUILD_BENCHMARKS=OFF",
        "-DVEXA_INSTALL=OFF",
        "-DBUILD_SHARED_LIBS=OFF",
        "-DCMAKE_POSITION_INDEPENDENT_CODE=ON",
    ],
)
