#!/usr/bin/env python3
"""The figures of the README's "Choosing the settings": what an offset does to a series' value,
what a scale does (nothing to a centred series; a little to an offset one), what the z-score
and a min-max scaling give, what lengths that repeat the reservoir do with methods 1 and 4, and
the values of four series of 2000 values at 1, 4, 20 and 100 epochs with methods 1, 3 and 5,
z-scored. The series:

  - sine: sin(2 pi t / 50), t = 0 .. 1999 (50 samples a period);
  - logistic map: x <- 4 x (1 - x) from x = 0.3;
  - uniform noise in -1..1, numpy's default_rng(1);
  - electrocardiogram: scipy.misc.electrocardiogram()[:2000] (left out without scipy).

Every value is computed, nothing is timed. The engine gives the same value for the same series
on every machine, but numpy's sine may differ in its last bit from one processor to another,
and method 5 is sensitive to that in an exactly periodic series. Run with Debian's Python:

    PYTHONPATH=dist/python /usr/bin/python3 bench/choosing_settings.py
"""
import warnings

import numpy as np

import varkon

LENGTH = 2000
EPOCHS = [1, 4, 20, 100]


def series():
    t = np.arange(LENGTH)
    logistic = np.empty(LENGTH)
    x = 0.3
    for i in range(LENGTH):
        logistic[i] = x
        x = 4.0 * x * (1.0 - x)
    made = {
        "sine, 50 samples per period": np.sin(2 * np.pi * t / 50),
        "logistic map, r = 4": logistic,
        "uniform noise": np.random.default_rng(1).uniform(-1.0, 1.0, LENGTH),
    }
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # scipy.misc is deprecated, its data still there
            from scipy import misc

            made["electrocardiogram"] = misc.electrocardiogram()[:LENGTH]
    except Exception:
        print("(no scipy: the electrocardiogram is left out)")
    return made


def value(s, **options):
    # The offsets are what is measured: their warning is known.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return varkon.entropy(s, method=5, epochs=100, **options)


def main():
    made = series()
    noise, sine = made["uniform noise"], made["sine, 50 samples per period"]
    print("Offsets (method 5, 100 epochs):")
    print(f"  noise {value(noise):.4f}; plus 1 {value(noise + 1):.4f}, plus 10 "
          f"{value(noise + 10):.4f}, plus 100 {value(noise + 100):.4f}; a constant "
          f"{value(np.full(LENGTH, 0.5)):.4f}")
    print(f"  noise times 1e-3 {value(noise * 1e-3):.4f}, times 1e6 {value(noise * 1e6):.4f}")
    print(f"  noise plus 10 {value(noise + 10):.4f}, doubled {value(2 * (noise + 10)):.4f}, "
          f"times 1e6 {value((noise + 10) * 1e6):.4f}")
    short = noise[:81]

    def short_value(s):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return varkon.entropy(s, method=1, epochs=4)

    print(f"  81 values, method 1, 4 epochs: noise {short_value(short):.4f}, doubled "
          f"{short_value(2 * short):.4f}; plus 1 {short_value(short + 1):.4f}, doubled "
          f"{short_value(2 * (short + 1)):.4f}, times 1e6 {short_value((short + 1) * 1e6):.4f}")
    print()
    print("Lengths that repeat the reservoir (uniform noise, 100 epochs):")
    long_noise = np.random.default_rng(1).uniform(-1.0, 1.0, 5000)
    for method, lengths in ((1, (1569, 1570, 1571, 2355, 314, 315)),
                            (4, (1999, 2000, 2001, 2010, 100, 101))):
        cells = []
        for n in lengths:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                cells.append(f"N {n} {varkon.entropy(long_noise[:n], method=method, epochs=100):.4f}")
        print(f"  method {method}: " + ", ".join(cells))
    print(f"  sine {value(sine):.4f}; plus a tenth of its amplitude {value(sine + 0.1):.4f}")

    def min_max(s):
        return (s - s.min()) / (s.max() - s.min())

    print(f"  min-max to 0..1: noise {value(min_max(noise)):.4f}, sine {value(min_max(sine)):.4f};"
          f" z-scored: noise {value(noise, normalise=True):.4f}, sine "
          f"{value(sine, normalise=True):.4f}")
    print()
    print(f"z-scored, at {', '.join(map(str, EPOCHS))} epochs:")
    print("| Series | Method 1 | Method 3 | Method 5 |")
    print("|---|---|---|---|")
    for name, s in made.items():
        cells = []
        for method in (1, 3, 5):
            values = varkon.entropy(s, method=method, epochs=EPOCHS, normalise=True)
            cells.append(" ".join(f"{v:.4f}" for v in values))
        print(f"| {name} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
