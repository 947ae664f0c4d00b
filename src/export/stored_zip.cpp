/*
 * Writes a zip archive by going through each source file twice: Measure takes its CRC and size,
 * then the copy loop streams its bytes behind a local header. Meanwhile the matching directory
 * records gather in memory and are written after the last entry, followed by the end record.
 * Commit is reached only when every step has succeeded.
 */
#include "export/stored_zip.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" {
#include <libavutil/crc.h>
}

#include "support/files.h"

namespace orvane {

namespace {

// Zip fields are little-endian, low byte first: 0x0800 is stored as 00 08. Put32 builds on this by
// writing the low half first.
void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// A DOS date packs years since 1980, month and day as year << 9 | month << 5 | day, so 0, 1, 1
// gives 33, or 0x21.
constexpr uint32_t kDos1980 = 0x21;  // 1980-01-01
constexpr size_t kPiece = 1 << 20;
constexpr uint64_t kZip32Limit = 0xffffffffull;

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The entry's CRC-32 and size, read in pieces.
Result<std::pair<uint32_t, uint64_t>> Measure(const std::string& path, std::string& buffer) {
  FilePtr in(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!in) return Error("open " + path + ": " + std::strerror(errno));
  const AVCRC* table = av_crc_get_table(AV_CRC_32_IEEE_LE);
  // CRC-32 starts from all ones and is inverted at the end; av_crc does neither itself, hence this
  // value and the final XOR.
  uint32_t crc = UINT32_MAX;
  uint64_t size = 0;
  for (;;) {
    size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (n == 0) break;
    crc = av_crc(table, crc, reinterpret_cast<const uint8_t*>(buffer.data()), n);
    size += n;
  }
  // fread returns 0 both at the end of the file and on an error, so only ferror tells them apart.
  if (std::ferror(in.get())) return Error("read " + path);
  return std::make_pair(crc ^ UINT32_MAX, size);
}

}  // namespace

Status WriteStoredZip(const std::string& target, const std::vector<std::pair<std::string, std::string>>& entries) {
  Result<ReplacingWriter> out = ReplacingWriter::Open(target, 0644, ".part");
  if (!out.ok()) return out.error();
  std::string buffer(kPiece, '\0');
  std::string central;
  uint64_t offset = 0;
  for (const auto& [name, path] : entries) {
    // The local header comes before the data yet holds its CRC and size, so the file has to be
    // measured before anything is written for it.
    auto measured = Measure(path, buffer);
    if (!measured.ok()) return measured.error();
    const auto [crc, size] = *measured;
    if (size > kZip32Limit || offset > kZip32Limit) return Error("the archive would pass 4 GiB");
    std::string local;
    Put32(local, 0x04034b50);
    Put16(local, 20);
    Put16(local, 0x0800);  // UTF-8 names
    Put16(local, 0);       // stored
    Put16(local, 0);
    Put16(local, kDos1980);
    Put32(local, crc);
    Put32(local, static_cast<uint32_t>(size));
    Put32(local, static_cast<uint32_t>(size));
    Put16(local, static_cast<uint32_t>(name.size()));
    Put16(local, 0);
    local += name;
    if (Status st = out->Write(local); !st.ok()) return st;
    FilePtr in(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!in) return Error("open " + path + ": " + std::strerror(errno));
    uint64_t copied = 0;
    for (;;) {
      size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
      if (n == 0) break;
      if (Status st = out->Write(std::string_view(buffer.data(), n)); !st.ok()) return st;
      copied += n;
    }
    // The header already written promises `size` bytes. A read that fails midway also ends the
    // loop short and is caught here.
    if (copied != size) return Error("read " + path + ": the file changed while archived");
    Put32(central, 0x02014b50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, 0x0800);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, kDos1980);
    Put32(central, crc);
    Put32(central, static_cast<uint32_t>(size));
    Put32(central, static_cast<uint32_t>(size));
    Put16(central, static_cast<uint32_t>(name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    // Where this entry's local header starts, which is why offset advances only after the record
    // is built.
    Put32(central, static_cast<uint32_t>(offset));
    central += name;
    // The header is 30 bytes plus the name: a 5-byte name with 100 bytes of data moves offset on
    // by 135.
    offset += local.size() + size;
  }
  // The end record counts entries in 16 bits, so 65535 is the most it can state.
  if (entries.size() > 0xffff) return Error("too many files for one archive");
  std::string end;
  Put32(end, 0x06054b50);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, static_cast<uint32_t>(entries.size()));
  Put16(end, static_cast<uint32_t>(entries.size()));
  Put32(end, static_cast<uint32_t>(central.size()));
  // After the loop, offset is the length of all entries, which is where the directory begins.
  Put32(end, static_cast<uint32_t>(offset));
  Put16(end, 0);
  if (Status st = out->Write(central + end); !st.ok()) return st;
  return out->Commit();
}

}  // namespace orvane
