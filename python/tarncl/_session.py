"""What conversations and distributions share: an id the verbs name them by, and an end."""

from __future__ import annotations

import ctypes
from collections.abc import Callable
from types import TracebackType
from typing import TypeVar

from tarncl._fields import Text, block, text
from tarncl.errors import TarnError, check

SessionType = TypeVar("SessionType", bound="Session")


class Session:
    """An open conversation or distribution of this process.

    Used as a context manager it is ended when the block is left, unless that already happened.
    When the block raises, the session is ended the way :meth:`_end` chooses for a failure, and
    an error from ending it does not hide the one that left the block.
    """

    def __init__(self, session_id: bytes) -> None:
        self._id = session_id
        self._open = True

    @property
    def id(self) -> str:
        """The 34-character id the server gave, trailing blanks removed."""
        return text(self._id)

    @property
    def open(self) -> bool:
        """False once the session has been ended through this object."""
        return self._open

    def _put(self, verb: Callable[..., None], data: Text, what: str) -> None:
        """Hands a block of 1 to 9999 bytes to ``cssend`` or ``dssend``, which take the same
        arguments."""
        raw = block(data, what)
        rc = ctypes.c_int16()
        verb(rc, self._id, ctypes.c_int32(len(raw)), raw)
        check(rc)

    def _ending(self) -> bytes:
        """The id for the verb that ends the session; it is gone whatever that verb returns."""
        self._open = False
        return self._id

    def _end(self, failed: bool) -> None:
        raise NotImplementedError

    def __enter__(self: SessionType) -> SessionType:
        return self

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        trace: TracebackType | None,
    ) -> None:
        if not self._open:
            return
        if error is None:
            self._end(failed=False)
            return
        try:
            self._end(failed=True)
        except TarnError:
            pass
