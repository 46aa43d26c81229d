"""Slices of one run, made apart: lumiva-gen --first-ray and --run-rays, Source.write with
start, and lumiva-convert --join, against the run's own file byte for byte."""

import pytest

import lumiva
from conftest import EXAMPLES

# Sources whose draws depend on the rays before: profiles carrying values, several
# components with wavelengths, a uniform source's weight of 100 / N.
SOURCES = {
    "user-files": ["--type", "user", "--angular-y", EXAMPLES / "narrow.ang", "--angular-x",
                   EXAMPLES / "lambertian.ang"],
    "source-file": ["--source", EXAMPLES / "white-led.toml"],
    "uniform": ["--type", "uniform", "--nax", 0.6, "--nay", 0.6],
}
FORMATS = ["zemax", "tracepro", "zemax-binary", "tm25"]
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
    joined = tmp_path / "joined"
    tool("lumiva-convert", "--join", *slices, "-o", joined, "-q")
    assert joined.read_bytes() == whole.read_bytes()
    # Two slices that follow on make a slice of their own, which joins to the rest.
    head = tmp_path / "head"
    tool("lumiva-convert", "--join", *slices[:2], "-o", head, "-q")
    tool("lumiva-convert", "--join", head, *slices[2:], "-o", joined, "-q")
    assert joined.read_bytes() == whole.read_bytes()


def test_python_slices_are_lumiva_gens(tmp_path, tool):
    options = dict(type="user", angular_y=EXAMPLES / "narrow.ang",
                   angular_x=EXAMPLES / "lambertian.ang")
    ours, theirs = tmp_path / "py.tm25", tmp_path / "gen.tm25"
    lumiva.Source(**options).write(ours, 700, format="tm25", seed=2, start=300, run_rays=1000)
    tool("lumiva-gen", *SOURCES["user-files"], "-n", 700, "--first-ray", 300, "--seed", 2,
         "--format", "tm25", "-o", theirs, "-q")
    assert ours.read_bytes() == theirs.read_bytes()
    assert lumiva.header(ours)["texts"]["data reference"].endswith(
        "--rays 700 --seed 2 --first-ray 300 --run-rays 1000")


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
    cases = [([a, other_seed], "states another run"),
             ([a, gap], "holds the run's rays from ray 200, not from ray 100"),
             ([b, a], "from ray 0, not from ray 300"),
             ([a, text], "is not of the format of"),
             ([], "--join needs the ray sets to join")]
    for inputs, words in cases:
        done = tool("lumiva-convert", "--join", *inputs, "-o", tmp_path / "out", check=False)
        assert done.returncode != 0 and words in done.stderr, (inputs, done.stderr)
    assert not (tmp_path / "out").exists()
    done = tool("lumiva-gen", *SOURCES["uniform"], "-o", tmp_path / "x", "-n", 200,
                "--first-ray", 150, "--run-rays", 300, check=False)
    assert done.returncode == 2 and "go beyond the run's 300 rays" in done.stderr
