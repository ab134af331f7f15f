#pragma once
// NETCHAN: the abstract channel, one connection to one server over which whole messages travel as a
// 4-byte big-endian length and that many bytes. A concrete channel (NCTCPIP) fills the operations.
//
// Every operation that can fail sets the channel status and returns 0; the caller then reads the
// return code (a negative code of tarncl.h) through ReturnCode(). One thread at a time receives and
// one thread at a time sends, and the two may overlap; Wake, and Release (which wakes first), may
// come from another thread while a receive waits.
//
// Every wait has a bound: a receive waits for the first byte of a message until the deadline its
// caller gives, and a message that has begun to arrive, like a send that the peer does not drain,
// must be done within the stall limit; otherwise the link is broken (-749, Stalled() true).
#include <cstdint>

#include "client/transport/framereader.h"

#include "base/strz.h"
#include "base/zobj.h"

class TRNCLINI;

class NETCHAN : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "NETCHAN";
  const char* ClassName() const override { return kClassName; }

  // Frees the node name.
  void Destroy() override;

  // Takes the server's name as the node name and copies that server's channel settings from the
  // records of the settings object's last read, under its lock.
  virtual int Init(const char* serverName, TRNCLINI* settings) = 0;
  virtual int Connect() = 0;
  virtual int OpenWakeup() = 0;
  // Waits at most `timeout` seconds (negative: no limit, 0: poll) for a message and reads it into
  // `buffer`, keeping at most `maxLength` bytes; `received` gets the bytes kept.
  virtual int Receive(std::int32_t timeout, std::int32_t maxLength, std::int32_t* received,
                      void* buffer) = 0;
  virtual int Send(std::int32_t length, const void* buffer) = 0;

  // One message of a batch that leaves in one gathered write.
  struct Outgoing {
    const void* body;
    std::int32_t length;
  };
  // Sends the messages in order, each a prefix and its body. 1 when all have left.
  virtual int SendBatch(const Outgoing* messages, int count) = 0;
  // Waits until `deadline` (monotonic milliseconds, negative: no limit) for a whole message and
  // points `frame` at it inside the channel's buffer, valid until the next receive. Keeps at most
  // the keep limit of a longer message (then fails with -700, the frame holding the kept part).
  // When the link fails within a message, the frame holds the part of its body that arrived.
  virtual int ReceiveFrame(std::int64_t deadline, FrameReader::Frame* frame) = 0;
  virtual void SetKeepLimit(std::int32_t limit) = 0;
  // How long a message that has begun, or a send, may take (milliseconds, at least 1).
  virtual void SetStallLimit(std::int32_t milliseconds) = 0;
  // True after a failure that came from a stall (as opposed to an error of the socket).
  virtual bool Stalled() const = 0;
  // The return code of the last ReceiveFrame, and of the last SendBatch. Unlike ReturnCode, which
  // both directions write, each is kept apart from the other direction's calls.
  virtual std::int32_t ReceiveCode() const = 0;
  virtual std::int32_t SendCode() const = 0;
  // Makes a waiting Receive return at once with TARN_RC_CL_INTERRUPTED. 0 when there is no
  // wake-up pair.
  virtual int Wake() = 0;
  virtual int Release() = 0;
  virtual std::int32_t SystemError() const = 0;
  virtual std::int32_t ReturnCode() const = 0;
  virtual void SslErrorReport() = 0;

  bool IsConnected() const { return connected_ != 0; }
  bool LineTraceOn() const { return lineTrace_ != 0; }
  const char* NodeName() const { return nodeName_ != nullptr ? nodeName_->Text() : ""; }

 protected:
  // The base initialiser: creates the node name.
  int InitBase();

  std::int32_t connected_ = 0;
  std::int32_t lineTrace_ = 0;
  STRZ* nodeName_ = nullptr;
};
