"""lumiva.check against lumiva-check's verdict, and lumiva.ies_profiles against lumiva-ies."""

import numpy as np
import pytest

import lumiva
from conftest import EXAMPLES

GAUSSIAN = dict(type="gaussian", gx=20, gy=30)
PHOTOMETRIC = dict(type="user", angular_ies=EXAMPLES / "led.ies")

# The rays' source, the target, and the verdict that follows.
CASES = {
    "gaussian-as-itself": (GAUSSIAN, GAUSSIAN, True),
    "gaussian-as-lambertian": (GAUSSIAN, dict(type="lambertian"), False),
    "photometric-as-itself": (PHOTOMETRIC, PHOTOMETRIC, True),
    "white-led": (dict(source=EXAMPLES / "white-led.toml"),
                  dict(source=EXAMPLES / "white-led.toml"), True),
    "structure-only": (GAUSSIAN, None, True),
}


def flags(options):
    return [str(word) for key, value in options.items()
            for word in ("--" + key.replace("_", "-"), value)]


@pytest.mark.parametrize("made, target, passes", CASES.values(), ids=CASES.keys())
def test_check_gives_lumiva_checks_verdict(tmp_path, tool, made, target, passes):
    path = tmp_path / "rays.bin"
    lumiva.Source(**made).write(path, 40000, format="zemax-binary", seed=3)
    result = lumiva.check(path, lumiva.Source(**target) if target else None)
    command = tool("lumiva-check", path, *(flags(target) if target else []), check=False)
    assert result["passed"] is passes and command.returncode == (0 if passes else 1)
    assert result["verdict"] in command.stdout
    assert result["rays"] == 40000
    assert result["total_flux"] == pytest.approx(lumiva.read(path).flux.sum(), rel=1e-9)
    if target is None:
        return
    far = result["maps"]["far_measured"]
    assert far["values"].shape == far["shape"] and far["values"].ndim == 2
    # Relative to the target's peak: bins near the axis are near 1 where the rays match.
    if passes:
        assert 0.8 < np.nanmax(result["maps"]["far_target"]["values"]) <= 1.0 + 1e-9
    assert result["comparison"]["within_tolerance"] is passes


def test_check_judges_the_emitter_of_a_text_set_when_asked(tmp_path):
    """A text set says nothing of its writer: its light is judged, its emitter when asked."""
    path = tmp_path / "rays.txt"
    source = lumiva.Source(type="lambertian")
    source.write(path, 20000, format="zemax", seed=3)
    light = lumiva.check(path, source)
    both = lumiva.check(path, source, near_field=True)
    assert light["passed"] and both["passed"]
    assert light["judged"]["emitter"] is False and both["judged"]["emitter"] is True
    assert light["fill_uniformity"] is None and 0 <= both["fill_uniformity"] <= 1
    assert "z = 0" not in [f["rule"] for f in light["structure"]]
    assert "z = 0" in [f["rule"] for f in both["structure"]]


def test_check_of_a_malformed_file_names_it(tmp_path):
    path = tmp_path / "bad.txt"
    path.write_text("1 4\n0 0 0 0 0 1\n")
    with pytest.raises(OSError, match="bad.txt"):
        lumiva.check(path)


def read_ang(path):
    """A .ang file's angles (line 1) and values (line 3)."""
    lines = path.read_text().splitlines()
    return [np.array(lines[i].split(), dtype=float) for i in (0, 2)]


def test_ies_profiles_are_lumiva_ies(tmp_path, tool):
    profiles = lumiva.ies_profiles(EXAMPLES / "led.ies")
    tool("lumiva-ies", EXAMPLES / "led.ies", "-o", tmp_path / "led", "-q")
    for axis in ("y", "x"):
        angles, values = read_ang(tmp_path / ("led-%s.ang" % axis))
        np.testing.assert_allclose(profiles[axis][0], angles)
        # The files hold four decimals.
        np.testing.assert_allclose(profiles[axis][1], values, atol=5e-5)
    # 100 % at the larger profile's peak, exactly.
    assert max(profiles["x"][1].max(), profiles["y"][1].max()) == 100
    assert profiles["unit"] == "cd" and profiles["format"].startswith("IES")
    with pytest.raises(OSError, match="no-such.ies"):
        lumiva.ies_profiles(tmp_path / "no-such.ies")


def test_check_tests_the_near_field_against_the_spatial_law(tmp_path):
    """A Gaussian emitter's rays pass a check of its law, with the near field tested, and
    fail one of a uniform emitter's near field only through the law's test."""
    emitter = dict(type="lambertian", x_size=1, y_size=1, spatial="gaussian", spatial_gx=0.4,
                   spatial_gy=0.4)
    path = tmp_path / "rays.bin"
    lumiva.Source(**emitter).write(path, 200000, format="zemax-binary", seed=5, equal_flux=True)
    own = lumiva.check(path, lumiva.Source(**emitter))
    assert own["passed"], own["verdict"]
    assert "near-field map" in [t["name"] for t in own["comparison"]["tests"]]
    assert own["near_field"]["judged"] == "with_far_field"
    # A correct set's difference is noise: about 0 on average, about 1 in spread.
    sigma = np.asarray(own["maps"]["near_difference_sigma"]["values"])
    sigma = sigma[np.isfinite(sigma)]
    assert sigma.size > 50 and abs(sigma.mean()) < 0.3 and 0.6 < sigma.std() < 1.4
    assert own["maps"]["near_target"]["shape"] == own["maps"]["near_measured"]["shape"]
    wider = lumiva.check(path, lumiva.Source(**dict(emitter, spatial_gx=0.6, spatial_gy=0.6)))
    assert not wider["passed"]
