# pip install --no-build-isolation ./python: scikit-build runs CMakeLists.txt here, which
# compiles the core library and the extension module; the Python files come from trelvik/.
import re
from pathlib import Path

from skbuild import setup

project = (Path(__file__).resolve().parent.parent / "CMakeLists.txt").read_text()
version = re.search(r"^project\(trelvik VERSION ([0-9.]+)", project, re.M).group(1)

setup(
    name="trelvik",
    version=version,
    description="Game model files (X-Ray, 4A-engine, orion, ds2md, DDS, 3DS) as NumPy arrays",
    license="MIT",
    packages=["trelvik"],
    package_data={"trelvik": ["py.typed", "*.pyi"]},
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={"dask": ["dask", "distributed", "pandas"], "trimesh": ["trimesh"]},
    cmake_args=["-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
)
