"""Slices of one run, made apart: lumiva-gen --first-ray and --run-rays, Source.write with
start, and lumiva-convert --join, against the run's own file byte for byte."""

import os
import pathlib
import re
import subprocess

import pytest

import lumiva
from conftest import EXAMPLES, SOURCE_DIR

# Sources whose draws depend on the rays before: profiles carrying values, several
# components with wavelengths, a uniform source's weight of 100 / N.
SOURCES = {
    "user-files": ["--type", "user", "--angular-y", EXAMPLES / "narrow.ang", "--angular-x",
                   EXAMPLES / "lambertian.ang"],
    "source-file": ["--source", EXAMPLES / "white-led.toml"],
    "uniform": ["--type", "uniform", "--nax", 0.6, "--nay", 0.6],
}
FORMATS = lumiva.formats()
BOUNDS = [0, 250, 251, 1800, 2000]


@pytest.fixture(autouse=True)
def fixed_date(monkeypatch):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")  # the TM-25 header's date


@pytest.mark.parametrize("format", FORMATS)
@pytest.mark.parametrize("name", SOURCES)
def test_slices_join_into_the_run(tmp_path, tool, name, format):
    if name == "source-file" and format in ("zemax", "tracepro"):
        pytest.skip("a spectral source is written only in the binary formats")
    run = [*SOURCES[name], "--seed", 9, "--format", format, "--power", 1.5, "-q"]
    whole = tmp_path / "whole"
    tool("lumiva-gen", *run, "-n", 2000, "-o", whole)
    slices = []
    for first, last in zip(BOUNDS, BOUNDS[1:]):
        slices.append(tmp_path / ("slice%d" % first))
        tool("lumiva-gen", *run, "-n", last - first, "--first-ray", first, "--run-rays", 2000,
             "-o", slices[-1])
        # A slice's header counts its own rays.
        assert lumiva.header(slices[-1])["rays"] in (last - first, None)
    # Text headers cannot say which run a slice is of: such slices join only unchecked.
    unchecked = ["--unchecked"] if format in ("zemax", "tracepro") else []
    joined = tmp_path / "joined"
    tool("lumiva-convert", "--join", *slices, "-o", joined, "-q", *unchecked)
    assert joined.read_bytes() == whole.read_bytes()
    # Two slices that follow on make a slice of their own, which joins to the rest.
    head = tmp_path / "head"
    tool("lumiva-convert", "--join", *slices[:2], "-o", head, "-q", *unchecked)
    tool("lumiva-convert", "--join", head, *slices[2:], "-o", joined, "-q", *unchecked)
    assert joined.read_bytes() == whole.read_bytes()


@pytest.mark.parametrize("format", ["zemax-binary", "tm25"])
def test_slices_joined_into_a_pipe_are_the_run_written_into_one(tmp_path, tool, format):
    # A pipe cannot be gone back to: the header written before the rays is the one it keeps,
    # stating the count and the run of all the slices, and the sums as a run's does there.
    folder = pathlib.Path(os.environ.get("LUMIVA_BIN", SOURCE_DIR / "build" / "cli"))
    run = [*SOURCES["uniform"], "--seed", 9, "--format", format, "-q"]

    def piped(name, *args):
        done = subprocess.run([str(folder / name), *map(str, args)], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=False)
        assert done.returncode == 0, done.stderr
        return done.stdout

    slices = []
    for first, last in zip(BOUNDS, BOUNDS[1:]):
        slices.append(tmp_path / ("slice%d" % first))
        tool("lumiva-gen", *run, "-n", last - first, "--first-ray", first, "--run-rays", 2000,
             "-o", slices[-1])
    whole = piped("lumiva-gen", *run, "-n", 2000, "-o", "-")
    assert piped("lumiva-convert", "--join", *slices, "-o", "-", "-q") == whole
    # The first two alone: a slice of the run, its note in its header.
    head = tmp_path / "head"
    tool("lumiva-convert", "--join", *slices[:2], "-o", head, "-q")
    into_pipe = tmp_path / "head-piped"
    into_pipe.write_bytes(piped("lumiva-convert", "--join", *slices[:2], "-o", "-", "-q"))
    ours, theirs = lumiva.header(into_pipe), lumiva.header(head)
    assert ours["rays"] == theirs["rays"] == BOUNDS[2]
    note = "description" if format == "zemax-binary" else "texts"
    assert ours[note] == theirs[note]
    assert into_pipe.stat().st_size == head.stat().st_size


def test_python_slices_are_lumiva_gens(tmp_path, tool):
    options = dict(type="user", angular_y=EXAMPLES / "narrow.ang",
                   angular_x=EXAMPLES / "lambertian.ang")
    ours, theirs = tmp_path / "py.tm25", tmp_path / "gen.tm25"
    lumiva.Source(**options).write(ours, 700, format="tm25", seed=2, start=300, run_rays=1000)
    tool("lumiva-gen", *SOURCES["user-files"], "-n", 700, "--first-ray", 300, "--seed", 2,
         "--format", "tm25", "-o", theirs, "-q")
    assert ours.read_bytes() == theirs.read_bytes()
    assert re.search(r"--rays 700 --seed 2 --first-ray 300 --run-rays 1000 \(run [0-9a-f]{16}\)$",
                     lumiva.header(ours)["texts"]["data reference"])


