"""examples/python/white_led.py, headless: its pictures and the figures it prints, against
what the source file and its spectra state."""

import subprocess
import sys

import numpy as np
import pytest

from conftest import EXAMPLES


def centroid(csv):
    """The power-weighted mean wavelength of a spectrum file (nm, relative power)."""
    table = np.loadtxt(csv, delimiter=",", comments="#")
    return np.average(table[:, 0], weights=table[:, 1])


@pytest.fixture(scope="module")
def printed(tmp_path_factory):
    folder = tmp_path_factory.mktemp("example")
    done = subprocess.run([sys.executable, str(EXAMPLES / "python" / "white_led.py"), str(folder)],
                          capture_output=True, text=True, check=True)
    figures = dict(line.split(": ") for line in done.stdout.splitlines())
    return folder, {name: float(value) for name, value in figures.items()}


def test_pictures_are_written(printed):
    folder, _ = printed
    for name in ("white-led-polar.png", "white-led-wavelengths.png"):
        assert (folder / name).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_figures_follow_from_the_source(printed):
    _, figures = printed
    assert figures["rays"] == 400000
    # One watt, to sampling noise.
    assert figures["total flux W"] == pytest.approx(1.0, abs=0.02)
    # The blue die (30 %, narrow, 450 nm) stands above the broad phosphor.
    assert abs(figures["spectral peak nm"] - 450) <= 2
    expected = 0.3 * centroid(EXAMPLES / "blue-die.csv") + 0.7 * centroid(
        EXAMPLES / "yellow-phosphor.csv")
    assert figures["spectral centroid nm"] == pytest.approx(expected, abs=1.5)
    # A Lambertian emitter's mean cos θ is 2/3; the die's narrower beam raises it.
    assert 2 / 3 < figures["mean direction cosine n"] < 0.8
    # Narrower than a Lambertian emitter's 60°.
    assert 30 < figures["half-intensity angle deg"] < 60
