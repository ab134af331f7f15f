/*
 * Keeps a registry in plain text files: each hive (machine or user) is a file of "[key]" headers
 * followed by "name"=value lines. Its path comes from an environment variable or a fixed or XDG
 * default. RegKey::Open either reads the hive or, with write access, makes sure the key's header
 * exists, and caches the key's merged values. Query and QueryDword answer from that cache.
 * SetDword, SetString and DeleteValue go through ChangeValue, Change and ChangeHive, which lock,
 * reread, edit and atomically replace the file, then refresh the cache. RegShellFolder falls back
 * from the hive to environment or platform folders. Guarded turns exceptions into statuses.
 */
#include "base/platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string_view>
#include <thread>
#include <utility>

namespace {

using Lines = std::vector<std::string>;

// The key that HiveShellFolder reads the AppData folders from.
constexpr char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

template <class Body>
RegStatus Guarded(Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return RegStatus::kNoMemory;
  } catch (...) {
    return RegStatus::kIoError;
  }
}

RegStatus FromErrno(int error) {
  // The caller must pass errno as captured right after the failing call. A missing or forbidden
  // path maps to kAccessDenied.
  switch (error) {
    case EACCES: case EPERM: case EROFS: case ENOENT: case ENOTDIR: case EISDIR:
      return RegStatus::kAccessDenied;
    case ENOMEM:
      return RegStatus::kNoMemory;
    default:
      return RegStatus::kIoError;
  }
}

// ---- Where the hives are

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Prefers $HOME and falls back to the password database; returns "" when neither yields a folder.
std::string HomeFolder() {
  std::string home = Environment("HOME");
  if (!home.empty()) return home;
  passwd entry;
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr)
    return "";
  return found->pw_dir;
}

std::string WithSlash(std::string folder) {
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder + '/';
}

// ${XDG_CONFIG_HOME:-$HOME/.config}/, or "" when there is no home. A relative XDG_CONFIG_HOME is
// not usable from every current directory, so it counts as unset.
std::string ConfigFolder() {
  std::string config = Environment("XDG_CONFIG_HOME");
  if (!config.empty() && config[0] == '/') return WithSlash(config);
  std::string home = HomeFolder();
  return home.empty() ? "" : WithSlash(home) + ".config/";
}

// ---- Texts

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case folding covers ASCII letters only, so names and keys match case-insensitively only in that
// range.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Returns a view into text. Text made up only of characters from what gives an empty view.
// Example: Trim("\\A\\B\\", "\\") gives "A\\B".
std::string_view Trim(std::string_view text, std::string_view what) {
  const std::size_t first = text.find_first_not_of(what);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(what) - first + 1);
}

std::string_view TrimBlanks(std::string_view text) { return Trim(text, " \t\r"); }

// Leading and trailing backslashes are ignored, so "\\Software\\X" matches "software\\x\\".
bool SameKey(std::string_view a, std::string_view b) { return SameText(Trim(a, "\\"), Trim(b, "\\")); }

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// ---- Reading and writing lines

// Takes the quoted text at the start of rest and moves rest past it. Only \\ and \" are escapes;
// NUL and CR cannot come from a text we wrote, so they mark garbage.
bool TakeQuoted(std::string_view& rest, std::size_t limit, std::string& out) {
  if (rest.empty() || rest[0] != '"') return false;
  out.clear();
  // i starts after the opening quote. On failure rest is left unchanged.
  for (std::size_t i = 1; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '"') {
      rest.remove_prefix(i + 1);
      return true;
    }
    if (c == '\\' && (++i == rest.size() || (rest[i] != '\\' && rest[i] != '"'))) return false;
    c = rest[i];
    // Checks the length before appending, so a text longer than limit is rejected rather than cut.
    if (c == '\0' || c == '\r' || out.size() == limit) return false;
    out += c;
  }
  return false;
}