def test_join_refuses_what_is_not_one_run(tmp_path, tool):
    def make(path, *more):
        tool("lumiva-gen", *SOURCES["uniform"], "--format", "zemax-binary", "-q", "-o", path,
             *more)
        return path

    a = make(tmp_path / "a", "-n", 100, "--run-rays", 300, "--seed", 1)
    b = make(tmp_path / "b", "-n", 200, "--first-ray", 100, "--seed", 1)
    other_seed = make(tmp_path / "c", "-n", 200, "--first-ray", 100, "--seed", 2)
    gap = make(tmp_path / "d", "-n", 100, "--first-ray", 200, "--seed", 1)
    text = tmp_path / "e"
    tool("lumiva-gen", *SOURCES["uniform"], "-q", "-o", text, "-n", 200, "--first-ray", 100,
         "--seed", 1)
    whole = make(tmp_path / "f", "-n", 300, "--seed", 1)
    # What the binary header shows alike, another source: only the run's digest tells.
    other_source = tmp_path / "g"
    tool("lumiva-gen", "--type", "uniform", "--nax", 0.6, "--nay", 0.5, "--format",
         "zemax-binary", "-q", "-o", other_source, "-n", 200, "--first-ray", 100, "--seed", 1,
         "--run-rays", 300)
    link = tmp_path / "a-link"
    link.symlink_to(a)
    unended = tmp_path / "h"
    tool("lumiva-gen", *SOURCES["uniform"], "-q", "-o", unended, "-n", 100, "--run-rays", 300,
         "--seed", 1)
    unended.write_bytes(unended.read_bytes().rstrip(b"\r\n"))
    cases = [([a, other_seed], "states another run"),
             ([a, gap], "holds the run's rays from ray 200, not from ray 100"),
             ([b, a], "from ray 0, not from ray 300"),
             ([a, text], "is not of the format of"),
             ([a, a], "is the same file as"),
             ([a, link], "is the same file as"),
             ([whole, whole], "is the same file as"),
             ([whole, make(tmp_path / "f2", "-n", 300, "--seed", 1)], "is a whole run"),
             ([a, other_source], "was made from another source than"),
             # A first slice made without --run-rays is a whole run of its own.
             ([make(tmp_path / "i", "-n", 100, "--seed", 1), b], "the first one too, with --run-rays R"),
             ([a, make(tmp_path / "j", "-n", 100, "--first-ray", 100, "--run-rays", 400,
                       "--seed", 1)], "states a run of 400 rays, "),
             ([unended, text], "whose header cannot say which run it belongs to"),
             ([unended, text, "--unchecked"], "the last line has no line end"),
             ([], "--join needs the ray sets to join")]
    for inputs, words in cases:
        done = tool("lumiva-convert", "--join", *inputs, "-o", tmp_path / "out", check=False)
        assert done.returncode != 0 and words in done.stderr, (inputs, done.stderr)
    assert not (tmp_path / "out").exists()
    done = tool("lumiva-gen", *SOURCES["uniform"], "-o", tmp_path / "x", "-n", 200,
                "--first-ray", 150, "--run-rays", 300, check=False)
    assert done.returncode == 2 and "go beyond the run's 300 rays" in done.stderr


def test_a_long_data_reference_keeps_the_slice_note_whole(tmp_path, tool):
    # A spectrum file deep enough that the data reference passes what its field holds.
    folder = tmp_path
    for letter in "abcde":
        folder = folder / (letter * 200)
    folder.mkdir(parents=True)
    spectrum = folder / "blue-die.csv"
    spectrum.write_bytes((EXAMPLES / "blue-die.csv").read_bytes())
    run = ["--type", "lambertian", "--spectrum", spectrum, "--format", "tm25", "--seed", 3, "-q"]
    first, second = tmp_path / "first", tmp_path / "second"
    tool("lumiva-gen", *run, "-n", 300, "--run-rays", 500, "-o", first)
    tool("lumiva-gen", *run, "-n", 200, "--first-ray", 300, "-o", second)
    for part, note in [(first, " --first-ray 0 --run-rays 500 (run "),
                       (second, " --first-ray 300 --run-rays 500 (run ")]:
        reference = lumiva.header(part)["texts"]["data reference"]
        assert len(reference) <= 999 and note in reference and reference.endswith(")")
    joined = tmp_path / "joined"
    tool("lumiva-convert", "--join", first, second, "-o", joined, "-q")
    assert lumiva.header(joined)["rays"] == 500
    done = tool("lumiva-convert", "--join", second, first, "-o", joined, check=False)
    assert done.returncode == 1 and "from ray 0, not from ray 500" in done.stderr
