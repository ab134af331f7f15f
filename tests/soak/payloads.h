#pragma once
// Self-describing payloads: every block follows from its origin (what it is for, the thread, a
// sequence number and its index) and its length alone, so a reader that knows or can decode the
// origin rebuilds the expected bytes and any wrong byte shows. A block of 16 bytes or more starts
// with the origin itself ("SK", kind, thread, sequence, index, length); the rest are bytes of a
// generator seeded by the origin.
//
// A distribution of thread t, sequence s is planned from (t, s) alone: its first record is the
// manifest (the 16-byte header of kind 'M'), then records of random lengths from 0 to 9999; a length
// of 0 is offered to dssend too, which must refuse it and add no record.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace soak {

struct Origin {
  char kind = 'E';  // 'E' echo block, 'Q' question, 'C'/'X' caller/expediter block, 'M' manifest, 'D' record
  int thread = 0;
  std::uint32_t sequence = 0;
  int index = 0;
};

constexpr std::size_t kHeaderSize = 16;
constexpr std::int32_t kMaxBlock = 9999;

inline std::string Bytes(const Origin& origin, std::size_t length) {
  std::string header(kHeaderSize, '\0');
  header[0] = 'S';
  header[1] = 'K';
  header[2] = origin.kind;
  header[3] = static_cast<char>(origin.thread);
  const std::uint32_t fields[] = {origin.sequence, static_cast<std::uint32_t>(origin.index),
                                  static_cast<std::uint32_t>(length)};
  std::memcpy(&header[4], fields, sizeof fields);
  std::seed_seq seed(header.begin(), header.end());
  std::mt19937 generator(seed);
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = i < kHeaderSize ? header[i] : static_cast<char>(generator() >> 24);
  }
  return bytes;
}

inline std::string Manifest(int thread, std::uint32_t sequence) {
  return Bytes({'M', thread, sequence, 0}, kHeaderSize);
}

// The thread and sequence of a manifest; false when `record` is not one.
inline bool ReadManifest(const std::string& record, int* thread, std::uint32_t* sequence) {
  if (record.size() != kHeaderSize || record.compare(0, 3, "SKM") != 0) return false;
  *thread = static_cast<unsigned char>(record[3]);
  std::memcpy(sequence, &record[4], sizeof *sequence);
  return record == Manifest(*thread, *sequence);
}

// The lengths offered to dssend after the manifest, in order.
inline std::vector<std::int32_t> PlannedLengths(int thread, std::uint32_t sequence) {
  std::mt19937 generator(static_cast<std::uint32_t>(thread) * 1000003u + sequence);
  std::vector<std::int32_t> lengths(1 + generator() % 6);
  for (std::int32_t& length : lengths) {
    const std::uint32_t pick = generator() % 8;
    length = pick == 0 ? 0 : pick == 1 ? kMaxBlock : static_cast<std::int32_t>(generator() % kMaxBlock) + 1;
  }
  return lengths;
}

// The record at `position` (from 1, after the manifest) of the plan's lengths.
inline std::string Record(int thread, std::uint32_t sequence, std::size_t position, std::int32_t length) {
  return Bytes({'D', thread, sequence, static_cast<int>(position)}, static_cast<std::size_t>(length));
}

// Every record the distribution holds once sent: the manifest, then the records of non-zero length.
inline std::vector<std::string> PlannedRecords(int thread, std::uint32_t sequence) {
  std::vector<std::string> records{Manifest(thread, sequence)};
  const std::vector<std::int32_t> lengths = PlannedLengths(thread, sequence);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] > 0) records.push_back(Record(thread, sequence, i + 1, lengths[i]));
  }
  return records;
}

}  // namespace soak
