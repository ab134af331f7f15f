"""The package in processes of their own: the library found by its soname or named by the
variable, and the example script (whose library starts in the implicit mode, connecting and
disconnecting by itself). Then what the library tells about itself, and the sign-in data."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

import tarncl
from conftest import WAIT
from tarncl._native import library

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "python" / "echo.py"


def test_example_script_runs_against_the_server(server: int) -> None:
    finished = run_python(str(EXAMPLE))
    assert finished.returncode == 0, finished.stderr
    assert finished.stdout == (
        "ECHO answered: Hello, TARN\n"
        "request answered: one question\n"
        "distribution of type D received:\n"
        "  first record\n  second record\n  third record\n"
        "done\n"
    )


def run_python(*arguments: str, **environment: str | None) -> subprocess.CompletedProcess[str]:
    """Runs a fresh interpreter that finds the package, with these variables changed (``None``
    removes one)."""
    changed = dict(os.environ, PYTHONPATH=str(Path(tarncl.__file__).resolve().parents[1]))
    for name, value in environment.items():
        changed.pop(name, None)
        if value is not None:
            changed[name] = value
    return subprocess.run([sys.executable, *arguments], env=changed, capture_output=True, text=True, timeout=120)


def test_library_is_found_by_its_soname_or_named_by_the_variable() -> None:
    loaded = Path(library()._name)
    by_soname = run_python(
        "-c", "import tarncl; print(tarncl.version())", TARNCL_LIBRARY=None, LD_LIBRARY_PATH=str(loaded.parent)
    )
    assert (by_soname.returncode, by_soname.stdout) == (0, "3.1.0\n"), by_soname.stderr
    missing = run_python("-c", "import tarncl; tarncl.version()", TARNCL_LIBRARY="/no/such/libtarncl32.so.1")
    assert missing.returncode == 1
    assert "OSError: cannot load the TARN client library '/no/such/libtarncl32.so.1'" in missing.stderr
    assert "TARNCL_LIBRARY" in missing.stderr


def test_version_and_dump(server: int, scratch: Path) -> None:
    assert tarncl.version() == "3.1.0"
    tarncl.dump(scratch / "identification.txt")
    # The record writer doubles its escape character, the "/".
    settings = str(scratch / "tarncl.ini").replace("/", "//")
    assert (scratch / "identification.txt").read_text() == (
        f"Producer=tarncl32.dll;\nComp.date=Sep 17 2003;\nVersion=3.1.0;\nConfig={settings};\n"
    )
    with pytest.raises(OSError, match="no-such-folder"):
        tarncl.dump(scratch / "no-such-folder" / "identification.txt")


def test_sign_in_data_goes_with_the_next_connection(server: int) -> None:
    # The reference server takes any user; what is checked is that the calls are accepted, the
    # over-long values cut as the library cuts them, and the connection works afterwards.
    tarncl.sign_in("u" * 30, "p" * 20, security=b"s" * 2000)
    with tarncl.connect():
        assert tarncl.request("ECHO", b"signed in", timeout=WAIT) == b"signed in"
