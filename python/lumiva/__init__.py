"""Lumiva LED from Python: LED sources, their rays as numpy arrays, and ray sets read back.

    import lumiva
    src = lumiva.Source(type="gaussian", gx=10, gy=10, x_size=1, y_size=1)
    rays = src.rays(1_000_000, seed=1)
    rays.x, rays.l, rays.flux      # views of one (n, 7) float64 block, no copy
    src.write("led.dat", 1_000_000, format="zemax-binary", seed=1)
    lumiva.read("led.dat").as_array()

The source keywords are lumiva-gen's source options with dashes as underscores; they are
checked by lumiva-gen's own parser, with its messages. A path is a str, bytes or
os.PathLike, as open() takes it (a str's lone surrogates are the bytes os.fsencode gives).
"""

import operator

from . import _lumiva

__all__ = ["Source", "Rays", "read", "iter_rays", "header", "keywords", "formats", "check",
           "ies_profiles"]

FIELDS = ("x", "y", "z", "l", "m", "n", "flux", "wavelength")


def keywords():
    """The keywords Source takes, in lumiva-gen's --help order."""
    return [name for name, _ in _lumiva.keywords()]


def formats():
    """The formats Source.write takes, as lumiva-gen's --format names them."""
    return list(_lumiva.formats())


def _field(index):
    """A column of the block, as a view."""

    def get(self):
        if index >= self._array.shape[1]:
            raise AttributeError("these rays carry no wavelength")
        return self._array[:, index]

    return property(get)


class Rays:
    """Rays held as one C-contiguous (n, k) float64 block: x y z (mm) l m n (direction
    cosines) flux, and for a spectral source the wavelength in nm (k = 8). The fields are
    strided views of the block; nothing is copied."""

    def __init__(self, block, seed=None):
        import numpy

        self._array = numpy.asarray(block)
        self.seed = seed

    def as_array(self):
        """The (n, k) block itself."""
        return self._array

    def __len__(self):
        return self._array.shape[0]

    def __repr__(self):
        return "<lumiva.Rays: %d rays, fields %s>" % (len(self), " ".join(self.fields))

    @property
    def fields(self):
        return FIELDS[: self._array.shape[1]]

    @property
    def spectral(self):
        return self._array.shape[1] == 8

    x, y, z, l, m, n, flux, wavelength = (_field(i) for i in range(8))


class Source:
    """An LED source from lumiva-gen's source options, dashes as underscores:
    Source(type="gaussian", gx=10, nax=0.9, x_size=1, smooth="angular", spectrum="LED-B3").
    A bad value raises ValueError with lumiva-gen's message; an unknown keyword or a value
    of the wrong type TypeError; a file that cannot be read OSError."""

    def __init__(self, **options):
        self._source = _lumiva.Source(**options)

    @classmethod
    def _of(cls, source):
        made = cls.__new__(cls)
        made._source = source
        return made

    @classmethod
    def from_config(cls, path):
        """The source of a configuration file (lumiva.cfg lines), as lumiva-gen --config."""
        return cls(config=path)

    @classmethod
    def from_file(cls, path):
        """A source of several components from a TOML source file, as lumiva-gen --source."""
        return cls(source=path)

    def __repr__(self):
        return "lumiva.Source(%s)" % " ".join(self._source.arguments)

    def rays(self, n, seed=None, start=0, run_rays=None, equal_flux=False, power=None,
             lumens=None, progress=None, draws="grid"):
        """Rays start ... start+n-1 of the run of this seed, as lumiva-gen writes them before
        rounding them to a file's form. A run's rays depend on its count (a uniform source's
        weight, power or lumens shared among them): run_rays is that count, by default
        start + n, so that parts of one run give it alike. progress, when given, is called
        with the share done (0 ... 1) from the calling thread; Ctrl-C stops the run."""
        block = self._source.rays(n, seed=seed, start=start, run_rays=run_rays,
                                  equal_flux=equal_flux, draws=draws, power=power,
                                  lumens=lumens, progress=progress)
        return Rays(block, seed)

    def write(self, path, n, format="zemax", seed=None, start=0, run_rays=None,
              equal_flux=False, power=None, lumens=None, name=None, manufacturer=None,
              comment=None, sync=False, progress=None, draws="grid"):
        """Writes n rays to path as lumiva-gen does, byte for byte: the file is replaced
        whole or not at all. start and run_rays as for rays() (lumiva-gen --first-ray and
        --run-rays): a slice of a run, which lumiva-convert --join joins to the others.
        Returns a dict of rays, bytes, seed, flux_sum and warnings."""
        return self._source.write(path, n, format=format, seed=seed, start=start,
                                  run_rays=run_rays, equal_flux=equal_flux, draws=draws,
                                  power=power, lumens=lumens, name=name, manufacturer=manufacturer,
                                  comment=comment, sync=sync, progress=progress)


def header(path):
    """What a ray set's header states: format, rays, units, flux_unit, spectral, and by
    format the flux totals, the description, the TM-25 text fields and columns."""
    return _lumiva.RayFile(path).header()


def read(path):
    """Every ray of a ray set, in any format the reader knows, as Rays (positions in the
    file's units, wavelengths in nm). A malformed file raises an error naming file and ray,
    a count the header states and the file does not hold among them."""
    return Rays(_lumiva.RayFile(path).rest())


# The largest chunk the reader takes: any larger one asks for the file's rays just as well.
_MOST_RAYS = 2 ** 64 - 1


def iter_rays(path, chunk=1_000_000):
    """The rays of a ray set in Rays of at most chunk rays each, holding one at a time. A
    chunk larger than what is left of the file gives what is left: no block is made larger
    than the rays the file can still hold."""
    chunk = operator.index(chunk)
    if chunk < 1:
        raise ValueError("chunk: at least 1 ray")
    file = _lumiva.RayFile(path)
    while True:
        block = file.next(min(chunk, _MOST_RAYS))
        if block is None:
            return
        yield Rays(block)


def check(path, source=None, tolerance=0.02, strict=False, progress=None, near_field=False):
    """lumiva-check of the ray set at path, against source (a Source) when given: a dict of
    every figure of the check report's summary.json (docs/lumiva-check.md), with the verdict
    as the summary shows it ("PASS", "PASS WITH DEVIATION", "PASS, POSSIBLY CUT",
    "DEVIATION, MORE RAYS NEEDED", "MISMATCH"), passed (False for the last two), the
    summary lines, and maps: the far field measured, the
    target's, their difference and the difference in sigma, the near field, each a dict of
    values (an (ny, nx) array, NaN where a bin holds nothing), extent (x low, x high,
    y low, y high) and labels. near_field: judge the emitter and the near field whatever
    wrote the set, as lumiva-check --near-field (else only for a set lumiva-gen wrote)."""
    import numpy

    target = source._source if source is not None else None
    result = _lumiva.check(path, target, tolerance, strict, near_field, progress)
    for bins in result["maps"].values():
        bins["values"] = numpy.array(bins["values"], dtype=float).reshape(bins["shape"])
    return result


def ies_profiles(path):
    """The two angular profiles of a photometric file (IES LM-63 or EULUMDAT .ldt), as
    lumiva-ies writes them: y (C90/C270) and x (C0/C180), each (angles in degrees, percent
    of the peak) as arrays, with the peak, its unit, the format and the apertures (x, y)."""
    import numpy

    profiles = _lumiva.ies_profiles(path)
    for axis in ("x", "y"):
        profiles[axis] = tuple(numpy.array(values) for values in profiles[axis])
    return profiles
