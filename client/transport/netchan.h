#pragma once
// NETCHAN: the abstract channel, one connection to one server over which whole messages travel as a
// 4-byte big-endian length and that many bytes. A concrete channel (NCTCPIP) fills the operations.
//
// Every operation that can fail sets the channel status and returns 0; the caller then reads the
// return code (a negative code of tarncl.h) through ReturnCode(). One thread at a time connects,
// sends and receives; Wake, and Release (which wakes first), may come from another thread while a
// receive waits.
#include <cstdint>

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
