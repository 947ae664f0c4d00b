// Encoding the frames an export streams in, one at a time, into a video, an
// animated picture or numbered PNG files with the FFmpeg libraries. Memory
// does not grow with the clip's length: frames are encoded as they arrive
// (a GIF, whose palette is made from the whole clip, keeps them on disk
// until the end). Output goes to temporary names beside the targets and is
// renamed over them only by Commit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace orvane {

enum class ExportFormat { kGif, kApng, kMp4, kWebm, kMov, kPngSequence };

struct ExportFormatInfo {
  ExportFormat format;
  const char* id;         // as the page names it
  const char* extension;  // of the file (of each frame for a sequence)
  bool alpha;             // keeps transparency
  bool evenSize;          // the codec wants even sides
};

std::optional<ExportFormatInfo> FindExportFormat(const std::string& id);

// How the page hands its pixels over: RGBA rows, bottom up as WebGL reads
// them or top down, colour premultiplied by alpha or straight. With a
// background every frame is laid over it and comes out opaque (always so
// for formats without alpha).
struct FrameLayout {
  int width = 0;
  int height = 0;
  bool bottomUp = false;
  bool premultiplied = false;
  std::optional<std::array<uint8_t, 3>> background;
};

// The most pixels one side may have.
inline constexpr int kMaxExportSide = 8192;

// Rewrites a frame in place into top-down straight RGBA, over the layout's
// background when it has one.
void NormaliseFrame(std::string& rgba, const FrameLayout& layout);

class FrameEncoder {
 public:
  virtual ~FrameEncoder() = default;
  // One frame of width*height*4 bytes; it is changed in place.
  virtual Status Add(std::string& rgba) = 0;
  // Ends the encoding; the output is complete under temporary names.
  virtual Status Finish() = 0;
  // Renames the finished output over its targets.
  virtual Status Commit() = 0;
  // Removes whatever was written; no target is touched.
  virtual void Discard() = 0;
  // The files the output becomes, in order.
  virtual std::vector<std::string> Targets() const = 0;
  virtual int64_t frames() const = 0;
};

// An encoder writing `target` (a file; for a PNG sequence the common part
// of the frames' names, which get "_0000.png" and so on) from `total`
// frames at `fps` (1 to 120). Finish fails unless all of them arrived.
Result<std::unique_ptr<FrameEncoder>> OpenFrameEncoder(const ExportFormatInfo& format, const FrameLayout& layout,
                                                       const std::string& target, int fps, int64_t total);

// "<base>_0007.png": numbered from 0, wide enough that the names sort.
std::string SequenceFrameName(const std::string& base, int64_t index, int64_t total);

}  // namespace orvane
