"""Sources and their rays against lumiva-gen: the same rays, the same bytes, the same
messages."""

import errno
import os
import re
import signal
import threading
import time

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
    "gaussian-emitter": dict(type="lambertian", shape="elliptical", x_size=1, y_size=1,
                             spatial="gaussian", spatial_gx=0.4, spatial_gy=0.3,
                             smooth="spatial"),
    "user-emitter": dict(type="lambertian", x_size=1, y_size=1, spatial="user",
                         spatial_y=EXAMPLES / "centred.spa", spatial_x=EXAMPLES / "uniform.spa"),
}

RUNS = {"weighted": {}, "equal-flux": dict(equal_flux=True), "power": dict(power=2.5),
        "continuous": dict(draws="continuous")}


def flags(options):
    """The same source as lumiva-gen's flags."""
    args = []
    for key, value in options.items():
        args += ["--" + key.replace("_", "-"), str(value)]
    return args


def run_flags(run):
    return (["--equal-flux"] if run.get("equal_flux") else []) + (
        ["--power", str(run["power"])] if "power" in run else []) + (
        ["--draws", run["draws"]] if "draws" in run else [])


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


FORMATS = lumiva.formats()


def test_formats_are_lumiva_gens(tool):
    """The formats Python offers are those lumiva-gen's --help names."""
    help_text = tool("lumiva-gen", "--help").stdout
    line = next(text for text in help_text.splitlines() if "--format" in text)
    # "--format F   zemax | tracepro | … (zemax)": the choices between the placeholder and
    # the default.
    offered = re.findall(r"[\w-]+", line.split(" F ", 1)[1].rsplit("(", 1)[0])
    assert FORMATS == offered, line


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
    (dict(nax="0,5"), ValueError, "nax: '0,5': write numbers with a decimal point on the command line"),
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
    (dict(n=10, draws="smooth"), ValueError, "--draws"),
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


@pytest.fixture(scope="module")
def long_set(tmp_path_factory):
    """A ray set whose check takes long enough for its progress to be called during it."""
    path = tmp_path_factory.mktemp("long") / "long.dat"
    lumiva.Source(type="lambertian").write(path, 1_500_000, format="zemax-binary", seed=2)
    return path


# A run started from the progress callback of a run: each kind from each kind's callback.
RUNS_OF_A_CALLBACK = {
    "rays": lambda path, progress: lumiva.Source(type="lambertian").rays(
        3_000_000, seed=1, progress=progress),
    "write": lambda path, progress: lumiva.Source(type="lambertian").write(
        path.with_name("out.dat"), 3_000_000, seed=1, progress=progress),
    "check": lambda path, progress: lumiva.check(path, progress=progress),
}


@pytest.mark.parametrize("inner", RUNS_OF_A_CALLBACK.values(), ids=RUNS_OF_A_CALLBACK.keys())
@pytest.mark.parametrize("outer", RUNS_OF_A_CALLBACK.values(), ids=RUNS_OF_A_CALLBACK.keys())
def test_a_progress_callback_may_start_another_run(long_set, outer, inner):
    """Each run holds its own state: one inside another's progress runs to its end."""
    calls = []

    def progress(share):
        if not calls:
            calls.append(inner(long_set, None))

    outer(long_set, progress)
    assert len(calls) == 1 and calls[0] is not None


def test_runs_of_several_threads_give_the_rays_of_one_after_another():
    sources = [lumiva.Source(type="gaussian", gx=20, gy=20, smooth="angular"),
               lumiva.Source(source=EXAMPLES / "white-led.toml")]
    alone = [src.rays(200_000, seed=4).as_array() for src in sources]
    together = [None, None]

    def run(i):
        together[i] = sources[i].rays(200_000, seed=4).as_array()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for a, b in zip(alone, together):
        np.testing.assert_array_equal(a, b)


# Ctrl-C while a slice skips to its first ray: a billion rays take a minute and more to
# skip (far more under the sanitizers); the run stops within a tenth of a second or so.
SKIPS = {
    "gaussian": dict(type="gaussian", gx=10, gy=10),
    "user-files": SOURCES["user-files"],
    "source-file": SOURCES["source-file"],
}


@pytest.mark.parametrize("options", SKIPS.values(), ids=SKIPS.keys())
def test_ctrl_c_stops_the_skip_to_the_first_ray(options):
    src = lumiva.Source(**options)
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            src.rays(1000, seed=1, start=999_999_000)
        stopped = time.monotonic() - start
    finally:
        timer.cancel()
        timer.join()
    # Generous, for a loaded machine; the skip alone would take well over a minute.
    assert stopped < 5
    assert len(src.rays(5, seed=1)) == 5


