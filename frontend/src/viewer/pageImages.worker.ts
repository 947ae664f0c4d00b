// Checks page images away from the page's thread (see pageImageCheck.ts).
import { inspectPageImage } from './pageImageCheck';

interface Request {
  id: number;
  urls: string[];
  samplePma: boolean;
}

self.onmessage = async (event: MessageEvent<Request>) => {
  const { id, urls, samplePma } = event.data;
  const reports = await Promise.all(urls.map((url) => inspectPageImage(url, samplePma)));
  self.postMessage({ id, reports });
};
