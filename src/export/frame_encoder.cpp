/*
 * Turns raw RGBA frames into an animation file or a run of PNG files through FFmpeg's libraries.
 * OpenFrameEncoder checks the request and returns one of three encoders, which takes frames in
 * order through Add, completes the encoding in Finish, and ends with Commit or Discard. Accept
 * checks and normalises each frame first, so the encoders see top-down rows without premultiplied
 * alpha. Output goes to temporary files held by ReplacingWriter until Commit puts them at their
 * targets. Videos and sequences are encoded as frames arrive, while a GIF waits for Finish because
 * its palette depends on the whole clip.
 */
#include "export/frame_encoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "support/files.h"

namespace orvane {

namespace {

// The last two columns say whether the format keeps alpha and whether it needs even sides. They
// must agree with the pixel formats in SetupFor: the 4:2:0 formats of mp4 and webm halve the
// colour planes both ways, hence the even sides.
constexpr ExportFormatInfo kFormats[] = {
    {ExportFormat::kGif, "gif", "gif", true, false},
    {ExportFormat::kApng, "apng", "png", true, false},
    {ExportFormat::kMp4, "mp4", "mp4", false, true},
    {ExportFormat::kWebm, "webm", "webm", true, true},
    {ExportFormat::kMov, "mov", "mov", true, false},
    {ExportFormat::kPngSequence, "png-sequence", "png", true, false},
};

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

Error Failed(const std::string& what, int code) { return Error(what + ": " + AvError(code)); }

// Data written by the libraries goes straight to the temporary file; it must
// be on the disk before the rename, as the writer's own data would be.
Status SyncFile(const std::string& path) {
  // A read-only descriptor is enough: fsync flushes the file's data, whichever descriptor wrote
  // it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error("open " + path + ": " + std::strerror(errno));
  int synced = ::fsync(fd);
  // Kept before close, which may set errno itself and hide the reason fsync failed.
  int err = errno;
  ::close(fd);
  if (synced != 0) return Error("sync " + path + ": " + std::strerror(err));
  return Ok();
}

// One encoded stream in one container file, written by the libraries.
class AvOutput {
 public:
  ~AvOutput() { Close(); }

