// The page-image worker (see pageDecoder.ts): fetches a page image, decodes
// it with straight alpha and, when asked, reads whether its colour is
// premultiplied, all off the page's main thread; the bitmap is handed over,
// not copied.
import { texelsPremultiplied } from './pageImageCheck';
import type { PageReply, PageRequest } from './pageDecoder';

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<PageRequest>) => void) | null;
  postMessage(reply: PageReply, transfer?: Transferable[]): void;
};

async function decode({ id, url, headers, texels }: PageRequest): Promise<void> {
  let res: Response;
  try {
    res = await fetch(url, { headers, credentials: 'omit' });
  } catch {
    // Some shells serve their files where a worker cannot reach them.
    return scope.postMessage({ id, unreachable: true });
  }
  if (!res.ok) return scope.postMessage({ id, status: res.status });
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(await res.blob(), { premultiplyAlpha: 'none' });
  } catch (err) {
    return scope.postMessage({ id, damaged: err instanceof Error ? err.message : String(err) });
  }
  let premultiplied: boolean | null | undefined;
  if (texels) {
    try {
      premultiplied = await texelsPremultiplied(bitmap, () => Promise.resolve());
    } catch {
      // left to the page to read
    }
  }
  scope.postMessage({ id, bitmap, premultiplied }, [bitmap]);
}

scope.onmessage = (e) => void decode(e.data);
