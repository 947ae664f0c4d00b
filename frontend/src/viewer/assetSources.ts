// The browser shell refuses asset files without the token header, which
// neither the runtimes' own requests nor images can send. Each file is
// fetched here with it and handed to the runtime's asset manager as a blob:
// URL under its own path; the desktop window serves the paths as they are.
import { fetchWithToken, transport } from '../bridge/runtime';

// Both runtime lines look a path up in `rawDataUris` before requesting it.
interface RawDataManager {
  setRawDataURI(path: string, data: string): void;
}

// Answers the blob: URLs made (to be revoked once the runtime has read them).
// A file that cannot be fetched is left alone: the runtime's own request then
// fails and reports it as before.
export async function provideFiles(manager: RawDataManager | null, paths: string[]): Promise<string[]> {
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
