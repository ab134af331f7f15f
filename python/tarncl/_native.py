"""The C library as ctypes sees it: the two records, the verbs' signatures, and the loading.

Everything else in the package goes through :func:`library`. The declarations mirror
``tarncl.h``: every parameter is passed by address, fixed-width text fields are plain ``char``
arrays without a terminator, counts and time-outs are 32-bit, return codes 16-bit.
"""

from __future__ import annotations

import ctypes
import os
import threading
from ctypes import POINTER, c_char, c_char_p, c_int16, c_int32, c_uint16, c_void_p

SONAME = "libtarncl32.so.1"
LIBRARY_VARIABLE = "TARNCL_LIBRARY"

SECURITY_DATA_MAX = 99
RECEIPT_DATA_MAX = 256


class TARNSECUR(ctypes.Structure):
    """Security data handed to the partner: ``usdlen`` bytes of ``usdata``."""

    _pack_ = 1
    _fields_ = [("usdlen", c_uint16), ("usdata", c_char * SECURITY_DATA_MAX)]


class TARNRECEIPT(ctypes.Structure):
    """A receipt asked for by ``dscons``; also the layout of a received receipt record."""

    _pack_ = 1
    _fields_ = [
        ("distid", c_char * 34),
        ("partner", c_char * 8),
        ("rc", c_int16),
        ("length", c_int16),
        ("data", c_char * RECEIPT_DATA_MAX),
    ]


_rc = POINTER(c_int16)
_count = POINTER(c_int32)
_secur = POINTER(TARNSECUR)

# Each verb's parameters, in the header's order. Text and data go as c_char_p (an immutable
# bytes object, or a ctypes buffer for what the verb writes).
_SIGNATURES: dict[str, list[type]] = {
    "consrv": [_rc, c_char_p],
    "discsrv": [_rc, c_char_p],
    "tarnsi": [_rc, c_char_p, c_char_p, _count, c_void_p],
    "tarnrc": [_rc, c_char_p, c_char_p],
    "cscons": [_rc, c_char_p, _secur, _count, c_char_p, c_char_p, c_char_p],
    "csconr": [_rc, c_char_p, _secur, _count, c_char_p, c_char_p, c_char_p],
    "cssend": [_rc, c_char_p, _count, c_char_p],
    "csrecv": [_rc, c_char_p, _count, _count, _count, c_char_p],
    "csrlse": [_rc, c_char_p],
    "csqrsp": [_rc, c_char_p, _secur, _count, c_char_p, c_char_p, c_char_p, _count, c_char_p,
               _count, _count, c_char_p],
    "dscons": [_rc, c_char_p, _secur, _count, c_char_p, c_char_p, POINTER(TARNRECEIPT), c_char_p,
               c_char_p],
    "dsconr": [_rc, c_char_p, _secur, _count, c_char_p, c_char_p, c_char_p, c_char_p],
    "dssend": [_rc, c_char_p, _count, c_char_p],
    "dsrecv": [_rc, c_char_p, _count, _count, c_char_p],
    "dsrlse": [_rc, c_char_p, _rc],
    "dsrcns": [_rc, c_char_p, _secur, c_char_p, c_char_p],
    "dsprls": [_rc, c_char_p],
    "dmptarn": [c_char_p],
    "gettarnver": [POINTER(c_char_p)],
}

_lock = threading.Lock()
_loaded: ctypes.CDLL | None = None


def _open() -> ctypes.CDLL:
    path = os.environ.get(LIBRARY_VARIABLE) or SONAME
    try:
        lib = ctypes.CDLL(path)
    except OSError as error:
        raise OSError(
            f"cannot load the TARN client library {path!r} ({error}); install it, or name the "
            f"file in the environment variable {LIBRARY_VARIABLE}"
        ) from error
    for name, argtypes in _SIGNATURES.items():
        verb = getattr(lib, name)
        verb.argtypes = argtypes
        verb.restype = c_int16 if name == "dmptarn" else None
    return lib


def library() -> ctypes.CDLL:
    """The loaded library, opened on first use.

    The file named by ``TARNCL_LIBRARY`` when that is set, else ``libtarncl32.so.1`` found by
    the dynamic loader. The library reads its environment (registry hives, home folder) at its
    first verb call, so a program that sets those variables does so before calling the package.
    """
    global _loaded
    with _lock:
        if _loaded is None:
            _loaded = _open()
        return _loaded
