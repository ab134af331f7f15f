"""The server connection, the sign-in data, and what the library says about itself."""

from __future__ import annotations

import ctypes
import os

from tarncl._fields import PASSWORD_WIDTH, USERID_WIDTH, Text, cut, encode
from tarncl._native import library
from tarncl.errors import check

DEFAULT_SERVER = "TARNSRV"
SERVER_NAME_MAX = 8
SIGN_IN_SECURITY_MAX = 1024


class Connection:
    """An explicitly opened connection; leaving a ``with`` block disconnects it.

    From the first :func:`connect` on, the library never connects or disconnects by itself for
    the rest of the process: verbs issued while disconnected fail with ``-702``.
    """

    def __init__(self, server: str) -> None:
        self.server = server

    def disconnect(self) -> None:
        """Closes the connection (even with sessions open) and forgets the sign-in data."""
        disconnect(self.server)

    def __enter__(self) -> Connection:
        return self

    def __exit__(self, *exception: object) -> None:
        self.disconnect()


def connect(server: Text = DEFAULT_SERVER) -> Connection:
    """Opens the connection to ``server``, a name of at most 8 characters from the settings.

    An empty name selects ``TARNSRV``; a name the settings do not know fails with ``-719``.
    """
    name = encode(server, "server")
    if len(name) > SERVER_NAME_MAX or b"\0" in name:
        raise ValueError(f"server must be a name of at most {SERVER_NAME_MAX} characters, not {server!r}")
    rc = ctypes.c_int16()
    library().consrv(rc, name)
    check(rc)
    return Connection(name.decode("latin-1"))


def disconnect(server: Text = "") -> None:
    """Closes the connection, if one is open, and forgets the sign-in data."""
    rc = ctypes.c_int16()
    library().discsrv(rc, cut(server, SERVER_NAME_MAX, "server"))
    check(rc)


def sign_in(user: Text, password: Text, security: Text = b"") -> None:
    """Stores the sign-in data that later connections send; nothing is sent now.

    As the library does, the user id is cut to 24 characters, the password to 16 and the
    security data to 1024 bytes.
    """
    data = encode(security, "security")[:SIGN_IN_SECURITY_MAX]
    rc = ctypes.c_int16()
    library().tarnsi(
        rc,
        cut(user, USERID_WIDTH, "user"),
        cut(password, PASSWORD_WIDTH, "password"),
        ctypes.c_int32(len(data)),
        data,
    )
    check(rc)


def version() -> str:
    """The library's version, such as ``"3.1.0"``."""
    text = ctypes.c_char_p()
    library().gettarnver(ctypes.byref(text))
    return (text.value or b"").decode("ascii")


def dump(path: str | os.PathLike[str]) -> None:
    """Appends the library's identification (producer, version, settings file) to ``path``."""
    result = library().dmptarn(os.fsencode(path))
    if result == 0:
        raise OSError(f"cannot append the library's identification to {os.fspath(path)!r}")
    check(result)