def test_a_full_device_is_an_oserror_of_enospc():
    with pytest.raises(OSError) as raised:
        lumiva.Source(type="lambertian").write("/dev/full", 200_000, seed=1)
    assert raised.value.errno == errno.ENOSPC
    assert "Cannot write to file '/dev/full': No space left on device" in str(raised.value)


# Texts from Python: a file name's lone surrogates are its bytes (os.fsencode, as open()
# takes them); a text that no file name or command line can carry, a lone surrogate of no
# byte or a NUL, is a ValueError naming the argument; a text that is not a file name (a
# format, a TM-25 text) must be a text, a lone surrogate being no character.
SRC = lumiva.Source(type="lambertian")
BAD_TEXTS = [
    (lambda: lumiva.read("\udcff"), FileNotFoundError, r"Cannot open file '\\xff'"),
    (lambda: lumiva.read("\ud800.dat"), ValueError,
     r"^path: '\\ud800\.dat' holds a lone surrogate"),
    (lambda: lumiva.read("ray\0.dat"), ValueError, r"^path: 'ray\\x00\.dat' holds a NUL"),
    (lambda: lumiva.header("\ud800"), ValueError, r"^path: .* lone surrogate"),
    (lambda: list(lumiva.iter_rays("\ud800")), ValueError, r"^path: .* lone surrogate"),
    (lambda: lumiva.check("\ud800"), ValueError, r"^path: .* lone surrogate"),
    (lambda: lumiva.ies_profiles("\ud800"), ValueError, r"^path: .* lone surrogate"),
    (lambda: SRC.write("\ud800", 10, seed=1), ValueError, r"^path: .* lone surrogate"),
    (lambda: SRC.write("out\0.dat", 10, seed=1), ValueError, r"^path: .* NUL"),
    (lambda: SRC.write("x.dat", 10, format="\udcff", seed=1), ValueError,
     r"^format: '\\udcff' is not a text: it holds a lone surrogate"),
    (lambda: SRC.write("x.dat", 10, format="tm25", name="\udcff", seed=1), ValueError,
     r"^name: .* lone surrogate"),
    (lambda: SRC.write("x.dat", 10, format="tm25", manufacturer="a\ud800", seed=1),
     ValueError, r"^manufacturer: .* lone surrogate"),
    (lambda: SRC.write("x.dat", 10, format="tm25", comment="a\0b", seed=1), ValueError,
     r"^comment: .* NUL"),
    (lambda: SRC.write("x.dat", 10, format="tm25", comment=3, seed=1), TypeError,
     "comment takes a text, not int"),
    (lambda: lumiva.Source(type="\udcff"), ValueError, r"^--type: '\\xff' is not one of"),
    (lambda: lumiva.Source(type="\ud800"), ValueError, r"^type: .* lone surrogate"),
    (lambda: lumiva.Source(spectrum="LED\0"), ValueError, r"^spectrum: .* NUL"),
    (lambda: lumiva.Source(config="\udcff.cfg"), OSError, r"\\xff\.cfg"),
    (lambda: lumiva.Source(**{"\udcff": 1}), TypeError,
     r"unexpected keyword argument '\\udcff'"),
    (lambda: lumiva.read(3), TypeError, "not int"),
]


@pytest.mark.parametrize("attempt, error, words", BAD_TEXTS)
def test_texts_from_python_are_file_names_or_errors_naming_the_argument(
        tmp_path, monkeypatch, attempt, error, words):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error, match=words):
        attempt()
    assert os.listdir(tmp_path) == []


def test_bytes_that_are_not_utf8_reach_python(tmp_path):
    """A file whose name os.listdir gives with a lone surrogate is written and read by that
    name, as open() does; a header's text keeps its bytes as lone surrogates, and a message
    shows them as \\xNN."""
    name = os.fsdecode(b"rays-\xff.dat")
    path = os.path.join(str(tmp_path), name)
    SRC.write(path, 10, format="zemax-binary", seed=1)
    assert os.listdir(tmp_path) == [name]
    assert len(lumiva.read(path)) == 10 and lumiva.header(path)["rays"] == 10
    assert lumiva.check(path)["rays"] == 10
    with open(path, "r+b") as f:
        f.seek(8)
        f.write(b"\xff")  # the description's first byte
    assert lumiva.header(path)["description"].startswith("\udcffumiva LED ray set")
    with open(path, "r+b") as f:
        f.write(b"\x00")  # not a ray set any more
    with pytest.raises(OSError, match=r"rays-\\xff\.dat"):
        lumiva.read(path)
    text = tmp_path / "bad.txt"
    text.write_bytes(b"1 2 3 4 5 6 7\n1 2 \xff 4 5 6 7\n")
    with pytest.raises(OSError, match=r"line 2: ray 2: the z '\\xff' is not a number"):
        lumiva.read(text)
