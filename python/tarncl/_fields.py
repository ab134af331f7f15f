"""Turning Python values into the verbs' arguments, and the verbs' outputs back.

Text fields are cut to their width and blank-padded to it, as the library itself reads them;
text is Latin-1, so every byte value passes both ways unchanged. What a verb would refuse (a
data block out of 1 to 9999 bytes, a time-out above a year, security data over 99 bytes, a NUL
inside a field) raises :class:`ValueError` here, before the call. Records are packed with
:mod:`struct`, since ctypes stops copying bytes into a ``char`` array at the first NUL.
"""

from __future__ import annotations

import ctypes
import struct
from typing import Union

from tarncl._native import SECURITY_DATA_MAX, TARNSECUR

Text = Union[str, bytes]
"""A text field or data given as ``str`` (Latin-1) or ``bytes``."""

PARTNER_WIDTH = 8
SENDERTAG_WIDTH = 20
ID_WIDTH = 34
USERID_WIDTH = 24
PASSWORD_WIDTH = 16

BLOCK_MAX = 9999
TIMEOUT_MAX = 31_536_000
NO_LIMIT = -1
DEFAULT_TIMEOUT = 60
"""Seconds the connecting and receiving calls wait unless told otherwise."""


def encode(value: Text, what: str) -> bytes:
    """``value`` as bytes; ``str`` is encoded as Latin-1."""
    if isinstance(value, bytes):
        return value
    if isinstance(value, str):
        return value.encode("latin-1")
    raise TypeError(f"{what} must be str or bytes, not {type(value).__name__}")


def cut(value: Text, width: int, what: str) -> bytes:
    """Text cut to ``width`` bytes, as the library cuts it.

    A NUL would end the text early inside the library, so it is refused.
    """
    raw = encode(value, what)
    if b"\0" in raw:
        raise ValueError(f"{what} may not hold a NUL byte")
    return raw[:width]


def field(value: Text, width: int, what: str) -> bytes:
    """A fixed-width text field: cut to ``width`` and blank-padded to it."""
    return cut(value, width, what).ljust(width, b" ")


def text(raw: bytes) -> str:
    """An output field as text, its padding blanks removed; one the library left unwritten
    (still zero bytes) reads as empty."""
    return raw.decode("latin-1").rstrip(" \0")


def block(data: Text, what: str = "data") -> bytes:
    """A data block for the sending verbs: 1 to 9999 bytes."""
    raw = encode(data, what)
    if not 1 <= len(raw) <= BLOCK_MAX:
        raise ValueError(f"{what} must be 1 to {BLOCK_MAX} bytes, not {len(raw)}")
    return raw


def room(max_len: int) -> int:
    """A receiving verb's maximum length: 1 to 9999."""
    if not 1 <= max_len <= BLOCK_MAX:
        raise ValueError(f"max_len must be 1 to {BLOCK_MAX}, not {max_len}")
    return max_len


def timeout(seconds: int | None) -> ctypes.c_int32:
    """A time-out in seconds, at most a year; ``None`` or a negative value waits without limit."""
    if seconds is None:
        return ctypes.c_int32(NO_LIMIT)
    if seconds > TIMEOUT_MAX:
        raise ValueError(f"timeout must be at most {TIMEOUT_MAX} seconds, not {seconds}")
    return ctypes.c_int32(max(seconds, NO_LIMIT))


def security(data: Text | None) -> TARNSECUR | None:
    """The security record handed to the partner, or ``None`` for none; at most 99 bytes."""
    if data is None:
        return None
    raw = encode(data, "security")
    if len(raw) > SECURITY_DATA_MAX:
        raise ValueError(f"security data must be at most {SECURITY_DATA_MAX} bytes, not {len(raw)}")
    return TARNSECUR.from_buffer_copy(struct.pack(f"=H{SECURITY_DATA_MAX}s", len(raw), raw))


def int16(value: int, what: str) -> int:
    """A value the verbs carry in 16 bits."""
    if not -32768 <= value <= 32767:
        raise ValueError(f"{what} must fit in 16 bits, not {value}")
    return value