bool TakeDword(std::string_view text, std::uint32_t& value) {
  constexpr std::string_view kPrefix = "dword:";
  // Needs "dword:" in any case followed by 1 to 8 hex digits, so the value cannot overflow.
  // Example: "DWORD:0000001f" gives 31.
  if (text.size() <= kPrefix.size() || text.size() > kPrefix.size() + 8 ||
      !SameText(text.substr(0, kPrefix.size()), kPrefix))
    return false;
  value = 0;
  for (char c : text.substr(kPrefix.size())) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return true;
}

bool ParseValueLine(std::string_view line, RegValue& value) {
  std::string_view rest = TrimBlanks(line);
  // Whitespace around the name and around '=' is allowed; an empty name is rejected.
  if (!TakeQuoted(rest, kMaxValueName, value.name) || value.name.empty()) return false;
  rest = TrimBlanks(rest);
  if (rest.empty() || rest[0] != '=') return false;
  rest = TrimBlanks(rest.substr(1));
  // A value that starts with a quote is a string; anything else must parse as a dword.
  value.type = !rest.empty() && rest[0] == '"' ? RegType::kString : RegType::kDword;
  if (value.type == RegType::kDword) return TakeDword(rest, value.dword);
  // Nothing may follow the closing quote. Trailing blanks were already trimmed with the line.
  return TakeQuoted(rest, kMaxStringValue, value.text) && rest.empty();
}

// Escapes exactly the two characters TakeQuoted unescapes, so written text reads back unchanged.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string DwordLine(std::string_view name, std::uint32_t value) {
  char digits[16];
  // Always eight lowercase hex digits: 31 is written as "name"=dword:0000001f.
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value));
  return Quoted(name) + "=dword:" + digits;
}

std::string StringLine(std::string_view name, std::string_view text) {
  return Quoted(name) + '=' + Quoted(text);
}

// ---- A hive as lines: edits touch only the lines of one value, so comments and lines this code
// does not understand survive every rewrite.

struct KeyLines {
  // Indices of every header line of the key; the key may appear in several blocks.
  std::vector<std::size_t> headers;
  // Each value line's index paired with its parsed value, across all blocks.
  std::vector<std::pair<std::size_t, RegValue>> values;  // in file order

  std::size_t LastLine() const {
    // Requires at least one header. A value may lie in an earlier block than the last header, so
    // the larger index is taken.
    return values.empty() ? headers.back() : std::max(headers.back(), values.back().first);
  }
};

bool IsHeaderOf(std::string_view line, std::string_view key) {
  // Expects a trimmed line. A bracketed name longer than kMaxKeyPath never matches.
  if (line.size() < 2 || line.back() != ']' || line.size() - 2 > kMaxKeyPath) return false;
  return SameKey(line.substr(1, line.size() - 2), key);
}

// A line starting with '[' ends the current key even when malformed, so that the values after a
// broken header are never taken for the previous key's.
KeyLines FindKey(const Lines& lines, std::string_view key) {
  KeyLines found;
  bool inKey = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = TrimBlanks(lines[i]);
    if (!line.empty() && line[0] == '[') {
      inKey = IsHeaderOf(line, key);
      if (inKey) found.headers.push_back(i);
      continue;
    }
    RegValue value;
    // Lines that do not parse are skipped but stay in lines, so rewrites keep them.
    if (inKey && ParseValueLine(line, value)) found.values.emplace_back(i, std::move(value));
  }
  return found;
}

std::vector<RegValue> MergedValues(const KeyLines& found) {
  std::vector<RegValue> merged;
  // Later lines win but keep the slot of the first occurrence: "a"=1, "b"=2, "A"=3 merge into A=3,
  // b=2.
  for (const auto& numbered : found.values) {
    const RegValue& value = numbered.second;
    auto same = std::find_if(merged.begin(), merged.end(),
                             [&](const RegValue& other) { return SameText(other.name, value.name); });
    if (same != merged.end())
      *same = value;
    else
      merged.push_back(value);
  }
  return merged;
}

bool AddKey(Lines& lines, std::string_view key) {
  if (!FindKey(lines, key).headers.empty()) return false;
  // Separates the new block from a non-blank last line with a blank one.
  if (!lines.empty() && !TrimBlanks(lines.back()).empty()) lines.emplace_back();
  lines.push_back(std::string("[").append(key).append("]"));
  return true;
}

