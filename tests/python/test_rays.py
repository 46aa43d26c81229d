"""Sources and their rays against lumiva-gen: the same rays, the same bytes, the same
messages."""

import re
import signal

import numpy as np
import pytest

import lumiva
from conftest import EXAMPLES

# Sources of every kind the loop draws differently: the analytic types, profiles that carry
# values from ray to ray, a photometric file, spectra, a configuration, several components.
SOURCES = {
    "lambertian": dict(type="lambertian", x_size=1, y_size=0.5),
    "uniform-ellipse": dict(type="uniform", shape="elliptical", x_size=2, y_size=1, nax=0.5,
                            nay=0.7, na_limits="rectangle"),
    "gaussian-angular": dict(type="gaussian", gx=10, gy=20, sgx=2, smooth="angular"),
    "user-files": dict(type="user", angular_y=EXAMPLES / "narrow.ang",
                       angular_x=EXAMPLES / "lambertian.ang", spatial_y=EXAMPLES / "centred.spa",
                       spatial_x=EXAMPLES / "uniform.spa", symmetry="elliptical"),
    "photometric": dict(type="user", angular_ies=EXAMPLES / "led.ies", x_size=0.5),
    "spectrum": dict(type="lambertian", spectrum="LED-B3", smooth="spatial"),
    "one-wavelength": dict(type="gaussian", gx=30, gy=30, wavelength=550),
    "config": dict(config=EXAMPLES / "lumiva.cfg"),
    "source-file": dict(source=EXAMPLES / "white-led.toml"),
}

RUNS = {"weighted": {}, "equal-flux": dict(equal_flux=True), "power": dict(power=2.5)}


def flags(options):
    """The same source as lumiva-gen's flags."""
    args = []
    for key, value in options.items():
        args += ["--" + key.replace("_", "-"), str(value)]
    return args


def run_flags(run):
    return (["--equal-flux"] if run.get("equal_flux") else []) + (
        ["--power", str(run["power"])] if "power" in run else [])


@pytest.mark.parametrize("run", RUNS.values(), ids=RUNS.keys())
@pytest.mark.parametrize("options", SOURCES.values(), ids=SOURCES.keys())
def test_rays_are_lumiva_gens(tmp_path, tool, options, run):
    """rays() gives what lumiva-gen writes: its binary file holds them rounded to float32."""
    path = tmp_path / "gen.bin"
    tool("lumiva-gen", *flags(options), *run_flags(run), "-n", 3000, "--seed", 7, "--format",
         "zemax-binary", "-o", path, "-q")
    made = lumiva.Source(**options).rays(3000, seed=7, **run).as_array()
    written = lumiva.read(path).as_array()
    assert made.shape == written.shape
    np.testing.assert_array_equal(made[:, :7].astype(np.float32), written[:, :7])
    if made.shape[1] == 8:
        # The file holds micrometres in float32.
        np.testing.assert_allclose(made[:, 7], written[:, 7], rtol=1e-6)
        assert ((made[:, 7] > 300) & (made[:, 7] < 900)).all()


FORMATS = ["zemax", "tracepro", "zemax-binary", "tm25"]


@pytest.mark.parametrize("format", FORMATS)
@pytest.mark.parametrize("name", ["gaussian-angular", "user-files", "source-file"])
def test_write_is_lumiva_gens_bytes(tmp_path, tool, monkeypatch, name, format):
    options = SOURCES[name]
    if name == "source-file" and format in ("zemax", "tracepro"):
        pytest.skip("a spectral source is written only in the binary formats")
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")  # the TM-25 header's date
    ours, theirs = tmp_path / "py.out", tmp_path / "gen.out"
    summary = lumiva.Source(**options).write(ours, 1500, format=format, seed=3, name="LED 1",
                                             comment="made in Python")
    tool("lumiva-gen", *flags(options), "-n", 1500, "--seed", 3, "--format", format, "-o",
         theirs, "-q", "--name", "LED 1", "--comment", "made in Python")
    assert ours.read_bytes() == theirs.read_bytes()
    assert summary["rays"] == 1500 and summary["bytes"] == ours.stat().st_size


def test_fields_are_views_of_one_block():
    rays = lumiva.Source(type="lambertian", spectrum="LED-B1").rays(1000, seed=1)
    block = rays.as_array()
    assert block.flags["C_CONTIGUOUS"] and block.dtype == np.float64
    assert block.shape == (1000, 8) and len(rays) == 1000
    for index, field in enumerate(lumiva.FIELDS):
        view = getattr(rays, field)
        assert np.shares_memory(view, block)
        assert view.strides == (8 * 8,)
        np.testing.assert_array_equal(view, block[:, index])
    block[0, 6] = -1.0
    assert rays.flux[0] == -1.0  # a view, not a copy


def test_plain_rays_have_no_wavelength():
    rays = lumiva.Source(type="lambertian").rays(10, seed=1)
    assert rays.as_array().shape == (10, 7) and not rays.spectral
    with pytest.raises(AttributeError, match="no wavelength"):
        rays.wavelength


