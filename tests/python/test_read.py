"""Ray sets read back: every format lumiva-gen writes and one another program wrote, the
header's figures, chunks, and malformed files."""

import os
import re
import struct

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


def test_every_format_is_read_back():
    """A format added to the table is read back here too."""
    assert {f.removesuffix("-spectral") for f, _, _ in FORMATS} == set(lumiva.formats())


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


# Chunks of any size: a chunk beyond what the file holds gives what it holds, in one block
# no larger than the file's rays, through a file or a pipe alike.
HUGE_CHUNKS = [2500, 2501, 2 ** 31, 2635249153387078803, 2 ** 63, 2 ** 64 - 1, 2 ** 64, 10 ** 30]


@pytest.mark.parametrize("through", ["file", "pipe"])
@pytest.mark.parametrize("format", [f for f, _, _ in FORMATS])
@pytest.mark.parametrize("chunk", HUGE_CHUNKS)
def test_a_chunk_beyond_the_file_gives_what_it_holds(written, piped, format, chunk, through):
    path = written[format] if through == "file" else piped(written[format].read_bytes())
    chunks = [rays.as_array() for rays in lumiva.iter_rays(path, chunk=chunk)]
    assert [len(c) for c in chunks] == [2500]
    np.testing.assert_array_equal(chunks[0], lumiva.read(written[format]).as_array())


BAD_CHUNKS = [(0, ValueError, "chunk: at least 1 ray"), (-2 ** 70, ValueError, "chunk"),
              (1.5, TypeError, "integer"), ("10", TypeError, "integer")]


@pytest.mark.parametrize("chunk, error, words", BAD_CHUNKS)
def test_a_chunk_that_is_no_count_is_refused(written, chunk, error, words):
    with pytest.raises(error, match=words):
        next(lumiva.iter_rays(written["zemax-binary"], chunk=chunk))


def stating(data, format, count):
    """The bytes of a ray set of `format` with its header's count replaced by `count`."""
    data = bytearray(data)
    if format.startswith("tm25"):
        struct.pack_into("<Q", data, 20, count)  # a uint64 at byte 20
    elif format.startswith("zemax-binary"):
        struct.pack_into("<I", data, 4, count)  # a uint32 after the identifier
    else:  # Zemax text: the count, then the units, on the first line
        first, rest = bytes(data).split(b"\n", 1)
        data = bytearray(b"%d %s\n" % (count, first.split()[1]) + rest)
    return bytes(data)


# A count the header states and the file does not hold, however large: the reader's
# words, as lumiva-check exits 2 with them; a pipe's stated count is only believed as far
# as its rays come, so that no block is sized from it.
STATED_COUNTS = [
    ("tm25", 2635249153387078802), ("tm25", 2 ** 64 - 1), ("tm25", 2 ** 63), ("tm25", 2501),
    ("tm25-spectral", 2 ** 40), ("zemax-binary", 2 ** 32 - 1), ("zemax-binary", 2501),
    ("zemax-binary-spectral", 2 ** 31), ("zemax", 2 ** 64 - 1), ("zemax", 2635249153387078802),
    ("zemax", 2501),
]


@pytest.mark.parametrize("through", ["file", "pipe"])
@pytest.mark.parametrize("format, count", STATED_COUNTS)
def test_a_count_beyond_the_file_is_lumiva_checks_failure(written, tmp_path, piped, tool,
                                                         format, count, through):
    data = stating(written[format].read_bytes(), format, count)
    if through == "file":
        stated = tmp_path / "stated"
        stated.write_bytes(data)
        command = tool("lumiva-check", stated, check=False)
    else:
        command = tool("lumiva-check", "/dev/stdin", check=False, stdin=data)
    assert command.returncode == 2
    words = command.stderr.strip().split(": ", 2)[2]  # after "lumiva-check: '<path>': "
    for attempt in (lumiva.read, lambda p: list(lumiva.iter_rays(p, chunk=2 ** 64 - 1)),
                    lambda p: list(lumiva.iter_rays(p, chunk=1000))):
        path = str(stated) if through == "file" else piped(data)
        with pytest.raises(OSError) as raised:
            attempt(path)
        assert str(raised.value) == "'%s': %s" % (path, words)


def test_a_count_beyond_the_memory_is_a_memory_error(written, tmp_path):
    """A count the file's size backs, in a file larger than the machine's memory holds as
    rows (a sparse one here): MemoryError naming the file, before any block is asked for;
    its chunks are read as any file's."""
    rays = 2 ** 32 - 1  # 120 GB of records, 240 GB of rows
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    if memory >= rays * 7 * 8:
        pytest.skip("this machine's memory holds the rows")
    path = tmp_path / "sparse.dat"
    with open(path, "wb") as out:
        out.write(stating(written["zemax-binary"].read_bytes()[:208], "zemax-binary", rays))
        try:
            out.truncate(208 + 28 * rays)  # a hole of zeros: rays at the origin, of no flux
        except OSError:
            pytest.skip("the file system takes no file of 120 GB")
    words = (r"^'%s': 4294967296 rows of 7 values need 240518\.2 MB, more than the memory of "
             r"this machine \(.* MB\) for the 4294967295 rays the header states$")
    words %= re.escape(str(path))
    with pytest.raises(MemoryError, match=words):
        lumiva.read(path)
    chunk = next(lumiva.iter_rays(path, chunk=1000))
    assert len(chunk) == 1000 and not chunk.as_array().any()
