#pragma once
// Registry layer: two hives of keys holding named DWORD and string values, each hive one text file:
//
//   [Software\Zentu\TARN Client]
//   "Allow local settings"=dword:00000001
//   "Settings file"="/etc/Zentu/TARN Client/tarncl.ini"
//
// Machine hive: $TARN_REGISTRY_MACHINE, else /etc/tarn/machine.reg.
// User hive:    $TARN_REGISTRY_USER, else ${XDG_CONFIG_HOME:-$HOME/.config}/tarn/user.reg.
//
// Key paths and value names are compared without regard to letter case (ASCII). Strings escape
// '\' and '"' with a backslash. Lines starting with ';', and every line that does not parse, are
// skipped when reading and kept as they are when the file is rewritten. A missing file is a hive
// with no keys. A value given twice in a key reads as the later one.
//
// Every write re-reads the hive and replaces the file whole (temporary file beside it, fsync,
// rename) while holding an flock on "<hive>.lock", so racing writers lose nothing and a reader
// sees either the old or the new file. Readers take no lock.
//
// Any thread may use its own RegKey objects; one RegKey is not shared between threads without a
// lock. Operations return a RegStatus and never throw.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class RegHive { kMachine, kUser };

enum class RegAccess { kRead, kWrite };

enum class RegType : std::uint32_t { kNone = 0, kString = 1, kDword = 4 };

enum class RegStatus : int {
  kSuccess = 0,
  kNoKey = 2,            // the key does not exist (a missing hive file holds no key)
  kNoValue = 3,          // the key has no value of that name
  kMoreData = 4,         // the caller's buffer is too small; the size tells what is needed
  kAccessDenied = 5,     // a write on a key opened for reading, or the hive's file, folder or
                         // lock cannot be created or written at its place
  kBadType = 6,          // the value exists with another type than asked for
  kInvalidArgument = 7,  // a missing or empty argument, a key not open, a line break in a text
  kTooLong = 8,          // a key path, value name or string above the limits below
  kBadHive = 9,          // the hive's file is not a regular file or is larger than kMaxHiveBytes
  kBusy = 10,            // another writer held the hive's lock for longer than kLockWaitSeconds
  kIoError = 11,         // reading, writing, syncing or renaming the file failed
  kNoMemory = 12,
};

// Limits, in bytes without terminator. Longer texts are refused when written and skipped when read.
inline constexpr std::size_t kMaxKeyPath = 1024;
inline constexpr std::size_t kMaxValueName = 1024;
inline constexpr std::size_t kMaxStringValue = 65535;
inline constexpr std::size_t kMaxHiveBytes = 16 * 1024 * 1024;
inline constexpr int kLockWaitSeconds = 10;

struct RegValue {
  std::string name;
  RegType type = RegType::kNone;
  std::uint32_t dword = 0;
  std::string text;
};

// One open key. Its values are read when it is opened and after each of its own writes, so a
// series of queries sees one consistent state of the hive.
class RegKey {
 public:
  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens hive\path, closing any key open before. For reading, the key must exist; for writing,
  // the key, the hive file and its folder are created when missing. Leading and trailing '\' of
  // the path are ignored.
  RegStatus Open(RegHive hive, const char* path, RegAccess access);
  // Opens for writing, creating what is missing.
  RegStatus Create(RegHive hive, const char* path) { return Open(hive, path, RegAccess::kWrite); }
  void Close();
  bool IsOpen() const { return open_; }

  // Copies a value into data: 4 bytes for a DWORD, a string with its terminator. *size gives the
  // buffer's size and receives the value's size. Null data asks for type and size only. A buffer
  // that is too small gets kMoreData and is left untouched. type may be null.
  RegStatus Query(const char* name, RegType* type, void* data, std::uint32_t* size) const;
  RegStatus QueryDword(const char* name, std::uint32_t* value) const;

  RegStatus SetDword(const char* name, std::uint32_t value);
  RegStatus SetString(const char* name, const char* text);
  RegStatus DeleteValue(const char* name);

 private:
  RegStatus Load();
  template <class Edit>
  RegStatus Change(Edit edit);
  // Checks that the key is open for writing and the name is storable, then applies the edit.
  template <class Edit>
  RegStatus ChangeValue(const char* name, Edit edit);

  std::string hivePath_;
  std::string keyPath_;
  RegAccess access_ = RegAccess::kRead;
  bool open_ = false;
  std::vector<RegValue> values_;
};

// The file that holds the hive, as above; empty when no home folder can be found.
std::string RegHivePath(RegHive hive);
// Whether that file exists.
bool RegHivePresent(RegHive hive);

// The shell folders "Common AppData" (machine hive) and "AppData" (user hive): the string of that
// name under Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders when the hive holds
// a non-empty one, else the platform's: $TARN_COMMON_APPDATA when set, else "/etc/", and
// $TARN_APPDATA when set, else "${XDG_CONFIG_HOME:-$HOME/.config}/" (a variable's folder gets a
// trailing '/'). Buffer and size as for RegKey::Query. Other names get kNoValue; no home folder to
// be found gets kNoKey.
RegStatus RegShellFolder(const char* name, char* buffer, std::uint32_t* size);
