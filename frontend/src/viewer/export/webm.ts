// A WebM file around encoded VP8 frames: the EBML header, the segment's
// info (with its duration, which recorders leave out), one video track and
// a cluster from each key frame on. Times are kept in milliseconds.

export interface EncodedFrame {
  // Microseconds from the start.
  timestamp: number;
  key: boolean;
  data: Uint8Array;
}

type Bytes = Uint8Array;

function concat(parts: Bytes[]): Bytes {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function idBytes(id: number): Bytes {
  const out: number[] = [];
  for (let v = id; v > 0; v = Math.floor(v / 256)) out.unshift(v & 0xff);
  return new Uint8Array(out);
}

// An element size as an EBML variable-length integer.
export function sizeBytes(size: number): Bytes {
  let length = 1;
  while (length < 8 && size >= 2 ** (7 * length) - 1) length++;
  const out = new Uint8Array(length);
  let v = size;
  for (let i = length - 1; i >= 0; i--) {
    out[i] = v & 0xff;
    v = Math.floor(v / 256);
  }
  out[0] |= 0x80 >> (length - 1);
  return out;
}

function element(id: number, ...payload: Bytes[]): Bytes {
  const body = concat(payload);
  return concat([idBytes(id), sizeBytes(body.length), body]);
}

function uint(id: number, value: number): Bytes {
  const out: number[] = [];
  let v = value;
  do {
    out.unshift(v & 0xff);
    v = Math.floor(v / 256);
  } while (v > 0);
  return element(id, new Uint8Array(out));
}

function float(id: number, value: number): Bytes {
  const b = new DataView(new ArrayBuffer(8));
  b.setFloat64(0, value);
  return element(id, new Uint8Array(b.buffer));
}

function text(id: number, value: string): Bytes {
  return element(id, new TextEncoder().encode(value));
}

function simpleBlock(frame: EncodedFrame, clusterMs: number): Bytes {
  const head = new DataView(new ArrayBuffer(4));
  head.setUint8(0, 0x81); // track 1
  head.setInt16(1, Math.round(frame.timestamp / 1000) - clusterMs);
  head.setUint8(3, frame.key ? 0x80 : 0);
  return element(0xa3, new Uint8Array(head.buffer), frame.data);
}

// The whole file. The first frame must be a key frame, and key frames must
// come at least every 32 seconds (a block's time is relative to its cluster).
export function webmFile(frames: readonly EncodedFrame[], width: number, height: number, durationSeconds: number): Uint8Array<ArrayBuffer> {
  const header = element(
    0x1a45dfa3,
    uint(0x4286, 1),
    uint(0x42f7, 1),
    uint(0x42f2, 4),
    uint(0x42f3, 8),
    text(0x4282, 'webm'),
    uint(0x4287, 2),
    uint(0x4285, 2),
  );
  const info = element(0x1549a966, uint(0x2ad7b1, 1_000_000), text(0x4d80, 'ORVANE'), text(0x5741, 'ORVANE'), float(0x4489, durationSeconds * 1000));
  const tracks = element(
    0x1654ae6b,
    element(0xae, uint(0xd7, 1), uint(0x73c5, 1), uint(0x9c, 0), uint(0x83, 1), text(0x86, 'V_VP8'), element(0xe0, uint(0xb0, width), uint(0xba, height))),
  );
  const clusters: Bytes[] = [];
  let blocks: Bytes[] = [];
  let clusterMs = 0;
  const close = () => {
    if (blocks.length) clusters.push(element(0x1f43b675, uint(0xe7, clusterMs), ...blocks));
    blocks = [];
  };
  for (const frame of frames) {
    if (frame.key) {
      close();
      clusterMs = Math.round(frame.timestamp / 1000);
    }
    blocks.push(simpleBlock(frame, clusterMs));
  }
  close();
  const out = concat([header, element(0x18538067, info, tracks, ...clusters)]);
  return out as Uint8Array<ArrayBuffer>;
}
