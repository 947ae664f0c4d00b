// The browser shell refuses asset files without the token header, which
// neither the runtimes' own requests nor images can send. Texts and binaries
// are fetched here with it in place of the runtime's downloader; page images
// are fetched ahead and handed to the asset manager as blob: URLs under their
// own paths. The desktop window serves the paths as they are.
import { fetchWithToken, transport } from '../bridge/runtime';

type Fail = (status: number, responseText: string) => void;

// What both runtime lines call to download a text or a binary file (the 4.x
// downloader, the 3.8 asset manager itself).
export interface Downloads {
  downloadText(url: string, success: (data: string) => void, error: Fail): void;
  downloadBinary(url: string, success: (data: Uint8Array) => void, error: Fail): void;
}

function download<T>(read: (res: Response) => Promise<T>) {
  return (url: string, success: (data: T) => void, error: Fail): void => {
    fetchWithToken(url)
      .then(async (res) => (res.ok ? { ok: true as const, data: await read(res) } : { ok: false as const, status: res.status, text: await res.text() }))
      // The callbacks run outside the chain, so a runtime that throws in one
      // is not reported as a failed download as well.
      .then(
        (got) => (got.ok ? success(got.data) : error(got.status, got.text)),
        () => error(0, ''),
      );
  };
}

export function downloadWithToken(downloads: Downloads | null | undefined): void {
  if (transport !== 'web' || !downloads) return;
  downloads.downloadText = download((res) => res.text());
  downloads.downloadBinary = download(async (res) => new Uint8Array(await res.arrayBuffer()));
}

// Both runtime lines look an image path up in `rawDataUris` before loading it.
interface RawDataManager {
  setRawDataURI(path: string, data: string): void;
}

// Answers the blob: URLs made (to be revoked once the images are loaded). An
// image that cannot be fetched is left alone: the runtime's own request then
// fails and reports it as before.
export async function provideImages(manager: RawDataManager | null, paths: string[]): Promise<string[]> {
  if (transport !== 'web' || !manager) return [];
  const made: string[] = [];
  await Promise.all(
    [...new Set(paths)].map(async (path) => {
      try {
        const res = await fetchWithToken(path);
        if (!res.ok) return;
        const url = URL.createObjectURL(await res.blob());
        made.push(url);
        manager.setRawDataURI(path, url);
      } catch {
        // reported by the runtime's own request
      }
    }),
  );
  return made;
}
