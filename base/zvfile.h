#pragma once
// File object: opens, reads and writes one stream, so that the rest of the code makes no platform
// calls. ZVFILE is the abstract class; Create makes the platform's file object (ZVFPOSIX).
//
// Sharing between openers (other processes, and other file objects of this process):
//   - kExclusive: nobody else may open the file while it is open;
//   - otherwise, with a write bit: others may read, but not write;
//   - otherwise: others may read and write.
// A refused sharing makes Open fail at once; it never waits.
#include <cstddef>
#include <cstdio>

#include "base/zobj.h"

class ZVFILE : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "ZVFILE";
  const char* ClassName() const override { return kClassName; }

  // Open flags: combine one access value with kText and kExclusive as needed.
  static constexpr int kRead = 0x0001;
  static constexpr int kWrite = 0x1002;      // created when missing; without kRead or append, emptied
  static constexpr int kAppend = 0x1006;     // write at the end
  static constexpr int kText = 0x0100;       // line ends translated (the same as binary here)
  static constexpr int kExclusive = 0x2000;  // no other opener at all

  // Closes any open stream first. Returns 1, or 0 with no stream held (missing file for reading,
  // no right, a folder, refused sharing, no access bit at all).
  virtual int Open(const char* name, int flags) = 0;
  // Returns 0 when bytes still buffered could not be written (disk full), else 1.
  virtual int Close() = 0;
  virtual std::size_t Read(void* buffer, std::size_t n) = 0;
  // Delivers the next non-empty line without its line end (CR and LF both end a line), cut at
  // size - 1 characters with the rest left for the next call; zero-terminated. 0 at the end.
  virtual std::size_t ReadLine(char* buffer, std::size_t size);
  // Returns n when the stream took all n bytes, else 0 (also for n == 0). A stream that failed
  // once keeps failing.
  virtual std::size_t Write(const void* buffer, std::size_t n) = 0;
  virtual std::size_t WriteString(const char* text);
  virtual std::size_t WriteChar(char c);
  virtual std::size_t WriteNumber(int n);
  virtual std::size_t WriteNumber(long n);
  virtual int Newline();
  virtual std::FILE* Handle() const = 0;

  // Creates the platform's file object from the tracked memory pool, or returns null.
  static ZVFILE* Create(const char* file, int line);
};
