/*
 * Adapts a FileSpan to GIO by subclassing GInputStream, so that a consumer can pull the bytes
 * piece by piece. NewSpanStream creates the object and then hands it the span; reads and skips
 * advance one shared position, and close or finalize lets go of the file.
 */
#include "router/span_stream.h"

#include <gio/gio.h>

#include <algorithm>

namespace {

struct OrvaneSpanStream {
  GInputStream parent;
  // Held through a pointer because GObject allocates the instance as raw memory and runs no C++
  // constructor or destructor on it.
  std::shared_ptr<const orvane::FileSpan>* span;  // cleared by close
  guint64 position;
};

struct OrvaneSpanStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(OrvaneSpanStream, orvane_span_stream, G_TYPE_INPUT_STREAM)

gssize SpanRead(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  auto* self = reinterpret_cast<OrvaneSpanStream*>(stream);
  if (!self->span) return 0;
  long got = (*self->span)->Read(self->position, static_cast<char*>(buffer), count);
  if (got < 0) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "cannot read the asset file");
    return -1;
  }
  self->position += static_cast<guint64>(got);
  return got;
}

gssize SpanSkip(GInputStream* stream, gsize count, GCancellable*, GError**) {
  auto* self = reinterpret_cast<OrvaneSpanStream*>(stream);
  if (!self->span) return 0;
  // The min keeps this unsigned subtraction from wrapping if the position is beyond the end. With
  // length 100 and position 90, a skip of 50 moves 10.
  guint64 left = (*self->span)->length() - std::min(self->position, (*self->span)->length());
  gsize n = static_cast<gsize>(std::min<guint64>(count, left));
  self->position += n;
  return static_cast<gssize>(n);
}

gboolean SpanClose(GInputStream* stream, GCancellable*, GError**) {
  auto* self = reinterpret_cast<OrvaneSpanStream*>(stream);
  delete self->span;
  self->span = nullptr;
  return TRUE;
}

void SpanFinalize(GObject* object) {
  auto* self = reinterpret_cast<OrvaneSpanStream*>(object);
  // A stream dropped without close still holds its span; after close the pointer is null and this
  // delete does nothing.
  delete self->span;
  self->span = nullptr;
  G_OBJECT_CLASS(orvane_span_stream_parent_class)->finalize(object);
}

void orvane_span_stream_class_init(OrvaneSpanStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = SpanFinalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = SpanRead;
  input->skip = SpanSkip;
  input->close_fn = SpanClose;
}

void orvane_span_stream_init(OrvaneSpanStream* self) {
  self->span = nullptr;
  self->position = 0;
}

}  // namespace

namespace orvane {

GInputStream* NewSpanStream(std::shared_ptr<const FileSpan> span) {
  auto* self = static_cast<OrvaneSpanStream*>(g_object_new(orvane_span_stream_get_type(), nullptr));
  self->span = new std::shared_ptr<const FileSpan>(std::move(span));
  return G_INPUT_STREAM(self);
}

}  // namespace orvane
