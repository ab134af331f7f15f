"""Return codes as exceptions: a table of codes provoked through the package, the codes the
package refuses before the call, and the library's own descriptions."""

from __future__ import annotations

from collections.abc import Callable

import pytest

import tarncl
from conftest import WAIT, Pair


def released_conversation(pair: Callable[..., Pair]) -> None:
    conversation = tarncl.Conversation.call("ECHO", timeout=WAIT)
    conversation.release()
    conversation.send(b"after the release")


def nothing_to_receive(pair: Callable[..., Pair]) -> None:
    with tarncl.Conversation.call("ECHO", timeout=WAIT) as conversation:
        conversation.receive(timeout=0)


def nobody_calls(pair: Callable[..., Pair]) -> None:
    tarncl.Conversation.answer("NOCALLER", timeout=0)


def partner_released(pair: Callable[..., Pair]) -> None:
    caller, expediter = pair("PYGONE")
    expediter.release()
    with caller:
        caller.receive(timeout=WAIT)


def blank_partner(pair: Callable[..., Pair]) -> None:
    tarncl.Distribution.send_to(" ", timeout=WAIT)


def blank_expediter(pair: Callable[..., Pair]) -> None:
    tarncl.Distribution.receive_from("", timeout=0)


def writing_what_is_read(pair: Callable[..., Pair]) -> None:
    with tarncl.Distribution.send_to("PYREAD", timeout=WAIT) as sender:
        sender.write(b"record")
    with tarncl.Distribution.receive_from("PYREAD", timeout=WAIT) as reader:
        reader.write(b"not here")


def reading_what_is_written(pair: Callable[..., Pair]) -> None:
    with tarncl.Distribution.send_to("PYWRITE", timeout=WAIT) as sender:
        sender.read()


def unknown_distribution(pair: Callable[..., Pair]) -> None:
    tarncl.Distribution.resume("NO SUCH DISTRIBUTION")


def resuming_what_is_open(pair: Callable[..., Pair]) -> None:
    with tarncl.Distribution.send_to("PYOPEN", timeout=WAIT) as sender:
        tarncl.Distribution.resume(sender.dsid)


def unknown_server(pair: Callable[..., Pair]) -> None:
    tarncl.disconnect()
    tarncl.connect("NOSUCH")


def disconnected(pair: Callable[..., Pair]) -> None:
    tarncl.disconnect()
    tarncl.request("ECHO", b"anyone there?", timeout=WAIT)


PROVOKED = [
    (released_conversation, -23, "TARN_RC_SESSION"),
    (nothing_to_receive, -31, "TARN_RC_TIMEOUT"),
    (nobody_calls, -31, "TARN_RC_TIMEOUT"),
    (partner_released, -35, "TARN_RC_RLSE_SESS"),
    (blank_partner, -20, "TARN_RC_PARTNER"),
    (blank_expediter, -22, "TARN_RC_EXPEDITER"),
    (writing_what_is_read, -14, "TARN_RC_INVVERB"),
    (reading_what_is_written, -14, "TARN_RC_INVVERB"),
    (unknown_distribution, -41, "TARN_RC_NODISTR"),
    (resuming_what_is_open, -85, "TARN_RC_SESSION_IN_USE"),
    (unknown_server, -719, "TARN_RC_CL_SERVER"),
    (disconnected, -702, "TARN_RC_CL_NONET_AVAIL"),
]


@pytest.mark.parametrize(("provoke", "rc", "symbol"), PROVOKED, ids=[case[0].__name__ for case in PROVOKED])
def test_provoked_codes_raise_tarn_error(
    open_pair: Callable[..., Pair], provoke: Callable[[Callable[..., Pair]], None], rc: int, symbol: str
) -> None:
    with pytest.raises(tarncl.TarnError) as raised:
        provoke(open_pair)
    assert (raised.value.rc, raised.value.symbol, raised.value.length) == (rc, symbol, None)
    assert raised.value.text == tarncl.describe(rc)[1] != ""
    assert str(raised.value) == f"{rc} {symbol}: {raised.value.text}"


def refusals(conversation: tarncl.Conversation) -> list[tuple[Callable[[], object], str]]:
    """Calls the package refuses before the library sees them, and what its message names."""
    receipt = tarncl.Receipt("PYRCPT", data=b"r" * 257)
    return [
        (lambda: conversation.send(b""), "data must be 1 to 9999 bytes"),
        (lambda: conversation.send(b"d" * 10000), "data must be 1 to 9999 bytes"),
        (lambda: conversation.receive(max_len=0), "max_len"),
        (lambda: conversation.receive(max_len=10000), "max_len"),
        (lambda: conversation.receive(timeout=31_536_001), "timeout"),
        (lambda: tarncl.Conversation.call("ECHO", security=b"s" * 100), "security data"),
        (lambda: tarncl.Conversation.call("EC\0HO"), "NUL"),
        (lambda: tarncl.Conversation.call("\u0100"), "latin-1"),
        (lambda: tarncl.Distribution.send_to("PYREFUSE", prio="X"), "prio"),
        (lambda: tarncl.Distribution.send_to("PYREFUSE", receipt=receipt), "receipt data"),
        (lambda: tarncl.Distribution.send_to("PYREFUSE", receipt=tarncl.Receipt("R", rc=40000)), "receipt rc"),
        (lambda: tarncl.connect("NINECHARS"), "server"),
        (lambda: tarncl.Receipt.parse(b"short"), "receipt record"),
    ]


def test_refused_before_the_call(connected: tarncl.Connection) -> None:
    with tarncl.Conversation.call("ECHO", timeout=WAIT) as conversation:
        for refused, message in refusals(conversation):
            with pytest.raises(ValueError, match=message):
                refused()
        # Nothing reached the library: the conversation is untouched and nothing waits for it.
        conversation.send(b"still fine")
        assert conversation.receive(timeout=WAIT) == b"still fine"


@pytest.mark.parametrize(
    ("rc", "symbol", "text"),
    [
        (-7, "TARN_RC_CSID", "Invalid CSID"),
        (1111, "TARN_RC_REWIND_DS", "Rewind distribution"),
        (-91, "TARN_RC_INV_RCPPARTNER_L", "Invalid receipt partner length"),
        (-21, "TARN_RC_21", "Unknown RC: -21"),
    ],
)
def test_describe_gives_the_librarys_symbol_and_text(server: int, rc: int, symbol: str, text: str) -> None:
    assert tarncl.describe(rc) == (symbol, text)
