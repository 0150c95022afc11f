"""Builds the zorp wheel: the Python modules of python/zorp, and beside them
what CMake builds for the package (the extension, libzorp, the converters'
plug-ins and the two libraries they load).

    pip install --no-build-isolation .

configures a CMake build of its own (Release, no tests) under
build/python-wheel and builds the package's targets alone. With
ZORP_CMAKE_BUILD_DIR=build it takes that build tree instead, as it is
configured (for the same interpreter): only what is out of date is built.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

SOURCE_DIR = Path(__file__).resolve().parent
BUILD_TREE = os.environ.get("ZORP_CMAKE_BUILD_DIR")
WHEEL_TARGET = "zorp_python_wheel"      # python/CMakeLists.txt: what the wheel holds
WHEEL_COMPONENT = "python_wheel"


def project_version() -> str:
    """The version in CMakeLists.txt's project(): the one source of it."""
    found = re.search(r"project\(\s*zorp\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)",
                      (SOURCE_DIR / "CMakeLists.txt").read_text())
    if not found:
        raise SystemExit("setup.py: CMakeLists.txt has no project(zorp VERSION ...)")
    return found[1]


class CMakeExtension(Extension):
    """An extension CMake builds; setuptools compiles nothing of it."""

    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class FreshBuildPy(build_py):
    """Starts the package's folder afresh: nothing of an earlier build (a
    module or plug-in removed since) goes into the wheel."""

    def run(self) -> None:
        shutil.rmtree(Path(self.build_lib) / "zorp", ignore_errors=True)
        super().run()


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        extension = Path(self.get_ext_fullpath(ext.name)).resolve()
        if BUILD_TREE:
            tree = Path(BUILD_TREE).resolve()
        else:
            tree = Path(self.build_temp).resolve() / "cmake"
            self.configure(tree)
        self.run_cmake("--build", tree, "--target", WHEEL_TARGET, *self.parallel_arguments())
        self.run_cmake("--install", tree, "--component", WHEEL_COMPONENT, "--prefix", extension.parent)
        if not extension.exists():
            built = ", ".join(p.name for p in extension.parent.glob("_zorp*")) or "nothing"
            raise SystemExit(f"setup.py: {tree} built {built}, not {extension.name}: it is configured for another "
                             f"Python than {sys.executable}")

    def configure(self, tree: Path) -> None:
        arguments = ["-S", SOURCE_DIR, "-B", tree, "-DCMAKE_BUILD_TYPE=Release", "-DZORP_BUILD_TESTS=OFF",
                     "-DZORP_BUILD_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}"]
        if not (tree / "CMakeCache.txt").exists() and shutil.which("ninja"):
            arguments += ["-G", "Ninja"]
        self.run_cmake(*arguments)

    def parallel_arguments(self) -> list[str]:
        if "CMAKE_BUILD_PARALLEL_LEVEL" in os.environ:
            return []
        jobs = self.parallel if isinstance(self.parallel, int) and self.parallel > 0 else os.cpu_count() or 1
        return ["--parallel", str(jobs)]

    @staticmethod
    def run_cmake(*arguments: object) -> None:
        command = ["cmake", *map(str, arguments)]
        print(" ".join(command), flush=True)
        try:
            subprocess.run(command, check=True)
        except FileNotFoundError:
            raise SystemExit("setup.py: cmake not found; scripts/setup.sh installs what the build needs") from None
        except subprocess.CalledProcessError:
            raise SystemExit(f"setup.py: {' '.join(command)} failed; scripts/setup.sh installs what the "
                             "build needs (pybind11-dev, python3-dev among them)") from None


# setuptools' own folders go into the CMake build tree, not beside the sources.
BUILD_BASE = str(Path(BUILD_TREE) / "python-wheel") if BUILD_TREE else "build/python-wheel"

setup(
    version=project_version(),
    ext_modules=[CMakeExtension("zorp._zorp")],
    cmdclass={"build_py": FreshBuildPy, "build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
)
