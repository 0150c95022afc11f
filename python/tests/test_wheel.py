"""`pip install .` builds a wheel that works on its own in a new venv:
pip builds it from the build tree (ZORP_CMAKE_BUILD_DIR), offline, and the
installed package converts with its own engine and plug-ins, shows its
metadata, and uninstalls. CTest runs this alone (Python.Wheel)."""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import zorp
from conftest import BUILD_DIR, CHAIN, EXAMPLE, SETTINGS, SOURCE_DIR

pytestmark = pytest.mark.wheel

PLUGINS = {"articulator.so", "doubler.so", "phraser.so", "quantizer.so", "roller.so", "smoother.so"}

CONVERT = f"""
import importlib.metadata, json, sys, zorp
result = zorp.convert(open({str(EXAMPLE)!r}, "rb").read(), {CHAIN!r}, settings={SETTINGS!r}, seed=4)
sys.stdout.buffer.write(result.data)
loaded = sorted({{line.split()[-1] for line in open("/proc/self/maps") if ".so" in line and "zorp" in line}})
files = [str(f) for f in importlib.metadata.files("zorp")]
print(json.dumps({{"package": zorp.__file__, "version": zorp.__version__, "loaded": loaded, "files": files,
                  "metadata": importlib.metadata.version("zorp")}}), file=sys.stderr)
"""


def run(command: list, environment: dict, cwd: Path) -> subprocess.CompletedProcess:
    done = subprocess.run([str(part) for part in command], env=environment, cwd=cwd, capture_output=True)
    assert done.returncode == 0, f"{' '.join(map(str, command))}:\n{done.stdout.decode()}\n{done.stderr.decode()}"
    return done


def runpath(library: Path) -> str | None:
    dynamic = subprocess.run(["readelf", "-d", library], capture_output=True, text=True, check=True).stdout
    paths = [line.split("[", 1)[1].rstrip("]") for line in dynamic.splitlines()
             if "(RUNPATH)" in line or "(RPATH)" in line]
    return paths[0] if paths else None


def test_pip_installs_a_wheel_that_converts_in_a_new_venv(tmp_path, example):
    venv = tmp_path / "venv"
    # Nothing of the build tree's package or of the caller's pip settings.
    environment = {"PATH": os.environ["PATH"], "HOME": str(tmp_path), "PIP_CONFIG_FILE": os.devnull,
                   "PIP_DISABLE_PIP_VERSION_CHECK": "1", "PYTHONDONTWRITEBYTECODE": "1"}
    run([sys.executable, "-m", "venv", "--system-site-packages", venv], environment, tmp_path)
    python = venv / "bin" / "python"
    run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-cache-dir", SOURCE_DIR],
        dict(environment, ZORP_CMAKE_BUILD_DIR=str(BUILD_DIR)), tmp_path)

    converted = run([python, "-c", CONVERT], environment, tmp_path)
    assert converted.stdout == zorp.convert(example, CHAIN, settings=SETTINGS, seed=4).data
    facts = json.loads(converted.stderr)
    package = Path(facts["package"]).parent
    assert package.is_relative_to(venv), facts["package"]
    assert facts["version"] == facts["metadata"] == zorp.__version__
    # The engine and the plug-ins of the chain are the wheel's, each finding the others beside it.
    assert {Path(path).name for path in facts["loaded"]} >= {"libzorp.so.1", "quantizer.so", "phraser.so",
                                                            "articulator.so"}
    assert all(Path(path).parent == package for path in facts["loaded"]), facts["loaded"]
    installed = {Path(f).name for f in facts["files"] if Path(f).parts[0] == "zorp"}
    assert installed >= PLUGINS | {"libzorp.so.1", "libglobalmem.so", "libzorpclock.so", "py.typed", "__init__.py",
                                   "dask.py", Path(zorp._zorp.__file__).name}
    for library in package.glob("*.so*"):
        assert runpath(library) in (None, "$ORIGIN"), library.name

    run([python, "-m", "pip", "uninstall", "--yes", "zorp"], environment, tmp_path)
    assert not package.exists()
    gone = subprocess.run([python, "-c", "import zorp"], env=environment, cwd=tmp_path, capture_output=True)
    assert gone.returncode != 0 and b"No module named 'zorp'" in gone.stderr