  // The order is set by the libraries: encoder settings go in before avcodec_open2, the stream's
  // parameters are copied from the opened encoder, and the header needs both the stream and an
  // open file. After a failure only some members may be set; Close copes with that.
  Status Open(const std::string& path, const char* muxer, const char* codecName, AVPixelFormat pixels,
              const FrameLayout& layout, int fps, const std::function<void(AVCodecContext*, AVDictionary**)>& tune,
              AVDictionary* muxerOptions = nullptr) {
    // Problems come back as errors; the libraries' chatter stays out of the log.
  av_log_set_level(AV_LOG_ERROR);
  int rc = avformat_alloc_output_context2(&fmt_, nullptr, muxer, path.c_str());
    if (rc < 0 || !fmt_) return Failed("no " + std::string(muxer) + " writer", rc);
    const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
    if (!codec) return Error(std::string("this FFmpeg has no ") + codecName + " encoder");
    enc_ = avcodec_alloc_context3(codec);
    stream_ = avformat_new_stream(fmt_, nullptr);
    packet_ = av_packet_alloc();
    if (!enc_ || !stream_ || !packet_) return Error("out of memory");
    enc_->width = layout.width;
    enc_->height = layout.height;
    enc_->pix_fmt = pixels;
    // One tick is one frame, so a frame's pts is simply its number: at 25 fps, pts 50 stands for 2
    // seconds.
    enc_->time_base = AVRational{1, fps};
    enc_->framerate = AVRational{fps, 1};
    enc_->sample_aspect_ratio = AVRational{1, 1};
    // Containers with this flag keep the codec's headers once in the file's own header instead of
    // in the packets. It has to be set before the encoder opens to have effect.
    if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (tune) tune(enc_, &options);
    rc = avcodec_open2(enc_, codec, &options);
    // avcodec_open2 leaves the options it did not recognise in the dictionary; they are freed here
    // unreported, so a misspelt option name in SetupFor raises no error.
    av_dict_free(&options);
    if (rc < 0) return Failed(std::string("cannot start the ") + codecName + " encoder", rc);
    rc = avcodec_parameters_from_context(stream_->codecpar, enc_);
    if (rc < 0) return Failed("stream parameters", rc);
    stream_->time_base = enc_->time_base;
    stream_->avg_frame_rate = enc_->framerate;
    rc = avio_open(&fmt_->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return Failed("open " + path, rc);
    rc = avformat_write_header(fmt_, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (rc < 0) return Failed("write the header of " + path, rc);
    headerWritten_ = true;
    return Ok();
  }

  // One frame; null drains the encoder.
  Status Write(AVFrame* frame) {
    int rc = avcodec_send_frame(enc_, frame);
    if (rc < 0) return Failed("encode", rc);
    // One frame in may give no packet, one or several, since encoders can hold frames back. EAGAIN
    // means the encoder wants more input, EOF that it is fully drained; both end the call
    // normally.
    for (;;) {
      rc = avcodec_receive_packet(enc_, packet_);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return Ok();
      if (rc < 0) return Failed("encode", rc);
      if (onPacket) onPacket(packet_);
      // The muxer may have replaced the stream's time base when the header was written. GIF counts
      // hundredths of a second, so at 30 fps frames 0, 1, 2, 3 land on 0, 3, 7, 10.
      av_packet_rescale_ts(packet_, enc_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      // This call takes over the packet's data and leaves packet_ blank, so it can be reused in
      // the next round without an unref.
      rc = av_interleaved_write_frame(fmt_, packet_);
      if (rc < 0) return Failed("write", rc);
    }
  }

  Status End() {
    // The held-back packets must come out before the trailer, which completes the file from what
    // has been written. Closing is checked too, as buffered bytes may fail to reach the disk only
    // then.
    if (Status st = Write(nullptr); !st.ok()) return st;
    int rc = av_write_trailer(fmt_);
    headerWritten_ = false;
    if (rc < 0) return Failed("finish the file", rc);
    rc = avio_closep(&fmt_->pb);
    if (rc < 0) return Failed("close the file", rc);
    return Ok();
  }

  void Close() {
    // Safe to run twice, as happens when Discard is followed by the destructor: each pointer is
    // null after its release. The file is closed before its context goes, and stream_ is freed
    // along with fmt_, which owns it.
    if (fmt_) {
      if (fmt_->pb) avio_closep(&fmt_->pb);
      avformat_free_context(fmt_);
      fmt_ = nullptr;
    }
    avcodec_free_context(&enc_);
    av_packet_free(&packet_);
  }

  AVCodecContext* codec() const { return enc_; }
  // Sees each packet before it is written (a GIF's frames are fixed up there).
  std::function<void(AVPacket*)> onPacket;

 private:
  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* enc_ = nullptr;
  AVStream* stream_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool headerWritten_ = false;
};

AVFrame* NewFrame(AVPixelFormat pixels, int width, int height) {
  AVFrame* f = av_frame_alloc();
  if (!f) return nullptr;
  f->format = pixels;
  f->width = width;
  f->height = height;
  // av_frame_free also sets f to null, so a failed buffer allocation returns null just as a failed
  // frame does.
  if (av_frame_get_buffer(f, 0) < 0) av_frame_free(&f);
  return f;
}

// The parts every encoder shares: the layout, the count and the check of
// each frame's size.
class EncoderBase : public FrameEncoder {
 public:
  EncoderBase(const FrameLayout& layout, int64_t total) : layout_(layout), total_(total) {}
  int64_t frames() const override { return count_; }

 protected:
  Status Accept(std::string& rgba) {
    // Widened to size_t before multiplying. A 640×480 frame must be exactly 1228800 bytes;
    // NormaliseFrame walks the buffer by the layout alone, so the size has to be settled before it
    // runs.
    const size_t want = static_cast<size_t>(layout_.width) * layout_.height * 4;
    if (rgba.size() != want)
      return Error("a frame of " + std::to_string(rgba.size()) + " bytes where " + std::to_string(want) + " belong");
    if (count_ >= total_) return Error("more frames than the " + std::to_string(total_) + " announced");
    // Changes the caller's buffer in place. count_ is left alone here: each encoder raises it in
    // its own Add.
    NormaliseFrame(rgba, layout_);
    return Ok();
  }
  Status AllArrived() const {
    if (count_ != total_)
      return Error(std::to_string(count_) + " of " + std::to_string(total_) + " frames arrived");
    return Ok();
  }

  FrameLayout layout_;
  int64_t total_;
  int64_t count_ = 0;
};

// A video or an animated PNG: each frame converted and encoded on arrival.
class VideoEncoder : public EncoderBase {
 public:
  struct Setup {
    const char* muxer;
    const char* codec;
    AVPixelFormat pixels;
    std::function<void(AVCodecContext*, AVDictionary**)> tune;
    std::function<void(AVDictionary**)> muxerOptions;
  };

  VideoEncoder(const FrameLayout& layout, int64_t total, ReplacingWriter writer)
      : EncoderBase(layout, total), writer_(std::move(writer)) {}
  ~VideoEncoder() override {
    sws_freeContext(sws_);
    av_frame_free(&frame_);
  }

  Status Start(const Setup& setup, int fps) {
    // The writer made the temporary name; the libraries write the file.
    if (Status st = writer_.Finish(); !st.ok()) return st;
    AVDictionary* muxer = nullptr;
    if (setup.muxerOptions) setup.muxerOptions(&muxer);
    if (Status st = out_.Open(writer_.tempPath(), setup.muxer, setup.codec, setup.pixels, layout_, fps, setup.tune, muxer);
        !st.ok())
      return st;
    // A single frame buffer serves the whole clip; Add converts every picture into it.
    frame_ = NewFrame(setup.pixels, layout_.width, layout_.height);
    sws_ = sws_getContext(layout_.width, layout_.height, AV_PIX_FMT_RGBA, layout_.width, layout_.height, setup.pixels,
                          SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!frame_ || !sws_) return Error("cannot convert frames to the video's pixels");
    AVCodecContext* enc = out_.codec();
    // Some encoders (ProRes) take the colour tags from each frame.
    frame_->colorspace = enc->colorspace;
    frame_->color_primaries = enc->color_primaries;
    frame_->color_trc = enc->color_trc;
    frame_->color_range = enc->color_range;
    // YUV outputs need the scaler to use the same matrix and range the encoder is tagged with, or
    // colours shift on playback. The source is full range (the 1), the target full only for JPEG
    // range, and 1 << 16 is a neutral 1.0 for contrast and saturation. APNG stays RGB and skips
    // this.
    if (enc->colorspace != AVCOL_SPC_UNSPECIFIED && enc->colorspace != AVCOL_SPC_RGB) {
      const int* matrix = sws_getCoefficients(enc->colorspace);
      sws_setColorspaceDetails(sws_, sws_getCoefficients(SWS_CS_DEFAULT), 1, matrix,
                               enc->color_range == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16, 1 << 16);
    }
    return Ok();
  }

  Status Add(std::string& rgba) override {
    if (Status st = Accept(rgba); !st.ok()) return st;
    // The encoder may still hold a reference to the previous picture's buffer. This gives the
    // frame a buffer of its own in that case; writing without it could alter a picture not yet
    // encoded.
    int rc = av_frame_make_writable(frame_);
    if (rc < 0) return Failed("frame buffer", rc);
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(rgba.data())};
    const int stride[1] = {layout_.width * 4};
    sws_scale(sws_, src, stride, 0, layout_.height, frame_->data, frame_->linesize);
    frame_->pts = count_++;
    return out_.Write(frame_);
  }

  Status Finish() override {
    // A short clip is refused before the trailer is written. The sync comes last, after End has
    // flushed and closed the file, so that it covers every byte.
    if (Status st = AllArrived(); !st.ok()) return st;
    if (Status st = out_.End(); !st.ok()) return st;
    return SyncFile(writer_.tempPath());
  }
  Status Commit() override { return writer_.Commit(); }
  void Discard() override {
    // The container is closed first, so the libraries no longer have the temporary file open when
    // the writer gives it up.
    out_.Close();
    writer_.Discard();
  }
  std::vector<std::string> Targets() const override { return {target_}; }
  std::string target_;

 private:
  ReplacingWriter writer_;
  AvOutput out_;
  AVFrame* frame_ = nullptr;
  SwsContext* sws_ = nullptr;
};

// Tags an encoder for sRGB content with the BT.709 matrix.
void Bt709(AVCodecContext* enc) {
  // These tags also steer the conversion: VideoEncoder::Start reads the matrix and the range back
  // from the encoder to set up the scaler. MPEG range puts black at 16 and white at 235 in 8-bit
  // luma.
  enc->colorspace = AVCOL_SPC_BT709;
  enc->color_primaries = AVCOL_PRI_BT709;
  enc->color_trc = AVCOL_TRC_IEC61966_2_1;
  enc->color_range = AVCOL_RANGE_MPEG;
}

VideoEncoder::Setup SetupFor(ExportFormat format) {
  switch (format) {
    case ExportFormat::kMp4:
      return {"mp4", "libx264", AV_PIX_FMT_YUV420P,
              [](AVCodecContext* enc, AVDictionary** o) {
                Bt709(enc);
                av_dict_set(o, "preset", "veryfast", 0);
                av_dict_set(o, "crf", "18", 0);
              },
              // The index up front: the file plays while it downloads.
              [](AVDictionary** o) { av_dict_set(o, "movflags", "+faststart", 0); }};
    case ExportFormat::kWebm:
      // The A in the pixel format is a full alpha plane, which lets the clip keep its
      // transparency.
      return {"webm", "libvpx-vp9", AV_PIX_FMT_YUVA420P,
              [](AVCodecContext* enc, AVDictionary** o) {
                Bt709(enc);
                // With a zero bit rate, libvpx takes crf as a constant quality target; a nonzero
                // rate would act as a cap on it.
                enc->bit_rate = 0;
                enc->thread_count = 2;
                av_dict_set(o, "crf", "24", 0);
                av_dict_set(o, "deadline", "realtime", 0);
                av_dict_set(o, "cpu-used", "8", 0);
                av_dict_set(o, "row-mt", "1", 0);
                av_dict_set(o, "lag-in-frames", "0", 0);
                // Alternate reference frames do not work together with an alpha plane in this
                // encoder, so they have to stay off.
                av_dict_set(o, "auto-alt-ref", "0", 0);
              },
              nullptr};
    case ExportFormat::kMov:
      // Full-resolution colour and alpha at 10 bits, matching the 4444 profile set below; the
      // profiles under 4444 carry no alpha.
      return {"mov", "prores_ks", AV_PIX_FMT_YUVA444P10LE,
              [](AVCodecContext* enc, AVDictionary** o) {
                Bt709(enc);
                enc->thread_count = 2;
                av_dict_set(o, "profile", "4444", 0);
                av_dict_set(o, "vendor", "apl0", 0);
              },
              // The colour tags, or players guess the matrix.
              [](AVDictionary** o) { av_dict_set(o, "movflags", "+write_colr", 0); }};
    // GIF and PNG sequences never come here, because OpenFrameEncoder gives them encoders of their
    // own.
    default:  // APNG
      return {"apng", "apng", AV_PIX_FMT_RGBA,
              [](AVCodecContext* enc, AVDictionary** o) {
                // The colour tags stay unset for this RGBA output, which is how
                // VideoEncoder::Start knows to leave the scaler's colour details alone.
                enc->compression_level = 3;
                av_dict_set(o, "pred", "paeth", 0);
              },
              // Plays for ever, as the other looping formats do.
              [](AVDictionary** o) { av_dict_set(o, "plays", "0", 0); }};
  }
}

// Numbered PNG files, each encoded and written on arrival and renamed into
// place only when the whole sequence has succeeded.
class SequenceEncoder : public EncoderBase {
 public:
  SequenceEncoder(const FrameLayout& layout, int64_t total, std::string base)
      : EncoderBase(layout, total), base_(std::move(base)) {}
  ~SequenceEncoder() override {
    avcodec_free_context(&enc_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
  }

  Status Start() {
    const AVCodec* codec = avcodec_find_encoder_by_name("png");
    if (!codec) return Error("this FFmpeg has no png encoder");
    enc_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    // One frame buffer for the whole sequence: handed a frame that is not
    // its own, the encoder copied it into a new one, whose pages were
    // faulted in anew for every frame.
    frame_ = NewFrame(AV_PIX_FMT_RGBA, layout_.width, layout_.height);
    if (!enc_ || !packet_ || !frame_) return Error("out of memory");
    enc_->width = layout_.width;
    enc_->height = layout_.height;
    enc_->pix_fmt = AV_PIX_FMT_RGBA;
    // The encoder will not open without a time base, but PNG files carry no timing here, so the
    // value does not depend on the export's fps.
    enc_->time_base = AVRational{1, 30};
    // The fastest level and filter: the frames are many and each is written
    // once; paeth at level 3 cost a third more time for files 7% smaller.
    enc_->compression_level = 1;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "pred", "up", 0);
    int rc = avcodec_open2(enc_, codec, &options);
    av_dict_free(&options);
    if (rc < 0) return Failed("cannot start the png encoder", rc);
    return Ok();
  }

  Status Add(std::string& rgba) override {
    if (Status st = Accept(rgba); !st.ok()) return st;
    int rc = av_frame_make_writable(frame_);
    if (rc < 0) return Failed("frame buffer", rc);
    av_image_copy_plane(frame_->data[0], frame_->linesize[0], reinterpret_cast<const uint8_t*>(rgba.data()),
                        layout_.width * 4, layout_.width * 4, layout_.height);
    frame_->pts = count_;
    rc = avcodec_send_frame(enc_, frame_);
    if (rc < 0) return Failed("encode", rc);
    // One frame in gives one packet out, as PNG pictures do not depend on each other. There is no
    // loop as in AvOutput::Write, so an EAGAIN here would count as a failure.
    rc = avcodec_receive_packet(enc_, packet_);
    if (rc < 0) return Failed("encode", rc);
    const std::string target = SequenceFrameName(base_, count_, total_);
    Result<ReplacingWriter> out = ReplacingWriter::Open(target, 0644, ".part");
    if (!out.ok()) return out.error();
    Status st = out->Write(std::string_view(reinterpret_cast<const char*>(packet_->data), packet_->size));
    // Released before the status is looked at, so a failed write does not keep the packet's data.
    av_packet_unref(packet_);
    if (st.ok()) st = out->Finish();
    if (!st.ok()) return st;
    // The finished writer is kept for Commit or Discard, and its target is stored at the same
    // position in targets_. count_ rises only after both, so it counts files that are completely
    // written.
    files_.push_back(std::move(*out));
    targets_.push_back(target);
    ++count_;
    return Ok();
  }

  Status Finish() override { return AllArrived(); }
  Status Commit() override {
    // Renames run in frame order and stop at the first error, which is the one returned.
    for (ReplacingWriter& f : files_)
      if (Status st = f.Commit(); !st.ok()) return st;
    return Ok();
  }
  void Discard() override {
    for (ReplacingWriter& f : files_) f.Discard();
  }
  std::vector<std::string> Targets() const override { return targets_; }

 private:
  std::string base_;
  AVCodecContext* enc_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  std::vector<ReplacingWriter> files_;
  std::vector<std::string> targets_;
};

// A GIF has 256 colours for the clip: the frames wait in an unnamed
// temporary file while their colours are counted, and the palette made
// from the count encodes them all at the end. Pixels less than half covered
// become the transparent entry.
class GifEncoder : public EncoderBase {
 public:
  // Five bits a channel give 32768 cells, each standing for 8 neighbouring levels per channel.
  // counts_ and nearest_ both have one entry per cell.
  static constexpr int kBits = 5;
  static constexpr int kCells = 1 << (3 * kBits);

  GifEncoder(const FrameLayout& layout, int64_t total, ReplacingWriter writer, int fps)
      : EncoderBase(layout, total), writer_(std::move(writer)), fps_(fps), counts_(kCells, 0) {}
  ~GifEncoder() override {
    if (spool_) std::fclose(spool_);
  }

  Status Start() {
    // tmpfile gives a file the system removes once it is closed, so closing spool_ is all the
    // cleanup it needs.
    spool_ = std::tmpfile();
    if (!spool_) return Error(std::string("no temporary file for the frames: ") + std::strerror(errno));
    return writer_.Finish();
  }

  Status Add(std::string& rgba) override {
    if (Status st = Accept(rgba); !st.ok()) return st;
    const auto* p = reinterpret_cast<const uint8_t*>(rgba.data());
    for (size_t i = 0; i < rgba.size(); i += 4) {
      // Must be the same threshold as in Map: a pixel treated as transparent there needs
      // transparent_ set here, or no palette entry will have been kept for it.
      if (p[i + 3] < 128) {
        transparent_ = true;
        continue;
      }
      counts_[Cell(p[i], p[i + 1], p[i + 2])]++;
    }
    // The frame is kept as Accept left it, already flipped and unpremultiplied, so Finish can map
    // it without normalising again. The spool grows by width × height × 4 bytes a frame.
    if (std::fwrite(rgba.data(), 1, rgba.size(), spool_) != rgba.size())
      return Error(std::string("cannot keep the frame: ") + std::strerror(errno));
    ++count_;
    return Ok();
  }

  Status Finish() override {
    if (Status st = AllArrived(); !st.ok()) return st;
    // A clip with any transparent pixel gives up one of the 256 entries, so the transparent index
    // is at most 255 and fits a byte. The palette has to exist before Map is first called.
    MakePalette(transparent_ ? 255 : 256);
    AvOutput out;
    // Every frame is whole and replaces the one before, transparent parts included.
    out.onPacket = [](AVPacket* pkt) { ReplaceDisposal(pkt); };
    Status st = out.Open(
        writer_.tempPath(), "gif", "gif", AV_PIX_FMT_PAL8, layout_, fps_,
        [](AVCodecContext*, AVDictionary** o) { av_dict_set(o, "gifflags", "0", 0); },
        [] {
          // Open takes this dictionary over and frees it after writing the header. A loop count of
          // 0 repeats the GIF for ever.
          AVDictionary* o = nullptr;
          av_dict_set(&o, "loop", "0", 0);
          return o;
        }());
    if (!st.ok()) return st;
    AVFrame* frame = NewFrame(AV_PIX_FMT_PAL8, layout_.width, layout_.height);
    if (!frame) return Error("out of memory");
    std::string rgba(static_cast<size_t>(layout_.width) * layout_.height * 4, '\0');
    std::rewind(spool_);
    for (int64_t i = 0; i < count_ && st.ok(); ++i) {
      // Every kept frame has the same size, checked in Accept, so a short read can only mean the
      // spool itself failed.
      if (std::fread(rgba.data(), 1, rgba.size(), spool_) != rgba.size()) {
        st = Error("cannot read back a kept frame");
        break;
      }
      if (int rc = av_frame_make_writable(frame); rc < 0) {
        st = Failed("frame buffer", rc);
        break;
      }
      Map(rgba, frame);
      frame->pts = i;
      st = out.Write(frame);
    }
    // Freed on success and on failure alike, since the loop leaves by break and never returns. The
    // container is closed by the destructor of out.
    av_frame_free(&frame);
    if (st.ok()) st = out.End();
    if (!st.ok()) return st;
    // Closing gives the spool's disk space back before Commit; the null stops the destructor from
    // closing it again.
    std::fclose(spool_);
    spool_ = nullptr;
    return SyncFile(writer_.tempPath());
  }
  Status Commit() override { return writer_.Commit(); }
  void Discard() override { writer_.Discard(); }
  std::vector<std::string> Targets() const override { return {target_}; }
  std::string target_;

 private:
  static int Cell(int r, int g, int b) {
    // Keeps the top five bits of each channel and packs them as r, g, b. For 255, 128, 0 that is
    // 31, 16, 0, so the cell is 31 × 1024 + 16 × 32 + 0 = 32256.
    return ((r >> (8 - kBits)) << (2 * kBits)) | ((g >> (8 - kBits)) << kBits) | (b >> (8 - kBits));
  }

  // The encoder marks its frames "leave in place"; over a transparent
  // background that shows the old frame through the new one's holes.
  static void ReplaceDisposal(AVPacket* pkt) {
    for (int i = 0; i + 3 < pkt->size; ++i) {
      // The bytes 21 f9 04 open a graphic control block, and bits 2 to 4 of the next byte hold the
      // disposal. They become 2, restore to background, and the other bits stay: 0x05 (disposal 1,
      // transparency on) turns into 0x09.
      if (pkt->data[i] == 0x21 && pkt->data[i + 1] == 0xf9 && pkt->data[i + 2] == 0x04) {
        pkt->data[i + 3] = static_cast<uint8_t>((pkt->data[i + 3] & ~0x1c) | (2 << 2));
        return;
      }
      if (pkt->data[i] == 0x2c) return;  // the image starts: no control block
    }
  }

  struct Colour {
    int r, g, b;
    uint64_t n;
  };

  // Median cut over the counted colours, weighted by how often each appears.
  void MakePalette(int size) {
    std::vector<Colour> colours;
    for (int c = 0; c < kCells; ++c) {
      if (!counts_[c]) continue;
      const int shift = 8 - kBits;
      // Each cell is represented by its middle value. Channel cell 16 covers 128 to 135 and gives
      // 16 × 8 + 4 = 132.
      const int half = 1 << (shift - 1);
      colours.push_back({((c >> (2 * kBits)) << shift) | half, (((c >> kBits) & ((1 << kBits) - 1)) << shift) | half,
                         ((c & ((1 << kBits) - 1)) << shift) | half, counts_[c]});
    }
    struct Box {
      size_t begin, end;
    };
    std::vector<Box> boxes;
    // A wholly transparent clip has no counted colours and starts with no box, which would make
    // range and the split meaningless; the loop below then ends at once.
    if (!colours.empty()) boxes.push_back({0, colours.size()});
    auto range = [&](const Box& b, int channel) {
      int lo = 255, hi = 0;
      for (size_t i = b.begin; i < b.end; ++i) {
        int v = channel == 0 ? colours[i].r : channel == 1 ? colours[i].g : colours[i].b;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      return hi - lo;
    };
    while (static_cast<int>(boxes.size()) < size) {
      int best = -1;
      double bestScore = 0;
      int bestChannel = 0;
      for (size_t k = 0; k < boxes.size(); ++k) {
        // A box with a single colour cannot be split. Once only such boxes remain, best stays at
        // -1 and the loop ends with fewer entries than asked for, each colour having its own.
        if (boxes[k].end - boxes[k].begin < 2) continue;
        uint64_t weight = 0;
        for (size_t i = boxes[k].begin; i < boxes[k].end; ++i) weight += colours[i].n;
        int channel = 0, widest = -1;
        for (int ch = 0; ch < 3; ++ch) {
          int r = range(boxes[k], ch);
          if (r > widest) widest = r, channel = ch;
        }
        // Spread counts in full but population only by its square root, so a small group of widely
        // differing colours still gets entries beside a large flat area. A box 100 wide with 400
        // pixels scores 2000, one 20 wide with 2500 scores 1000.
        double score = static_cast<double>(widest) * std::sqrt(static_cast<double>(weight));
        if (score > bestScore) bestScore = score, best = static_cast<int>(k), bestChannel = channel;
      }
      if (best < 0) break;
      Box box = boxes[best];
      auto key = [bestChannel](const Colour& c) { return bestChannel == 0 ? c.r : bestChannel == 1 ? c.g : c.b; };
      // Sorting only moves colours inside this box, so the index ranges of the other boxes stay
      // valid.
      std::sort(colours.begin() + box.begin, colours.begin() + box.end,
                [&](const Colour& a, const Colour& b) { return key(a) < key(b); });
      uint64_t total = 0;
      for (size_t i = box.begin; i < box.end; ++i) total += colours[i].n;
      uint64_t seen = 0;
      size_t split = box.begin + 1;
      // Cuts where half the pixels have been passed: counts 5, 1, 1, 1 split after the first
      // colour. Stopping before the last colour keeps both halves from being empty, as with 1, 1,
      // 1, 5, which splits after the third.
      for (size_t i = box.begin; i < box.end - 1; ++i) {
        seen += colours[i].n;
        split = i + 1;
        if (seen * 2 >= total) break;
      }
      boxes[best] = {box.begin, split};
      boxes.push_back({split, box.end});
    }
    palette_.clear();
    for (const Box& b : boxes) {
      // The entry is the box's mean weighted by pixel count, rounded to nearest by the 0.5. n
      // cannot be zero: each box holds at least one colour, and each colour was counted at least
      // once.
      double r = 0, g = 0, bl = 0, n = 0;
      for (size_t i = b.begin; i < b.end; ++i) {
        r += double(colours[i].r) * colours[i].n;
        g += double(colours[i].g) * colours[i].n;
        bl += double(colours[i].b) * colours[i].n;
        n += colours[i].n;
      }
      palette_.push_back({int(r / n + 0.5), int(g / n + 0.5), int(bl / n + 0.5), 0});
    }
    // Keeps at least one opaque entry for a fully transparent clip, so the search below always has
    // a candidate; the transparent entry then gets index 1.
    if (palette_.empty()) palette_.push_back({0, 0, 0, 0});
    // Every cell, counted or not (dithering reaches its neighbours), maps to its nearest entry.
    nearest_.assign(kCells, 0);
    for (int c = 0; c < kCells; ++c) {
      const int shift = 8 - kBits;
      const int half = 1 << (shift - 1);
      const int r = ((c >> (2 * kBits)) << shift) | half;
      const int g = (((c >> kBits) & ((1 << kBits) - 1)) << shift) | half;
      const int b = ((c & ((1 << kBits) - 1)) << shift) | half;
      int best = 0, bestDist = 1 << 30;
      for (size_t k = 0; k < palette_.size(); ++k) {
        const int dr = r - palette_[k].r, dg = g - palette_[k].g, db = b - palette_[k].b;
        // Squared distance with green weighted most and red least, a rough match to the eye. The
        // largest value, 9 × 255 × 255 = 585225, stays far below the starting bestDist.
        const int d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
        if (d < bestDist) bestDist = d, best = static_cast<int>(k);
      }
      nearest_[c] = static_cast<uint8_t>(best);
    }
    // The transparent entry sits right after the last colour. When there is none, -1 tells Map
    // that no entry is reserved.
    transparentIndex_ = transparent_ ? static_cast<int>(palette_.size()) : -1;
  }

  void Map(const std::string& rgba, AVFrame* frame) const {
    // A small ordered dither breaks up the bands a 256-colour palette leaves.
    static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const auto* p = reinterpret_cast<const uint8_t*>(rgba.data());
    for (int y = 0; y < layout_.height; ++y) {
      // Rows are addressed by linesize because the libraries may pad them for alignment; the input
      // rows are packed without gaps.
      uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
      const uint8_t* in = p + static_cast<size_t>(y) * layout_.width * 4;
      for (int x = 0; x < layout_.width; ++x, in += 4) {
        if (in[3] < 128) {
          row[x] = static_cast<uint8_t>(transparentIndex_ < 0 ? 0 : transparentIndex_);
          continue;
        }
        // The offset runs from -8 to 7 and is shared by the three channels, so a value moves by
        // one cell at most. A level of 100, in cell 12, may land in cell 11 (92) or 13 (107)
        // depending on its position.
        const int d = kBayer[y & 3][x & 3] - 8;
        auto c = [d](int v) { return std::clamp(v + d, 0, 255); };
        row[x] = nearest_[Cell(c(in[0]), c(in[1]), c(in[2]))];
      }
    }
    auto* pal = reinterpret_cast<uint32_t*>(frame->data[1]);
    // The palette is 256 native 32-bit words in ARGB order, written again for each frame because
    // the buffer may have been renewed. Entries past the last colour are filled with opaque black
    // so none is left undefined.
    for (int k = 0; k < 256; ++k) pal[k] = 0xff000000u;
    for (size_t k = 0; k < palette_.size(); ++k)
      pal[k] = 0xff000000u | (uint32_t(palette_[k].r) << 16) | (uint32_t(palette_[k].g) << 8) | uint32_t(palette_[k].b);
    if (transparentIndex_ >= 0) pal[transparentIndex_] = 0x00000000u;
  }

  ReplacingWriter writer_;
  int fps_;
  std::vector<uint64_t> counts_;
  std::FILE* spool_ = nullptr;
  bool transparent_ = false;
  std::vector<Colour> palette_;
  std::vector<uint8_t> nearest_;
  int transparentIndex_ = -1;
};

}  // namespace

std::optional<ExportFormatInfo> FindExportFormat(const std::string& id) {
  // Ids are matched exactly, case included; an unknown one gives nullopt.
  for (const ExportFormatInfo& f : kFormats)
    if (id == f.id) return f;
  return std::nullopt;
}

void NormaliseFrame(std::string& rgba, const FrameLayout& layout) {
  auto* p = reinterpret_cast<uint8_t*>(rgba.data());
  const size_t row = static_cast<size_t>(layout.width) * 4;
  if (layout.bottomUp) {
    std::string line(row, '\0');
    // Swaps rows from the outside in. With 5 rows, 0 trades with 4 and 1 with 3, while the middle
    // row stays where it is.
    for (int y = 0; y < layout.height / 2; ++y) {
      uint8_t* a = p + y * row;
      uint8_t* b = p + (layout.height - 1 - y) * row;
      std::memcpy(line.data(), a, row);
      std::memcpy(a, b, row);
      std::memcpy(b, line.data(), row);
    }
  }
  const size_t n = row * layout.height;
  if (layout.background) {
    const auto& bg = *layout.background;
    for (size_t i = 0; i < n; i += 4) {
      const int a = p[i + 3];
      for (int c = 0; c < 3; ++c) {
        // Adding 127 before dividing by 255 rounds to nearest. Straight 200 at alpha 128 over
        // background 100 gives 100 + 50 = 150. The limit matters for premultiplied input brighter
        // than its alpha allows: 200 at alpha 100 over 255 would reach 355.
        const int colour = layout.premultiplied ? p[i + c] : (p[i + c] * a + 127) / 255;
        p[i + c] = static_cast<uint8_t>(std::min(255, colour + (bg[c] * (255 - a) + 127) / 255));
      }
      p[i + 3] = 255;
    }
  } else if (layout.premultiplied) {
    for (size_t i = 0; i < n; i += 4) {
      const int a = p[i + 3];
      // Alpha 0 would divide by zero, and at 255 the colour is already right. Otherwise 64 at
      // alpha 128 becomes (16320 + 64) / 128 = 128.
      if (a == 0 || a == 255) continue;
      for (int c = 0; c < 3; ++c) p[i + c] = static_cast<uint8_t>(std::min(255, (p[i + c] * 255 + a / 2) / a));
    }
  }
}

std::string SequenceFrameName(const std::string& base, int64_t index, int64_t total) {
  // Wide enough for the last index and never under four digits, so the names sort in frame order.
  // With 12 frames index 7 becomes _0007; 20000 frames use five digits.
  const size_t width = std::max<size_t>(4, std::to_string(std::max<int64_t>(0, total - 1)).size());
  std::string number = std::to_string(index);
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  return base + "_" + number + ".png";
}

Result<std::unique_ptr<FrameEncoder>> OpenFrameEncoder(const ExportFormatInfo& format, const FrameLayout& given,
                                                       const std::string& target, int fps, int64_t total) {
  // A copy, because a background may be added below and the caller's layout must stay as given.
  FrameLayout layout = given;
  if (layout.width < 1 || layout.height < 1 || layout.width > kMaxExportSide || layout.height > kMaxExportSide)
    return Error("the frame size " + std::to_string(layout.width) + "×" + std::to_string(layout.height) +
                 " is outside 1 to " + std::to_string(kMaxExportSide));
  if (format.evenSize && (layout.width % 2 || layout.height % 2))
    return Error(std::string(format.id) + " needs even sides, not " + std::to_string(layout.width) + "×" +
                 std::to_string(layout.height));
  if (fps < 1 || fps > 120) return Error("frames per second must be 1 to 120");
  if (total < 1) return Error("an export needs at least one frame");
  // Without alpha the frames lie over the background (black when none is given).
  if (!format.alpha && !layout.background) layout.background = std::array<uint8_t, 3>{0, 0, 0};

  // Here target is only the common part of the names. No writer is opened up front;
  // SequenceEncoder opens one for each frame as it arrives.
  if (format.format == ExportFormat::kPngSequence) {
    auto enc = std::make_unique<SequenceEncoder>(layout, total, target);
    if (Status st = enc->Start(); !st.ok()) return st.error();
    return std::unique_ptr<FrameEncoder>(std::move(enc));
  }
  Result<ReplacingWriter> writer = ReplacingWriter::Open(target, 0644, ".part");
  if (!writer.ok()) return writer.error();
  if (format.format == ExportFormat::kGif) {
    auto enc = std::make_unique<GifEncoder>(layout, total, std::move(*writer), fps);
    enc->target_ = target;
    // On failure the temporary file already exists, so it is discarded before the error goes back.
    // The same holds for the video branch below.
    if (Status st = enc->Start(); !st.ok()) {
      enc->Discard();
      return st.error();
    }
    return std::unique_ptr<FrameEncoder>(std::move(enc));
  }
  auto enc = std::make_unique<VideoEncoder>(layout, total, std::move(*writer));
  enc->target_ = target;
  if (Status st = enc->Start(SetupFor(format.format), fps); !st.ok()) {
    enc->Discard();
    return st.error();
  }
  return std::unique_ptr<FrameEncoder>(std::move(enc));
}

}  // namespace orvane