// Removes every line of the named value, the last one first so that indices stay valid.
bool RemoveValue(Lines& lines, const KeyLines& found, std::string_view name) {
  bool removed = false;
  for (auto it = found.values.rbegin(); it != found.values.rend(); ++it) {
    if (!SameText(it->second.name, name)) continue;
    // Erasing from the back keeps the remaining, smaller indices valid.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(it->first));
    removed = true;
  }
  return removed;
}

// Replaces the value's last line (dropping older duplicates) or adds the line at the key's end.
void PutValue(Lines& lines, std::string_view key, std::string_view name, std::string line) {
  KeyLines found = FindKey(lines, key);
  auto last = std::find_if(found.values.rbegin(), found.values.rend(),
                           [&](const auto& entry) { return SameText(entry.second.name, name); });
  if (last != found.values.rend()) {
    // Overwriting the last occurrence in place keeps the value where it was in the file.
    lines[last->first] = std::move(line);
    // Removes that entry from found, so RemoveValue deletes only the older duplicates.
    // std::next(last).base() points at the same element as last.
    found.values.erase(std::next(last).base());
    // Older duplicates lie before the replaced line, so their indices are still valid.
    RemoveValue(lines, found, name);
  } else if (found.headers.empty()) {
    AddKey(lines, key);
    lines.push_back(std::move(line));
  } else {
    // Inserts after the key's last line: with a header at 3 and values at 4 and 5, the line goes
    // in at 6.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(found.LastLine() + 1), std::move(line));
  }
}

// ---- Files

