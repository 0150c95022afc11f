"""The package installed by `cmake --install` loads the installed engine
and its plug-ins, not the build tree's."""

import os
import subprocess
import sys

import pytest

import zorp
from conftest import BUILD_DIR, CHAIN, EXAMPLE, SETTINGS


@pytest.mark.skipif("ZORP_PYTHON_INSTALL_DIR" not in os.environ, reason="run through CTest")
def test_the_installed_package_converts_with_the_installed_engine(tmp_path, example):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], check=True, capture_output=True)
    script = f"""
import sys, zorp
result = zorp.convert(open({str(EXAMPLE)!r}, "rb").read(), {CHAIN!r}, settings={SETTINGS!r}, seed=4)
sys.stdout.buffer.write(result.data)
print(zorp.__file__, file=sys.stderr)
print(*[line.split()[-1] for line in open("/proc/self/maps") if "libzorp.so" in line], file=sys.stderr)
"""
    environment = {"PATH": os.environ["PATH"], "PYTHONPATH": str(prefix / os.environ["ZORP_PYTHON_INSTALL_DIR"])}
    run = subprocess.run([sys.executable, "-P", "-c", script], env=environment, capture_output=True, check=True,
                         cwd=tmp_path)
    assert run.stdout == zorp.convert(example, CHAIN, settings=SETTINGS, seed=4).data
    package, engine = run.stderr.decode().splitlines()[:2]
    assert package.startswith(str(prefix)) and engine.startswith(str(prefix)), run.stderr.decode()
