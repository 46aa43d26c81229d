#!/usr/bin/python3
"""A phosphor-converted white LED made in Python: the source of examples/white-led.toml (a
blue die under a yellow phosphor), one watt, its rays as numpy arrays, its intensity over
polar angle drawn as a polar diagram and its spectrum, both as PNG pictures.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/white_led.py [OUTPUT_FOLDER]

Prints the figures it draws, one "name: value" a line.
"""

import pathlib
import sys

import matplotlib

matplotlib.use("Agg")  # pictures only: no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import lumiva  # noqa: E402

EXAMPLES = pathlib.Path(__file__).resolve().parents[1]
RAYS = 400_000


def intensity_over_polar_angle(rays, step=2.0):
    """Watts per steradian in rings of polar angle (degrees), averaged over azimuth."""
    theta = np.degrees(np.arccos(np.clip(rays.n, -1, 1)))
    edges = np.arange(0, 90 + step, step)
    flux, _ = np.histogram(theta, bins=edges, weights=rays.flux)
    solid_angle = 2 * np.pi * (np.cos(np.radians(edges[:-1])) - np.cos(np.radians(edges[1:])))
    return (edges[:-1] + edges[1:]) / 2, flux / solid_angle


def spectrum(rays, step=2.0):
    """Watts per nanometre in bins of `step` nm."""
    edges = np.arange(380, 782, step)
    power, _ = np.histogram(rays.wavelength, bins=edges, weights=rays.flux)
    return (edges[:-1] + edges[1:]) / 2, power / step


def main(folder):
    folder.mkdir(parents=True, exist_ok=True)
    led = lumiva.Source.from_file(EXAMPLES / "white-led.toml")
    rays = led.rays(RAYS, seed=1, power=1.0)

    angles, intensity = intensity_over_polar_angle(rays)
    half = angles[np.argmax(intensity < intensity[0] / 2)]
    wavelengths, power = spectrum(rays)
    print("rays: %d" % len(rays))
    print("total flux W: %.4f" % rays.flux.sum())
    print("on-axis intensity W/sr: %.4f" % intensity[0])
    print("half-intensity angle deg: %.0f" % half)
    print("mean direction cosine n: %.4f" % np.average(rays.n, weights=rays.flux))
    print("spectral peak nm: %.0f" % wavelengths[np.argmax(power)])
    print("spectral centroid nm: %.1f" % np.average(rays.wavelength, weights=rays.flux))

    # The polar diagram: both halves of a plane through the axis, as photometry draws it.
    figure = plt.figure(figsize=(5, 5))
    axes = figure.add_subplot(projection="polar")
    axes.set_theta_zero_location("N")
    axes.set_thetamin(-90)
    axes.set_thetamax(90)
    polar = np.radians(np.concatenate([-angles[::-1], angles]))
    axes.plot(polar, np.concatenate([intensity[::-1], intensity]), color="tab:orange")
    axes.set_title("White LED: intensity (W/sr) over polar angle")
    figure.savefig(folder / "white-led-polar.png", dpi=100)

    figure, axes = plt.subplots(figsize=(6, 3.5))
    axes.plot(wavelengths, power * 1000, color="tab:blue")
    axes.set_xlabel("wavelength (nm)")
    axes.set_ylabel("mW / nm")
    axes.set_title("White LED: spectrum of %d rays" % len(rays))
    figure.tight_layout()
    figure.savefig(folder / "white-led-wavelengths.png", dpi=100)


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "."))
