// Reads an exported video or animation back with the FFmpeg libraries:
// every frame as top-down straight RGBA, so tests can count frames and look
// at pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace orvane::testing {

// An empty error means the file opened and has a video stream; it does not promise that frames
// came out. The size is that of the last decoded frame, and each entry of frames holds width *
// height * 4 bytes.
struct DecodedClip {
  std::string error;
  std::string codec;
  int width = 0;
  int height = 0;
  bool alpha = false;  // the decoded pixels carry alpha
  std::vector<std::vector<uint8_t>> frames;

  // Nothing is range checked, and width is shared by all frames, so the clip must keep one size.
  // With width 64, pixel (12, 19) starts at byte (19 * 64 + 12) * 4 = 4912.
  const uint8_t* Pixel(size_t frame, int x, int y) const { return frames[frame].data() + (size_t(y) * width + x) * 4; }
};

// VP9's alpha lives beside the picture and only libvpx's decoder reads it.
inline DecodedClip DecodeClip(const std::string& path) {
  DecodedClip out;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
    out.error = "cannot open " + path;
    return out;
  }
  avformat_find_stream_info(fmt, nullptr);
  int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    out.error = "no video stream";
    avformat_close_input(&fmt);
    return out;
  }
  AVCodecParameters* par = fmt->streams[index]->codecpar;
  const AVCodec* codec = par->codec_id == AV_CODEC_ID_VP9 ? avcodec_find_decoder_by_name("libvpx-vp9")
                                                           : avcodec_find_decoder(par->codec_id);
  out.codec = avcodec_get_name(par->codec_id);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(dec, par);
  avcodec_open2(dec, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  // One packet can yield no frame or several, so this loops until the decoder has nothing more to
  // give for now.
  auto take = [&] {
    while (avcodec_receive_frame(dec, frame) == 0) {
      out.width = frame->width;
      out.height = frame->height;
      const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
      out.alpha = d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
      // Palette entries carry their own alpha, so a palette picture counts as having it.
      if (frame->format == AV_PIX_FMT_PAL8) out.alpha = true;
      sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                 frame->width, frame->height, AV_PIX_FMT_RGBA, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                 nullptr, nullptr);
      // A frame that does not say takes the container's word.
      const AVColorSpace matrix = frame->colorspace != AVCOL_SPC_UNSPECIFIED ? frame->colorspace : dec->colorspace;
      if (matrix == AVCOL_SPC_BT709)
        sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), frame->color_range == AVCOL_RANGE_JPEG,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
      std::vector<uint8_t> rgba(size_t(frame->width) * frame->height * 4);
      uint8_t* dst[1] = {rgba.data()};
      int stride[1] = {frame->width * 4};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
      out.frames.push_back(std::move(rgba));
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == index) {
      avcodec_send_packet(dec, pkt);
      take();
    }
    // Packets of other streams need releasing too, so this stands outside the check.
    av_packet_unref(pkt);
  }
  // A null packet starts draining: frames the decoder held back for reordering come out in the
  // last take().
  avcodec_send_packet(dec, nullptr);
  take();
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  return out;
}

}  // namespace orvane::testing
