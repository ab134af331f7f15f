"""Return codes as exceptions: every code other than success raises :class:`TarnError`."""

from __future__ import annotations

import ctypes

from tarncl._fields import text
from tarncl._native import library

SUCCESS = 1
HOLD_DS = 2
REWIND_DS = 1111
DAO = -38
"""The block or record did not fit; the error's ``length`` tells its size."""
DB_EOF = -45
"""No more records in the distribution."""

SYMBOL_WIDTH = 24
TEXT_WIDTH = 48


def describe(rc: int) -> tuple[str, str]:
    """The symbol and text the library gives for ``rc``, padding removed.

    A code the library does not know is described as ``TARN_RC_<n>`` / ``Unknown RC: <rc>``.
    """
    code = ctypes.c_int16(rc)
    symbol = ctypes.create_string_buffer(SYMBOL_WIDTH)
    description = ctypes.create_string_buffer(TEXT_WIDTH)
    library().tarnrc(code, symbol, description)
    return text(symbol.raw), text(description.raw)


class TarnError(Exception):
    """A verb's return code other than success.

    ``rc`` is the code as the verb returned it (negative for what the library found itself),
    ``symbol`` and ``text`` are the library's own names for it. For ``-38`` (``DAO``),
    ``length`` is the size of the block or record that did not fit; otherwise it is ``None``.
    """

    def __init__(self, rc: int, symbol: str, text: str, length: int | None = None) -> None:
        detail = f"{rc} {symbol}: {text}"
        if length is not None:
            detail += f" (length {length})"
        super().__init__(detail)
        self.rc = rc
        self.symbol = symbol
        self.text = text
        self.length = length

    @classmethod
    def from_rc(cls, rc: int, length: int | None = None) -> TarnError:
        """The error for ``rc``, described by the library."""
        symbol, description = describe(rc)
        return cls(rc, symbol, description, length)


def check(rc: ctypes.c_int16 | int, length: ctypes.c_int32 | None = None) -> None:
    """Raises :class:`TarnError` unless ``rc`` is success.

    ``length`` is the verb's length output, kept in the error for ``-38``.
    """
    code = rc.value if isinstance(rc, ctypes.c_int16) else rc
    if code == SUCCESS:
        return
    kept = length.value if code == DAO and length is not None else None
    raise TarnError.from_rc(code, kept)
