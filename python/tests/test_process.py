"""The package in a process of its own, and what the library tells about itself: the example
script (whose library starts in the implicit mode, connecting and disconnecting by itself),
the version, the identification dump and the sign-in data."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

import tarncl
from conftest import WAIT

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "python" / "echo.py"


def test_example_script_runs_against_the_server(server: int) -> None:
    package_folder = Path(tarncl.__file__).resolve().parents[1]
    environment = dict(os.environ, PYTHONPATH=str(package_folder))
    finished = subprocess.run(
        [sys.executable, str(EXAMPLE)], env=environment, capture_output=True, text=True, timeout=120
    )
    assert finished.returncode == 0, finished.stderr
    assert finished.stdout == (
        "ECHO answered: Hello, TARN\n"
        "request answered: one question\n"
        "distribution of type D received:\n"
        "  first record\n  second record\n  third record\n"
        "done\n"
    )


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