def test_directions_are_unit_and_fluxes_add_up_to_the_power():
    src = lumiva.Source(type="gaussian", gx=40, gy=40)
    rays = src.rays(20000, seed=5, power=3.0)
    norm = rays.l ** 2 + rays.m ** 2 + rays.n ** 2
    np.testing.assert_allclose(norm, 1, atol=1e-12)
    assert (rays.n >= 0).all()
    # Weighted rays add up to the power to sampling noise; equal-flux ones carry P / N each.
    assert abs(rays.flux.sum() - 3.0) < 0.15
    equal = src.rays(20000, seed=5, power=3.0, equal_flux=True)
    np.testing.assert_allclose(equal.flux, 3.0 / 20000, rtol=1e-15)


def test_seed_decides_the_rays():
    src = lumiva.Source(type="lambertian")
    a, b, c = (src.rays(100, seed=s).as_array() for s in (1, 1, 2))
    np.testing.assert_array_equal(a, b)
    assert not np.array_equal(a, c)


# Bad keywords and values: the exception and lumiva-gen's words.
BAD_SOURCES = [
    (dict(gx="wide"), TypeError, "gx takes a number, not str"),
    (dict(type=3), TypeError, "type takes a text or a path, not int"),
    (dict(nax=True), TypeError, "nax takes a number, not bool"),
    (dict(colour="red"), TypeError, "unexpected keyword argument 'colour'; it takes shape, x_size"),
    (dict(gx=5000), ValueError, "--gx: '5000' is not a number from 1 to 1000"),
    (dict(type="laser"), ValueError, "'laser' is not one of lambertian, uniform, user, gaussian"),
    (dict(extent=30.5), ValueError, "--extent: '30.5' is not a whole number from 0 to 360"),
    (dict(spectrum="LED-B3", wavelength=550), ValueError, "give one"),
    (dict(type="user", angular_ies="/no/such.ies"), OSError, "/no/such.ies"),
    (dict(config="/no/such.cfg"), OSError, "/no/such.cfg"),
    (dict(source="/no/such.toml"), OSError, "/no/such.toml"),
    (dict(source=EXAMPLES / "white-led.toml", gx=10), ValueError, "both describe the source"),
]


@pytest.mark.parametrize("options, error, words", BAD_SOURCES)
def test_bad_source_raises_lumiva_gens_message(options, error, words):
    with pytest.raises(error) as raised:
        lumiva.Source(**options)
    assert words in str(raised.value)


BAD_RUNS = [
    (dict(n=0), ValueError, "at least 1"),
    (dict(n=10, start=-1), ValueError, "start"),
    (dict(n=10, start=5, run_rays=12), ValueError, "exceeds the run's rays (12)"),
    (dict(n=10, power=-1.0), ValueError, "--power"),
    (dict(n=10, power=1.0, lumens=2.0), ValueError, "give one"),
    (dict(n=10, seed=-1), TypeError, ""),
]


@pytest.mark.parametrize("arguments, error, words", BAD_RUNS)
def test_bad_run_raises(arguments, error, words):
    with pytest.raises(error, match=re.escape(words)):
        lumiva.Source(type="lambertian").rays(**arguments)


def test_write_failure_leaves_the_file(tmp_path):
    target = tmp_path / "kept.dat"
    target.write_text("before")
    with pytest.raises(ValueError, match="holds no wavelength"):
        lumiva.Source(type="lambertian", spectrum="LED-B3").write(target, 10, format="zemax", seed=1)
    with pytest.raises(OSError, match="no-folder"):
        lumiva.Source(type="lambertian").write(tmp_path / "no-folder" / "x.dat", 10, seed=1)

    def interrupt(share):
        signal.raise_signal(signal.SIGINT)  # as Ctrl-C during the run

    with pytest.raises(KeyboardInterrupt):
        lumiva.Source(type="lambertian").write(target, 3_000_000, seed=1, progress=interrupt)
    assert target.read_text() == "before"
    assert [p.name for p in tmp_path.iterdir()] == ["kept.dat"]  # no temporary file left


def test_progress_is_called_in_order_to_the_end():
    seen = []
    lumiva.Source(type="lambertian").rays(3_000_000, seed=1, progress=seen.append)
    assert seen == sorted(seen) and seen[-1] == 1.0
    assert all(0 <= share <= 1 for share in seen)


@pytest.mark.parametrize("stop", [ZeroDivisionError, KeyboardInterrupt])
def test_an_exception_in_progress_stops_the_run(stop):
    def progress(share):
        if stop is KeyboardInterrupt:
            signal.raise_signal(signal.SIGINT)  # as Ctrl-C
        raise stop()

    with pytest.raises(stop):
        lumiva.Source(type="lambertian").rays(5_000_000, seed=1, progress=progress)
    # The module is still usable.
    assert len(lumiva.Source(type="lambertian").rays(5, seed=1)) == 5


@pytest.mark.parametrize("name", ["user-files", "uniform-ellipse", "source-file", "spectrum"])
@pytest.mark.parametrize("run", RUNS.values(), ids=RUNS.keys())
def test_parts_with_start_join_into_one_run(name, run):
    """Chunks made apart, in any order, are one run's rays; the count-dependent values (a
    uniform source's weight, the power per ray) follow run_rays."""
    src = lumiva.Source(**SOURCES[name])
    whole = src.rays(5000, seed=11, **run).as_array()
    bounds = [0, 1, 1700, 4096, 5000]
    parts = {}
    for first, last in reversed(list(zip(bounds, bounds[1:]))):
        parts[first] = src.rays(last - first, seed=11, start=first, run_rays=5000,
                                **run).as_array()
    joined = np.concatenate([parts[first] for first in sorted(parts)])
    np.testing.assert_array_equal(joined, whole)