class Descriptor {
 public:
  // Owns one descriptor and closes it on scope exit. Release hands it over so the caller can check
  // close's result itself.
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Splits on '\n' only. A final newline yields no empty last line, CR stays in the line, and
// "a\n\nb" gives "a", "", "b".
Lines SplitLines(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return lines;
}

std::string JoinLines(const Lines& lines) {
  std::string text;
  // Ends every line with '\n', reversing SplitLines.
  for (const std::string& line : lines) text.append(line).push_back('\n');
  return text;
}

// A missing file (or folder) is an empty hive.
RegStatus ReadHive(const std::string& path, Lines& lines) {
  // Cleared first, so every failure leaves an empty hive.
  lines.clear();
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // ENOENT and ENOTDIR mean there is no hive yet, which reads as empty.
  if (file.Get() < 0) return errno == ENOENT || errno == ENOTDIR ? RegStatus::kSuccess : FromErrno(errno);
  struct stat info;
  if (fstat(file.Get(), &info) != 0) return FromErrno(errno);
  // Non-regular files and files over kMaxHiveBytes are rejected before any read.
  if (!S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > kMaxHiveBytes)
    return RegStatus::kBadHive;
  std::string text;
  char chunk[65536];
  for (ssize_t got; (got = ::read(file.Get(), chunk, sizeof chunk)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FromErrno(errno);
    text.append(chunk, static_cast<std::size_t>(got));
    // Checked again while reading, in case the file grew after fstat.
    if (text.size() > kMaxHiveBytes) return RegStatus::kBadHive;
  }
  lines = SplitLines(text);
  return RegStatus::kSuccess;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure so the loop cannot spin.
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Makes the rename itself durable; a folder that cannot be synced still holds the new file.
void SyncFolder(const std::string& path) {
  // The rename is recorded in the folder's entry, so the folder is what gets synced; the result of
  // fsync is ignored.
  const std::string folder = std::filesystem::path(path).parent_path().string();
  Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) fsync(dir.Get());
}

// Writes a temporary file beside the hive and renames it over the hive, so that a reader opens
// either the old file or the new one, never a part.
RegStatus ReplaceHive(const std::string& path, const Lines& lines) {
  const std::string text = JoinLines(lines);
  // Checked before writing, so a written hive never exceeds what ReadHive accepts.
  if (text.size() > kMaxHiveBytes) return RegStatus::kTooLong;
  static std::atomic<unsigned> serial{0};
  // The process id and a counter give each writer, whether another process or another thread, its
  // own temporary name, such as "user.reg.tmp.1234.0".
  const std::string temp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(serial++);
  Descriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.Get() < 0) return FromErrno(errno);
  struct stat old;
  // Keeps the old hive's permission bits; a new hive gets 0666 as cut by the umask.
  if (stat(path.c_str(), &old) == 0) fchmod(file.Get(), old.st_mode & 07777);
  const bool written =
      WriteAll(file.Get(), text) && fsync(file.Get()) == 0 && ::close(file.Release()) == 0;
  if (written && ::rename(temp.c_str(), path.c_str()) == 0) {
    SyncFolder(path);
    return RegStatus::kSuccess;
  }
  // Saved before unlink can overwrite errno.
  const int error = errno;
  ::unlink(temp.c_str());
  return FromErrno(error);
}

// The writers' lock: an flock on "<hive>.lock", a file that is never replaced (a lock on the hive
// itself would be lost with each rename). Waits a bounded time so that a stuck writer elsewhere
// cannot hang this one.
class HiveLock {
 public:
  RegStatus Acquire(const std::string& hivePath) {
    // The lock is held until the destructor closes this descriptor.
    file_ = ::open((hivePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (file_ < 0) return FromErrno(errno);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLockWaitSeconds);
    auto pause = std::chrono::milliseconds(1);
    // Retries with a backoff of 1, 2, 4, 8, 16, then 20 ms until kLockWaitSeconds pass, then gives
    // kBusy.
    while (flock(file_, LOCK_EX | LOCK_NB) != 0) {
      // Any other flock error lets the writer go on without the lock.
      if (errno != EWOULDBLOCK && errno != EINTR) return RegStatus::kSuccess;  // no locks here
      if (std::chrono::steady_clock::now() >= deadline) return RegStatus::kBusy;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return RegStatus::kSuccess;
  }
  ~HiveLock() {
    if (file_ >= 0) ::close(file_);
  }

 private:
  int file_ = -1;
};

// Runs edit(lines, changed) on the current hive under the writers' lock, and replaces the file
// when the edit changed it.
template <class Edit>
RegStatus ChangeHive(const std::string& path, Lines& lines, Edit edit) {
  // An empty path means no hive location could be found, for example without a home folder.
  if (path.empty()) return RegStatus::kAccessDenied;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ignored;  // a folder that cannot be made shows in the lock's open
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  HiveLock lock;
  RegStatus status = lock.Acquire(path);
  // The hive is reread under the lock, so a change another writer made after this key was opened
  // is kept.
  if (status == RegStatus::kSuccess) status = ReadHive(path, lines);
  bool changed = false;
  if (status == RegStatus::kSuccess) status = edit(lines, changed);
  // An edit that changed nothing leaves the file untouched.
  if (status == RegStatus::kSuccess && changed) status = ReplaceHive(path, lines);
  return status;
}

RegStatus CopyOut(const void* bytes, std::uint32_t needed, void* data, std::uint32_t* size) {
  // *size carries the capacity in and the needed size out. With data null this is a size query.
  // Example: "abc" needs 4; a capacity of 2 gives kMoreData and *size 4.
  const std::uint32_t capacity = *size;
  *size = needed;
  if (data == nullptr) return RegStatus::kSuccess;
  if (capacity < needed) return RegStatus::kMoreData;
  std::memcpy(data, bytes, needed);
  return RegStatus::kSuccess;
}

RegStatus CheckName(const char* name) {
  // A name must fit on one line and be non-empty.
  if (name == nullptr || *name == '\0' || HasLineBreak(name)) return RegStatus::kInvalidArgument;
  return std::strlen(name) > kMaxValueName ? RegStatus::kTooLong : RegStatus::kSuccess;
}

}  // namespace

std::string RegHivePath(RegHive hive) {
  const bool machine = hive == RegHive::kMachine;
  // An environment variable overrides each hive's location. The user hive is "" when there is no
  // config folder.
  std::string path = Environment(machine ? "TARN_REGISTRY_MACHINE" : "TARN_REGISTRY_USER");
  if (!path.empty()) return path;
  if (machine) return "/etc/tarn/machine.reg";
  std::string config = ConfigFolder();
  return config.empty() ? "" : config + "tarn/user.reg";
}

bool RegHivePresent(RegHive hive) {
  const std::string path = RegHivePath(hive);
  struct stat status {};
  return !path.empty() && stat(path.c_str(), &status) == 0;
}

// ---- RegKey

RegStatus RegKey::Open(RegHive hive, const char* path, RegAccess access) {
  // Closing first means a failed Open leaves the key closed.
  Close();
  const RegStatus status = Guarded([&] {
    if (path == nullptr) return RegStatus::kInvalidArgument;
    const std::string_view key = Trim(path, "\\");
    if (key.empty() || HasLineBreak(key)) return RegStatus::kInvalidArgument;
    if (key.size() > kMaxKeyPath) return RegStatus::kTooLong;
    // These fields must be set before Load or Change, which read them.
    hivePath_ = RegHivePath(hive);
    keyPath_ = key;
    access_ = access;
    if (access == RegAccess::kRead) return Load();
    // With write access, opening also creates the key's header when it is missing, and rewrites
    // the hive only in that case.
    return Change([this](Lines& lines, bool& changed) {
      changed = AddKey(lines, keyPath_);
      return RegStatus::kSuccess;
    });
  });
  open_ = status == RegStatus::kSuccess;
  if (!open_) Close();
  return status;
}

void RegKey::Close() {
  open_ = false;
  hivePath_.clear();
  keyPath_.clear();
  values_.clear();
}

RegStatus RegKey::Load() {
  Lines lines;
  // With no hive path the hive counts as empty, which gives kNoKey.
  const RegStatus status = hivePath_.empty() ? RegStatus::kSuccess : ReadHive(hivePath_, lines);
  if (status != RegStatus::kSuccess) return status;
  const KeyLines found = FindKey(lines, keyPath_);
  if (found.headers.empty()) return RegStatus::kNoKey;
  // The cache reflects the hive as read now; later changes by others show only after another Open
  // or Change.
  values_ = MergedValues(found);
  return RegStatus::kSuccess;
}

template <class Edit>
RegStatus RegKey::Change(Edit edit) {
  Lines lines;
  const RegStatus status = ChangeHive(hivePath_, lines, edit);
  // The cache is refreshed from the lines just written, and only when that write succeeded.
  if (status == RegStatus::kSuccess) values_ = MergedValues(FindKey(lines, keyPath_));
  return status;
}

RegStatus RegKey::Query(const char* name, RegType* type, void* data, std::uint32_t* size) const {
  // The name matches case-insensitively. A string's size includes its terminator; a dword's is 4.
  if (!open_ || name == nullptr || size == nullptr) return RegStatus::kInvalidArgument;
  auto value = std::find_if(values_.begin(), values_.end(),
                            [&](const RegValue& candidate) { return SameText(candidate.name, name); });
  if (value == values_.end()) return RegStatus::kNoValue;
  if (type != nullptr) *type = value->type;
  if (value->type == RegType::kDword) return CopyOut(&value->dword, sizeof value->dword, data, size);
  return CopyOut(value->text.c_str(), static_cast<std::uint32_t>(value->text.size() + 1), data, size);
}

RegStatus RegKey::QueryDword(const char* name, std::uint32_t* value) const {
  if (value == nullptr) return RegStatus::kInvalidArgument;
  RegType type = RegType::kNone;
  std::uint32_t size = 0;
  // A first call with null data learns the type, so a string value is reported as kBadType instead
  // of being copied.
  RegStatus status = Query(name, &type, nullptr, &size);
  if (status != RegStatus::kSuccess) return status;
  if (type != RegType::kDword) return RegStatus::kBadType;
  size = sizeof *value;
  return Query(name, nullptr, value, &size);
}

template <class Edit>
RegStatus RegKey::ChangeValue(const char* name, Edit edit) {
  // Checks run in order: the key is open, it was opened for writing, the name is valid.
  if (!open_) return RegStatus::kInvalidArgument;
  if (access_ != RegAccess::kWrite) return RegStatus::kAccessDenied;
  const RegStatus checked = CheckName(name);
  if (checked != RegStatus::kSuccess) return checked;
  // Guarded catches anything the edit or the file work throws.
  return Guarded([&] { return Change(edit); });
}

RegStatus RegKey::SetDword(const char* name, std::uint32_t value) {
  return ChangeValue(name, [&](Lines& lines, bool& changed) {
    PutValue(lines, keyPath_, name, DwordLine(name, value));
    // Always counts as a change, so the hive is rewritten even when the value is unchanged.
    changed = true;
    return RegStatus::kSuccess;
  });
}

RegStatus RegKey::SetString(const char* name, const char* text) {
  // A line break would split the value across lines that no longer parse.
  if (text == nullptr || HasLineBreak(text)) return RegStatus::kInvalidArgument;
  if (std::strlen(text) > kMaxStringValue) return RegStatus::kTooLong;
  return ChangeValue(name, [&](Lines& lines, bool& changed) {
    PutValue(lines, keyPath_, name, StringLine(name, text));
    changed = true;
    return RegStatus::kSuccess;
  });
}

RegStatus RegKey::DeleteValue(const char* name) {
  return ChangeValue(name, [&](Lines& lines, bool& changed) {
    // A missing value gives kNoValue and no rewrite.
    changed = RemoveValue(lines, FindKey(lines, keyPath_), name);
    return changed ? RegStatus::kSuccess : RegStatus::kNoValue;
  });
}

// ---- Shell folders

namespace {

// The hive's own non-empty string for the folder, or "".
std::string HiveShellFolder(RegHive hive, const char* name) {
  RegKey key;
  RegType type = RegType::kNone;
  std::uint32_t size = 0;
  // The first query only learns the size and type; size then includes the terminator.
  if (key.Open(hive, kShellFoldersKey, RegAccess::kRead) != RegStatus::kSuccess ||
      key.Query(name, &type, nullptr, &size) != RegStatus::kSuccess || type != RegType::kString)
    return "";
  std::string folder(size, '\0');
  if (key.Query(name, nullptr, folder.data(), &size) != RegStatus::kSuccess) return "";
  // Drops the terminator: a size of 9 for "/data/x/" leaves its 8 characters.
  folder.resize(size - 1);
  return folder;
}

// What the platform answers when the hive holds no folder: $TARN_COMMON_APPDATA or /etc/, and
// $TARN_APPDATA or ${XDG_CONFIG_HOME:-$HOME/.config}/. The variables let a test or a demo keep
// every default settings path inside its own folder.
std::string PlatformShellFolder(bool common) {
  std::string folder = Environment(common ? "TARN_COMMON_APPDATA" : "TARN_APPDATA");
  // A set variable wins; otherwise "/etc/" or the XDG config folder, which is "" without a home.
  if (!folder.empty()) return WithSlash(folder);
  return common ? "/etc/" : ConfigFolder();
}

}  // namespace

RegStatus RegShellFolder(const char* name, char* buffer, std::uint32_t* size) {
  return Guarded([&] {
    if (name == nullptr || size == nullptr) return RegStatus::kInvalidArgument;
    // Only "AppData" and "Common AppData" are known, in any case. The common folder comes from the
    // machine hive.
    const bool common = SameText(name, "Common AppData");
    if (!common && !SameText(name, "AppData")) return RegStatus::kNoValue;
    std::string folder = HiveShellFolder(common ? RegHive::kMachine : RegHive::kUser, name);
    if (folder.empty()) folder = PlatformShellFolder(common);
    // kNoKey when neither the hive nor the platform gives a folder.
    if (folder.empty()) return RegStatus::kNoKey;
    return CopyOut(folder.c_str(), static_cast<std::uint32_t>(folder.size() + 1), buffer, size);
  });
}
