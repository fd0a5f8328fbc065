"""Makes docs/choosing_photo.png, the README's worked example of a photo's maps:
    PYTHONPATH=dist/python /usr/bin/python3 docs/choosing_photo.py"""
import warnings
from pathlib import Path

import matplotlib
import numpy as np

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from scipy import misc  # noqa: E402

import varkon  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)  # scipy.misc's photo moves in later scipy
photo = misc.ascent().astype(float).reshape(128, 4, 128, 4).mean(axis=(1, 3))
maps = {
    "as given": varkon.map2d(photo, S=4, R=5, progress=True),
    "remove_mean=True": varkon.map2d(photo, S=4, R=5, remove_mean=True, progress=True),
}
fig, axes = plt.subplots(1, 3, figsize=(12, 4.2))
axes[0].imshow(photo, cmap="gray")
axes[0].set_title("photo, 128 × 128")
for ax, (name, found) in zip(axes[1:], maps.items()):
    shown = ax.imshow(found["ep1"], cmap="viridis")
    ax.set_title(f"Ep1 (4 epochs), {name}")
    fig.colorbar(shown, ax=ax, shrink=0.8)
for ax in axes:
    ax.set_xticks([])
    ax.set_yticks([])
fig.tight_layout()
fig.savefig(Path(__file__).with_suffix(".png"), dpi=80)
