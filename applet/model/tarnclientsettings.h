#pragma once
// TarnClientSettings: the settings applet's in-memory image of one settings file (tarncl.ini) and of
// the registry policy that selects it. It reads the policy, chooses the edited file, reads that file
// and writes policy and file back in the layout the client library reads.
//
// The window keeps two of these: the saved model (mirrors the disk, created with ignoreLocal set)
// and the live model (a copy that the pages edit). Equal() tells whether "Apply" has anything to
// do; EqualSettings() (policy left out) tells whether a switch of settings file would lose edits.
//
// Records are the client's own (TRNCLINI::GeneralRecord, TRNCLINI::ServerRecord), so texts are cut
// to the sizes the library reads. Server entries live in a std::list: a reference to one entry stays
// valid while other entries are added or removed (the window holds the entry shown on its page).
// A copy has entries of its own. One thread at a time.
//
// The policy is read through keys opened read-only, so that a user who may not write the machine
// hive still sees the machine policy. Operations return 1/0 and throw nothing.
#include <array>
#include <cstdint>
#include <list>
#include <string>

#include "config/trnclini.h"

class TarnClientSettings {
 public:
  using GeneralSettings = TRNCLINI::GeneralRecord;
  using ServerSettings = TRNCLINI::ServerRecord;
  using ServerKey = TRNCLINI::ServerKey;
  using GivenFlags = std::array<bool, TRNCLINI::kServerKeyCount>;  // indexed by ServerKey

  static constexpr int kMaxNameLength = 8;
  static constexpr const char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  // Written into a server section that would otherwise hold no entry, so the server reads back.
  static constexpr const char kDummyKey[] = "Dummy value";
  static constexpr long kDummyValue = 651022;

  struct Policy {
    std::string privateFile;  // HKEY_CURRENT_USER "Settings file", else the AppData default
    std::string machineFile;  // HKEY_LOCAL_MACHINE "Settings file", else the Common AppData default
    std::string editedFile;   // the file that Load reads and Save writes
    bool allowLocal = false;
    bool allowPrivate = false;
    bool privateChosen = false;  // HKEY_CURRENT_USER "Private settings"
    bool operator==(const Policy&) const = default;
  };

  struct Server {
    std::string name;
    ServerSettings settings;  // the server's own values; only those given are written
    GivenFlags given{};
  };

  // Defaults everywhere, nothing read.
  explicit TarnClientSettings(bool ignoreLocal = false) : ignoreLocal(ignoreLocal) {}

  // Resets to defaults with the given ignore-local flag and loads from the policy's file; returns
  // what Load returns.
  int Create(bool ignoreLocal);
  // 0 (model unchanged) when memory runs out.
  int Copy(const TarnClientSettings& from);
  // General settings, default server, servers (names exact, settings, given-flags) and policy.
  bool Equal(const TarnClientSettings& other) const;
  // The same without the policy.
  bool EqualSettings(const TarnClientSettings& other) const;

  // Resets settings and servers to their defaults, then reads a file: explicitFile when given (policy
  // kept), otherwise the policy is read afresh and the file chosen from it. copyGlobal reads the file
  // that would be used without private settings (the edited file stays the private one). 1 when a
  // file was read, 0 when none could be opened (defaults then).
  int Load(bool copyGlobal = false, const char* explicitFile = nullptr);
  // Writes the policy, chooses the file again, creates the folder two levels above the file and the
  // file's own folder when missing, and writes the file noted before. 1 when the whole file was
  // written; 0 when it could not be opened or a write failed. *policyWritten (when given) tells
  // whether both hives took the policy; a machine hive that cannot be written is otherwise skipped
  // silently.
  int Save(int* policyWritten = nullptr);

  // Empties the policy and reads it; empty file paths get the shell-folder defaults.
  void ReadPolicy();
  // 1 when both hives took their values.
  int WritePolicy() const;
  // Sets policy.editedFile: the local tarncl.ini (allow local, not ignoreLocal, file readable),
  // else the private file (allow private and private), else the machine file. A private flag that
  // is not allowed is cleared here and in the user hive.
  const std::string& ChooseFile();

  // Case-insensitive; null when there is none.
  Server* FindServer(const char* name);
  const Server* FindServer(const char* name) const;
  // Appends a server named UniqueName(name) with default settings and no given-flags; null when
  // memory runs out.
  Server* AddServer(const char* name);
  // Removes the first server of that name (case-insensitive); 0 when there is none.
  int RemoveServer(const char* name);
  // Every failover (of each server and of the default server) equal to oldName without regard to
  // case becomes newName.
  void RenameReferences(const char* oldName, const char* newName);
  // A valid name that no server has (without regard to case), built from the text.
  std::string UniqueName(const char* text) const;

  // 1 to 8 characters, each a letter, a digit, "_" or ".".
  static bool IsValidName(const char* name);
  // Whether the machine hive's policy key can be written (sets and deletes "Access Test").
  static bool AccessTest();
  // Whether the file can be opened for reading and writing; creates it (empty) when needed, and
  // when that fails at first, the folder two levels above it and then its own folder.
  static bool FileTest(const char* path);

  // Field access by key, for the pages and the writer.
  static const char* KeyName(ServerKey key);
  static bool IsTextKey(ServerKey key);
  static bool IsFlagKey(ServerKey key);
  // The text field of a text key, null for the others.
  static const char* Text(const ServerSettings& settings, ServerKey key);
  // Port, code page, SSL enable and SSL verify name (0/1); 0 for text keys.
  static std::int32_t Number(const ServerSettings& settings, ServerKey key);
  // Stores a value as the file would give it: texts cut to their field, numbers decimal, flags "Y".
  static void SetValue(ServerSettings& settings, ServerKey key, const char* value);
  static void SetNumber(ServerSettings& settings, ServerKey key, std::int32_t value);
  static bool SameSettings(const ServerSettings& a, const ServerSettings& b);
  static bool SameGeneral(const GeneralSettings& a, const GeneralSettings& b);

  GeneralSettings general;
  Policy policy;
  ServerSettings defaultServer;
  std::list<Server> servers;  // in the order first met in the file, new servers at the end
  bool ignoreLocal = false;   // the local tarncl.ini is never chosen

 private:
  void ResetSettings();
  void TakeEntry(const char* section, const char* key, const char* value);
  Server* FindOrAppend(const char* name);
};
