"""Receipts: asked for when a distribution is sent, received as a distribution of type ``R``."""

from __future__ import annotations

import struct
from dataclasses import dataclass

from tarncl._fields import ID_WIDTH, PARTNER_WIDTH, field, int16, text
from tarncl._native import RECEIPT_DATA_MAX, TARNRECEIPT

# A received receipt record: distid, partner, then rc and length as little-endian 16-bit
# numbers, then the data.
_HEAD = struct.Struct(f"<{ID_WIDTH}s{PARTNER_WIDTH}shh")
# The record dscons takes: the same fields in the machine's own order, the data padded.
_RECORD = struct.Struct(f"={ID_WIDTH}s{PARTNER_WIDTH}shh{RECEIPT_DATA_MAX}s")


@dataclass(frozen=True)
class Receipt:
    """A receipt: who gets it, a return code, and up to 256 bytes of text.

    Given to :meth:`Distribution.send_to`, ``partner`` names the receipt partner that is sent the
    receipt when the distribution has been read (blank: none). Read from a received receipt,
    ``partner`` is the partner that received the distribution and ``distid`` its sender's id.
    """

    partner: str
    rc: int = 0
    data: bytes = b""
    distid: str = ""

    def record(self) -> TARNRECEIPT:
        """The record ``dscons`` takes."""
        if len(self.data) > RECEIPT_DATA_MAX:
            raise ValueError(f"receipt data must be at most {RECEIPT_DATA_MAX} bytes, not {len(self.data)}")
        packed = _RECORD.pack(
            field(self.distid, ID_WIDTH, "distid"),
            field(self.partner, PARTNER_WIDTH, "receipt partner"),
            int16(self.rc, "receipt rc"),
            len(self.data),
            self.data,
        )
        return TARNRECEIPT.from_buffer_copy(packed)

    @classmethod
    def parse(cls, record: bytes) -> Receipt:
        """The receipt in the one record of a distribution of type ``R``."""
        if len(record) < _HEAD.size:
            raise ValueError(f"a receipt record holds at least {_HEAD.size} bytes, not {len(record)}")
        distid, partner, rc, length = _HEAD.unpack_from(record)
        data = record[_HEAD.size :]
        if not 0 <= length <= len(data):
            raise ValueError(f"the receipt record's length {length} does not fit its {len(data)} data bytes")
        return cls(text(partner), rc, data[:length], text(distid))
