"""Conversations: with ECHO, between a caller and an expediter on two threads, and request()."""

from __future__ import annotations

from concurrent.futures import ThreadPoolExecutor

import pytest

import tarncl
from conftest import WAIT

# Blocks whose edges a careless layer would lose: NUL bytes, trailing blanks, the largest size.
BLOCKS = [b"x", b"\0binary\0\xff", b"ends in blanks   ", bytes(range(256)) * 39, b"z" * 9999]


@pytest.mark.usefixtures("connected")
def test_echo_returns_every_block_as_sent() -> None:
    with tarncl.Conversation.call("ECHO", timeout=WAIT, sendertag="python", security=b"\0key\0") as conversation:
        assert len(conversation.csid) > 0
        for block in BLOCKS:
            conversation.send(block)
            assert conversation.receive(timeout=WAIT) == block
        conversation.send("text is Latin-1: \xe9")
        assert conversation.receive(timeout=WAIT) == "text is Latin-1: \xe9".encode("latin-1")
    assert not conversation.open


@pytest.mark.usefixtures("connected")
def test_caller_and_expediter_on_two_threads() -> None:
    def expedite() -> tuple[str, str, bytes]:
        with tarncl.Conversation.answer("PYPAIR", timeout=WAIT) as expediter:
            question = expediter.receive(timeout=WAIT)
            expediter.send(question.upper())
            assert expediter.receive(timeout=WAIT) == b"bye"
            return expediter.sendertag, expediter.initiator, question

    with ThreadPoolExecutor(max_workers=1) as pool:
        answered = pool.submit(expedite)
        # Fields longer than their widths are cut, as the library cuts them.
        with tarncl.Conversation.call(
            "PYPAIR", timeout=WAIT, sendertag="python tag, cut at 20", initiator="PYINITIATOR"
        ) as caller:
            caller.send(b"question")
            assert caller.receive(timeout=WAIT) == b"QUESTION"
            caller.send(b"bye")
            assert answered.result() == ("python tag, cut at 2", "PYINITIA", b"question")
            # The expediter has released: nothing more will come.
            with pytest.raises(tarncl.TarnError) as ended:
                caller.receive(timeout=WAIT)
            assert ended.value.symbol == "TARN_RC_RLSE_SESS"


@pytest.mark.usefixtures("connected")
@pytest.mark.parametrize("question", [b"?", b"a question\0with a NUL", b"q" * 9999], ids=["1", "nul", "9999"])
def test_request_answers_in_one_call(question: bytes) -> None:
    assert tarncl.request("ECHO", question, timeout=WAIT) == question


@pytest.mark.usefixtures("connected")
def test_request_answer_too_long_keeps_its_length() -> None:
    with pytest.raises(tarncl.TarnError) as too_long:
        tarncl.request("ECHO", b"12345", max_len=3, timeout=WAIT)
    assert (too_long.value.rc, too_long.value.length) == (-38, 5)
