"""The module under test reads the MNIST files that this build laid out in dist/, wherever the
setup script's cache is; test_package.py tries the cache on its own."""
import os
from pathlib import Path

os.environ.setdefault("VARKON_DATA", str(Path(os.environ["VARKON_DIST"]) / "Varkon"))
