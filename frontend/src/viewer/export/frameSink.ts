// Where an export's frames go. In a browser they go over one WebSocket per
// clip: a 4 MB frame posted over HTTP went through the browser's blob store
// (or its copies of a raw body) and cost about three times the CPU of a
// socket message. The desktop shell takes each frame as a POST to its frame
// route. Either way a frame's promise settles once the back end has taken
// it, with the back end's reason when it refused it.
import { openBackEndSocket, postBytes, transport } from '../../bridge/runtime';

export interface FrameSink {
  // `name` is "<file>/<index>"; the bytes are copied before this returns, so
  // the caller may fill `pixels` again at once.
  send(name: string, pixels: Uint8Array<ArrayBuffer>): Promise<void>;
  close(): void;
}

const SOCKET_PATH = '/__orvane/export/socket';
const SOCKET_PROTOCOL = 'orvane-frames';

export function openFrameSink(): Promise<FrameSink> {
  if (transport === 'desktop') return Promise.resolve({ send: (name, pixels) => postBytes(`/__orvane/export/frame/${name}`, pixels), close() {} });
  return openFrameSocket();
}

function openFrameSocket(): Promise<FrameSink> {
  const socket = openBackEndSocket(SOCKET_PATH, SOCKET_PROTOCOL);
  // Answers come in the order the frames went.
  const waiting: { resolve(): void; reject(err: Error): void }[] = [];
  let broken: Error | null = null;
  const fail = (err: Error) => {
    broken ??= err;
    for (const w of waiting.splice(0)) w.reject(broken);
  };
  const sink: FrameSink = {
    send(name, pixels) {
      if (broken) return Promise.reject(broken);
      return new Promise<void>((resolve, reject) => {
        waiting.push({ resolve, reject });
        socket.send(name);
        socket.send(pixels);
      });
    },
    close() {
      fail(new Error('the export frame connection was closed'));
      socket.close();
    },
  };
  socket.onmessage = (ev) => {
    const w = waiting.shift();
    if (!w) return;
    let answer: { error?: string } | null = null;
    try {
      answer = JSON.parse(String(ev.data)) as { error?: string };
    } catch {
      // an answer that is not JSON is a refusal without a reason
    }
    if (answer && answer.error === undefined) w.resolve();
    else w.reject(new Error(answer?.error ?? 'the back end refused a frame'));
  };
  return new Promise<FrameSink>((resolve, reject) => {
    let open = false;
    socket.onopen = () => {
      open = true;
      resolve(sink);
    };
    socket.onclose = (ev) => {
      const err = new Error(ev.reason || (open ? 'the export frame connection to the back end broke off' : 'the back end refused the export frame connection'));
      fail(err);
      if (!open) reject(err);
    };
  });
}
