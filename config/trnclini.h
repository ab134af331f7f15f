#pragma once
// TRNCLINI: the client's settings. Read finds the settings file through the registry policy
// (key "Software\Zentu\TARN Client" of the machine and user hives), reads it whole and leaves:
//   - the general record, from the section "GENERAL";
//   - the server record of the requested server: its own section "SERVER <name>", completed key
//     by key from the section "SERVER", then the built-in defaults, whatever the sections' order.
// Section names and keys are compared without regard to case; unknown ones are skipped.
//
// Owns its settings file name and server name (STRZ), its INIFILE (left open after a read, closed
// by the next one) and its lock. The lock guards every field: callers hold it from Read until they
// have copied what they need, and keep no reference into the records after Unlock. Read takes no
// lock itself.
#include <array>
#include <cstdint>

#include "base/strz.h"
#include "base/zobj.h"
#include "base/zvlock.h"
#include "config/inifile.h"

class TRNCLINI : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "TRNCLINI";
  static constexpr const char kModuleTag[] = "TRNCLINI";
  static constexpr const char kPolicyKey[] = "Software\\Zentu\\TARN Client";
  static constexpr const char kLocalFileName[] = "tarncl.ini";
  static constexpr int kValueRoom = 256;  // keys and values cut to 255
  static constexpr std::uint32_t kRegistryBufferSize = 4096;
  static constexpr std::int32_t kDefaultDataLimit = 48;
  static constexpr int kGeneralKeyCount = 7;

  struct GeneralRecord {
    std::int32_t connectTimeout = 10;  // seconds
    std::int32_t receiveTimeout = 10;  // seconds
    std::int32_t apiTraceDataLimit = kDefaultDataLimit;
    std::int32_t apiTraceDataLimitInForce = 1;
    std::int32_t keepChannel = 1;
    std::int32_t disableLog = 1;
    std::int32_t apiTrace = 0;
    std::int32_t lineTrace = 0;
  };

  // Text fields are zero-terminated and hold one character less than their size.
  struct ServerRecord {
    char protocol[10] = "TCP/IP";
    char address[80] = "127.0.0.1";
    char failover[10] = "";
    char authenticationPlugin[256] = "";
    char authenticationParameters1[256] = "";
    char authenticationParameters2[256] = "";
    char userPlugin[256] = "";
    char sslClientCertificate[256] = "";
    char sslClientKey[256] = "";
    char sslCaCertificate[256] = "";
    std::int32_t port = 20001;
    std::int32_t codePage = 10;
    std::int32_t sslEnable = 0;
    // With a CA certificate, the server's certificate must also name the address (host name or
    // IP address); beyond the file's original keys, so older files simply leave it off.
    std::int32_t sslVerifyName = 0;
  };

  // The server keys, in the order of their given-flags.
  enum ServerKey {
    kProtocol,
    kAddress,
    kFailover,
    kAuthenticationPlugin,
    kAuthenticationParameters1,
    kAuthenticationParameters2,
    kUserPlugin,
    kSslClientCertificate,
    kSslClientKey,
    kSslCaCertificate,
    kPort,
    kCodePage,
    kSslEnable,
    kSslVerifyName,
    kServerKeyCount
  };

  static TRNCLINI* New(const char* file, int line) { return NewObject<TRNCLINI>(file, line); }
  int Init();

  const char* ClassName() const override { return kClassName; }
  void Destroy() override;

  // Resets every record to its defaults, then reads policy and file for the server named (null or
  // empty: the general values and the section "SERVER" only). Returns 0 when the file cannot be
  // opened (records at their defaults), 1 when no server was named, else whether the server's own
  // section held an entry.
  virtual int Read(const char* serverName);
  virtual const GeneralRecord& General() const { return general_; }
  virtual const ServerRecord& Server() const { return server_; }
  virtual void Lock() ACQUIRE(lock_) { lock_->Lock(); }
  virtual void Unlock() RELEASE(lock_) { lock_->Unlock(); }

  // The file the last read chose; empty when the policy named none.
  const char* SettingsFileName() const { return fileName_->Text(); }
  // Whether the server's own section gave the key in the last read.
  bool Given(ServerKey key) const { return given_[key]; }
  bool ServerFound() const { return serverFound_; }

  // A value of the last read that no connection can use: a port that is not a number from 1 to
  // 65535, or a time-out that is not a whole number. The texts live until the next read.
  struct BadValue {
    const char* key;
    const char* value;
    const char* rule;  // what the key takes, for the message
  };
  // The first such value of the general record, then of the selected server; false when none.
  bool FindBadValue(BadValue* found) const;

  // Conversions of the file's values, shared with everything that reads the settings file.
  // Blanks, an optional sign, decimal digits up to the first other character; no digits give 0.
  // Beyond the 32-bit range the result saturates at INT32_MIN or INT32_MAX.
  static std::int32_t ToInteger(const char* text);
  // Blanks, an optional sign, at least one digit, blanks; and within the 32-bit range.
  static bool IsWholeNumber(const char* text);
  // A whole number from 1 to 65535.
  static bool IsPortNumber(const char* text);
  // 1 when the first character is "y" or "Y", else 0.
  static std::int32_t ToFlag(const char* text);
  // Stores the value of a general key; returns its index in the record, or -1 when the key is not one.
  static int SetGeneral(GeneralRecord& record, const char* key, const char* value);
  // Stores the value of a server key; returns its ServerKey, or -1 when the key is not one.
  static int SetServer(ServerRecord& record, const char* key, const char* value);

 private:
  void FindSettingsFile();
  void TakeEntry(const char* section, const char* key, const char* value);
  bool IsOwnSection(const char* section) const;
  void CompleteServer();

  // Whether the entry read last for a key failed the key's check, with its text when it did.
  struct Fault {
    bool bad = false;
    char value[kValueRoom] = "";
    void Take(bool passes, const char* text);
  };

  GeneralRecord general_;
  ServerRecord defaultServer_;
  ServerRecord server_;
  std::array<bool, kServerKeyCount> given_{};
  bool serverFound_ = false;
  std::array<Fault, kGeneralKeyCount> generalFaults_{};
  std::array<Fault, kServerKeyCount> defaultFaults_{};
  std::array<Fault, kServerKeyCount> serverFaults_{};
  STRZ* fileName_ = nullptr;
  STRZ* serverName_ = nullptr;
  INIFILE* ini_ = nullptr;
  ZVLOCK* lock_ = nullptr;
};
