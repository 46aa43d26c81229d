"""Fixtures of the Python module's tests: the build's tools and the sample files.

Run by ctest (tests/CMakeLists.txt), which sets PYTHONPATH to the build's python/ folder and
LUMIVA_BIN to the folder of lumiva-gen; by hand:
    PYTHONPATH=build/python LUMIVA_BIN=build/cli /usr/bin/python3 -m pytest tests/python
"""

import os
import pathlib
import subprocess
import threading

import pytest

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = SOURCE_DIR / "examples"
TEST_DATA = SOURCE_DIR / "tests" / "data"


@pytest.fixture(scope="session")
def tool():
    """Runs a tool of the build (tool("lumiva-gen", *args)) and returns its completed process,
    failing the test with its words when it fails; stdin, when given, is the bytes piped to
    it."""
    folder = pathlib.Path(os.environ.get("LUMIVA_BIN", SOURCE_DIR / "build" / "cli"))

    def run(name, *args, check=True, stdin=None):
        done = subprocess.run([str(folder / name), *map(str, args)], capture_output=True,
                              input=stdin)
        done.stdout = done.stdout.decode(errors="backslashreplace")
        done.stderr = done.stderr.decode(errors="backslashreplace")
        if check and done.returncode != 0:
            pytest.fail("%s %s: %s" % (name, " ".join(map(str, args)), done.stderr))
        return done

    return run


@pytest.fixture
def piped():
    """piped(data) gives a path that reads `data` through a pipe, as /dev/stdin reads a
    `cat file |`: a device whose size says nothing. The pipes are closed after the test."""
    opened = []

    def pipe(data):
        read_end, write_end = os.pipe()
        opened.append(read_end)

        def feed():
            try:
                with os.fdopen(write_end, "wb") as out:
                    out.write(data)
            except BrokenPipeError:  # the reader stopped early
                pass

        writer = threading.Thread(target=feed, daemon=True)
        writer.start()
        opened.append(writer)
        return "/dev/fd/%d" % read_end

    yield pipe
    for item in opened:
        if isinstance(item, int):
            os.close(item)
        else:
            item.join(timeout=10)
