"""Fixtures of the Python module's tests: the build's tools and the sample files.

Run by ctest (tests/CMakeLists.txt), which sets PYTHONPATH to the build's python/ folder and
LUMIVA_BIN to the folder of lumiva-gen; by hand:
    PYTHONPATH=build/python LUMIVA_BIN=build/cli /usr/bin/python3 -m pytest tests/python
"""

import os
import pathlib
import subprocess

import pytest

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = SOURCE_DIR / "examples"
TEST_DATA = SOURCE_DIR / "tests" / "data"


@pytest.fixture(scope="session")
def tool():
    """Runs a tool of the build (tool("lumiva-gen", *args)) and returns its completed process,
    failing the test with its words when it fails."""
    folder = pathlib.Path(os.environ.get("LUMIVA_BIN", SOURCE_DIR / "build" / "cli"))

    def run(name, *args, check=True):
        done = subprocess.run([str(folder / name), *map(str, args)], capture_output=True,
                              text=True)
        if check and done.returncode != 0:
            pytest.fail("%s %s: %s" % (name, " ".join(map(str, args)), done.stderr))
        return done

    return run
