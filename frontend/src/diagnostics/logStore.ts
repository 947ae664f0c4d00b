// The log console's entries: plain messages, and the asset-file messages of one
// folder folded into a single "ASSET_GROUP" entry.
import { writable } from 'svelte/store';
import { logStore, type LogEntry } from '../shell/stores';
import { EventsOn } from '../bridge/runtime';
import type { LogPayload } from '../bridge/records';
import { ASSET_REMOVAL_PREFIX, ASSET_REQUEST_BANNER } from './logBanner';

export const LOG_LIMIT = 150;

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// Either prefix (without its ": "), then ": " and a path with at least three
// separators whose last three parts are not empty.
const ASSET_MESSAGE = new RegExp(
  `(?:${escapeRegExp(ASSET_REQUEST_BANNER.replace(/: $/, ''))}|${escapeRegExp(ASSET_REMOVAL_PREFIX.replace(/: $/, ''))}): ` +
    '(.*/([^/]+)/([^/]+)/([^/]+))$',
);

export interface AssetMessage {
  path: string;
  label: string;
  fileName: string;
  removal: boolean;
}

export function parseAssetMessage(message: string): AssetMessage | null {
  const m = ASSET_MESSAGE.exec(message);
  if (!m) return null;
  return { path: m[1], label: `${m[2]}/${m[3]}`, fileName: m[4], removal: message.includes('Removing') };
}

// The wall-clock time as hours, minutes and seconds on a 24-hour clock. Put
// together by hand: the first date formatter a page builds loads the locale
// data, which cost the start about 80 ms on the first log line.
export function logTimestamp(now: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(now.getHours())}:${two(now.getMinutes())}:${two(now.getSeconds())}`;
}

// The list after one more message; the list given is not changed.
export function appendLog(entries: LogEntry[], message: string, level = 'info', now = new Date()): LogEntry[] {
  const timestamp = logTimestamp(now);
  const id = now.getTime() + Math.random();
  const asset = parseAssetMessage(message);
  let next: LogEntry[];
  if (asset) {
    const child = asset.removal ? `[-] ${asset.fileName}` : asset.fileName;
    const at = entries.findIndex((e) => e.type === 'ASSET_GROUP' && e.label === asset.label);
    if (at >= 0) {
      const group = entries[at];
      if (group.children.includes(child)) return entries;
      next = entries.slice();
      next[at] = { ...group, children: [...group.children, child] };
    } else {
      next = [
        ...entries,
        {
          id,
          timestamp,
          type: 'ASSET_GROUP',
          level: asset.removal ? 'warn' : 'info',
          label: asset.label,
          rootPath: asset.path.replace(asset.fileName, ''),
          children: [child],
          expanded: false,
        },
      ];
    }
  } else {
    next = [...entries, { id, timestamp, type: 'SYSTEM', level, label: message, children: [], expanded: false }];
  }
  return next.length > LOG_LIMIT ? next.slice(next.length - LOG_LIMIT) : next;
}

export function addLog(message: string, level = 'info'): void {
  logStore.update((entries) => appendLog(entries, message, level));
}

export function clearLogs(): void {
  logStore.set([]);
}

// Only asset groups open and close.
export function toggleEntry(entries: LogEntry[], id: number): LogEntry[] {
  return entries.map((e) => (e.id === id && e.type === 'ASSET_GROUP' ? { ...e, expanded: !e.expanded } : e));
}

// The levels the console's filter offers; "all" shows every entry.
export type LogFilter = 'all' | 'info' | 'warn' | 'error';
export const logFilter = writable<LogFilter>('all');

export function filterLogs(entries: LogEntry[], filter: LogFilter): LogEntry[] {
  return filter === 'all' ? entries : entries.filter((e) => e.level === filter);
}

let following = false;

// Records every "link:log" from the page's start, whether or not the Logs
// tab is open: what happened while the user looked elsewhere is what they
// open it to find.
export function followLogEvents(): void {
  if (following) return;
  following = true;
  EventsOn('link:log', (payload) => {
    const p = payload as LogPayload | null | undefined;
    if (!p || !p.message) return;
    addLog(p.message, p.level || 'info');
  });
}
