"""Ray sets read back: every format lumiva-gen writes and one another program wrote, the
header's figures, chunks, and malformed files."""

import numpy as np
import pytest

import lumiva
from conftest import EXAMPLES, TEST_DATA

SOURCE = ["--type", "gaussian", "--gx", 25, "--gy", 35, "--x-size", 0.4, "--y-size", 0.2]
SPECTRAL = ["--source", EXAMPLES / "white-led.toml"]


@pytest.fixture(scope="module")
def written(tmp_path_factory, tool):
    """One run of each format by lumiva-gen, 2500 rays of seed 4: {format: path}."""
    folder = tmp_path_factory.mktemp("written")
    files = {}
    for format, source in (("zemax", SOURCE), ("tracepro", SOURCE), ("zemax-binary", SOURCE),
                           ("tm25", SOURCE), ("zemax-binary-spectral", SPECTRAL),
                           ("tm25-spectral", SPECTRAL)):
        files[format] = folder / format
        tool("lumiva-gen", *source, "-n", 2500, "--seed", 4, "--format",
             format.replace("-spectral", ""), "-o", files[format], "-q", "--power", 2,
             "--name", "White 1", "--manufacturer", "Lumiva", "--comment", "read back")
    return files


def made(spectral):
    options = dict(source=EXAMPLES / "white-led.toml") if spectral else dict(
        type="gaussian", gx=25, gy=35, x_size=0.4, y_size=0.2)
    return lumiva.Source(**options).rays(2500, seed=4, power=2.0).as_array()


# format, columns, what the file keeps of a value: text 7 significant digits, binary float32.
FORMATS = [("zemax", 7, 1e-6), ("tracepro", 7, 1e-6), ("zemax-binary", 7, 6e-8),
           ("tm25", 7, 6e-8), ("zemax-binary-spectral", 8, 6e-8), ("tm25-spectral", 8, 6e-8)]


@pytest.mark.parametrize("format, columns, kept", FORMATS)
def test_read_gives_the_rays_written(written, format, columns, kept):
    rays = lumiva.read(written[format])
    expected = made("spectral" in format)
    assert rays.as_array().shape == (2500, columns) and len(rays) == 2500
    np.testing.assert_allclose(rays.as_array(), expected, rtol=kept, atol=1e-12)


@pytest.mark.parametrize("format", [f for f, _, _ in FORMATS])
@pytest.mark.parametrize("chunk", [1, 999, 2500, 1_000_000])
def test_iter_rays_chunks_make_the_whole(written, format, chunk):
    chunks = [rays.as_array() for rays in lumiva.iter_rays(written[format], chunk=chunk)]
    assert all(len(c) <= chunk for c in chunks)
    assert sum(len(c) for c in chunks[:-1]) == chunk * (len(chunks) - 1)
    np.testing.assert_array_equal(np.concatenate(chunks), lumiva.read(written[format]).as_array())


HEADERS = [
    ("zemax", dict(format="zemax", rays=2500, units="mm", spectral="none")),
    ("tracepro", dict(format="text", rays=None, spectral="none")),
    ("zemax-binary", dict(format="zemax-binary", rays=2500, flux_unit="W", spectral="none")),
    ("zemax-binary-spectral", dict(format="zemax-binary", rays=2500, spectral="per ray")),
    ("tm25", dict(format="tm25", rays=2500, spectral="none")),
    ("tm25-spectral", dict(format="tm25", rays=2500, spectral="per ray")),
]


@pytest.mark.parametrize("format, expected", HEADERS)
def test_header_states_the_run(written, format, expected):
    header = lumiva.header(written[format])
    assert {key: header[key] for key in expected} == expected
    fluxes = lumiva.read(written[format]).flux
    if format.startswith("zemax-binary"):
        # The sum of the float32 fluxes, in ray order, stored as a float32.
        assert header["ray_set_flux"] == np.float32(fluxes.sum())
        assert header["description"].startswith("Lumiva LED ray set")
    if format.startswith("tm25"):
        assert header["radiant_flux"] == pytest.approx(fluxes.sum(), rel=1e-6)
        assert header["texts"]["name"] == "White 1"
        assert header["texts"]["manufacturer"] == "Lumiva"
        assert "lumiva-gen" in header["texts"]["data reference"]
    if format == "tm25-spectral":
        low, high = header["wavelength_range"]
        wavelengths = lumiva.read(written[format]).wavelength
        assert low <= wavelengths.min() and wavelengths.max() <= high


def test_reads_another_programs_tm25():
    path = TEST_DATA / "Cyl10k.1.tm25ray"
    header = lumiva.header(path)
    rays = lumiva.read(path)
    assert header["format"] == "tm25" and header["rays"] == len(rays) == 10000
    assert header["texts"]["ray-file creator"].startswith("LightTools")
    np.testing.assert_allclose(rays.l ** 2 + rays.m ** 2 + rays.n ** 2, 1, atol=1e-6)


def test_malformed_files_name_file_and_ray(written, tmp_path):
    text = tmp_path / "bad.txt"
    lines = written["zemax"].read_text().splitlines()
    lines[4] = "1 2 x 4 5 6 7"
    text.write_text("\n".join(lines) + "\n")
    with pytest.raises(OSError, match=r"'.*bad.txt', line 5: ray 4: the z 'x' is not a number"):
        lumiva.read(text)
    cut = tmp_path / "cut.dat"
    cut.write_bytes(written["zemax-binary"].read_bytes()[:208 + 28 * 10 + 5])
    with pytest.raises(OSError, match="cut.dat.*states 2500 rays, but the file holds 10"):
        lumiva.read(cut)
    with pytest.raises(OSError, match="no-such"):
        lumiva.header(tmp_path / "no-such.dat")
    with pytest.raises(ValueError, match="chunk"):
        next(lumiva.iter_rays(written["zemax"], chunk=0))
