"""Fixtures: a scratch folder for everything the library reads or writes, the reference server
started as a program on a free port, and an explicit connection to it.

The library is loaded once per process and reads its environment at the first verb call, so
the scratch folder is set up for the whole session before any test calls the package. From the
first ``connect`` on the library stays in explicit mode, so every test connects through the
``connected`` fixture. ``tarnserver`` is taken from ``PATH``; ``TARNCL_LIBRARY`` names the
library under test.
"""

from __future__ import annotations

import re
import select
import shutil
import subprocess
from collections.abc import Callable, Iterator
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import tarncl

SERVER_START_SECONDS = 30
WAIT = 20
"""Seconds a call may wait in a test: long enough never to end a test that works."""

Pair = tuple[tarncl.Conversation, tarncl.Conversation]


def scratch_environment(folder: Path) -> dict[str, str]:
    """The variables that point the home folder, the XDG folders, both registry hives and both
    shell folders into ``folder``."""
    return {
        "HOME": str(folder),
        "XDG_CONFIG_HOME": str(folder / ".config"),
        "XDG_CACHE_HOME": str(folder / ".cache"),
        "XDG_DATA_HOME": str(folder / ".local/share"),
        "TARN_REGISTRY_MACHINE": str(folder / "machine.reg"),
        "TARN_REGISTRY_USER": str(folder / "user.reg"),
        "TARN_COMMON_APPDATA": str(folder / "common-appdata"),
        "TARN_APPDATA": str(folder / "appdata"),
    }


@pytest.fixture(scope="session", autouse=True)
def scratch(tmp_path_factory: pytest.TempPathFactory) -> Iterator[Path]:
    """The session's scratch folder, its current directory and the home of every setting."""
    folder = tmp_path_factory.mktemp("tarn")
    with pytest.MonkeyPatch.context() as patch:
        for name, value in scratch_environment(folder).items():
            patch.setenv(name, value)
        patch.chdir(folder)
        yield folder


def _read_port(process: subprocess.Popen[str]) -> int:
    assert process.stdout is not None
    ready, _, _ = select.select([process.stdout], [], [], SERVER_START_SECONDS)
    line = process.stdout.readline() if ready else ""
    found = re.match(r"listening on 127\.0\.0\.1:(\d+)", line)
    if found is None:
        raise RuntimeError(f"tarnserver did not say where it listens (first line: {line!r})")
    return int(found.group(1))


def _write_settings(folder: Path, port: int) -> None:
    settings = folder / "tarncl.ini"
    settings.write_text(f"[GENERAL]\nDisable Log=Y\nKeep Channel=N\n[SERVER TARNSRV]\nPort={port}\n")
    key = "[Software\\Zentu\\TARN Client]\n"
    quoted = str(settings).replace("\\", "\\\\").replace('"', '\\"')
    (folder / "machine.reg").write_text(f'{key}"Settings file"="{quoted}"\n')
    (folder / "user.reg").write_text(key)


@pytest.fixture(scope="session")
def server(scratch: Path) -> Iterator[int]:
    """The port of ``tarnserver --port 0``, named "TARNSRV" in the scratch settings."""
    program = shutil.which("tarnserver")
    if program is None:
        pytest.fail("tarnserver is not on PATH: put the built server's folder there")
    process = subprocess.Popen(
        [program, "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True
    )
    try:
        port = _read_port(process)
        _write_settings(scratch, port)
        yield port
    finally:
        process.terminate()
        try:
            process.wait(timeout=SERVER_START_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        assert process.stdout is not None
        process.stdout.close()


@pytest.fixture
def connected(server: int) -> Iterator[tarncl.Connection]:
    """The library connected to the test server for the length of one test."""
    with tarncl.connect() as connection:
        yield connection


@pytest.fixture
def open_pair(connected: tarncl.Connection) -> Iterator[Callable[..., Pair]]:
    """Opens a conversation between two of this process's sessions: the expediter answers on a
    thread of its own while the caller calls. Gives (caller, expediter)."""
    with ThreadPoolExecutor(max_workers=1) as answering:

        def open_pair(name: str, sendertag: str = "", initiator: str = "") -> Pair:
            answered = answering.submit(tarncl.Conversation.answer, name, timeout=WAIT)
            caller = tarncl.Conversation.call(name, timeout=WAIT, sendertag=sendertag, initiator=initiator)
            return caller, answered.result()

        yield open_pair
