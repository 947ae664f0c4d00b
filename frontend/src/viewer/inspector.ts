// Slot grouping, search and list stepping for the skeleton inspector.

export type InspectorTab = 'animations' | 'slots';

export interface SlotRow {
  name: string;
  visible: boolean;
}

export interface SlotGroup {
  key: string;
  rows: SlotRow[];
}

export const GROUP_SIZE = 15;

// "arm_L" → ARM; names without "_" group by their first character.
export function groupKey(name: string): string {
  const i = name.indexOf('_');
  return (i >= 0 ? name.slice(0, i) : name.slice(0, 1)).toUpperCase();
}

// Groups in order of first appearance; a group above 15 rows is cut into
// pieces KEY-1, KEY-2, ... of 15 rows each.
export function groupSlots(rows: readonly SlotRow[]): SlotGroup[] {
  const byKey = new Map<string, SlotRow[]>();
  for (const row of rows) {
    const key = groupKey(row.name);
    let list = byKey.get(key);
    if (!list) byKey.set(key, (list = []));
    list.push(row);
  }
  const groups: SlotGroup[] = [];
  for (const [key, list] of byKey) {
    if (list.length <= GROUP_SIZE) {
      groups.push({ key, rows: list });
      continue;
    }
    for (let i = 0; i < list.length; i += GROUP_SIZE) {
      groups.push({ key: `${key}-${i / GROUP_SIZE + 1}`, rows: list.slice(i, i + GROUP_SIZE) });
    }
  }
  return groups;
}

export function sortSlotRows(rows: readonly SlotRow[]): SlotRow[] {
  const collator = new Intl.Collator();
  return [...rows].sort((a, b) => collator.compare(a.name, b.name));
}

// "head || arm" → ["head", "arm"]; blanks and empty pieces dropped.
export function queryPieces(query: string): string[] {
  return query
    .toLowerCase()
    .split('||')
    .map((p) => p.trim())
    .filter((p) => p.length > 0);
}

// Empty query: everything. Only blanks or "||": nothing.
export function matchesQuery(name: string, query: string): boolean {
  if (query === '') return true;
  const pieces = queryPieces(query);
  const lower = name.toLowerCase();
  return pieces.some((p) => lower.includes(p));
}

// Whether a slot picked on the canvas would stay visible under the query; here
// empty pieces are kept, and an empty piece is part of every name.
export function pickKeepsQuery(name: string, query: string): boolean {
  const lower = name.toLowerCase();
  return query
    .toLowerCase()
    .split('||')
    .map((p) => p.trim())
    .some((p) => lower.includes(p));
}

export function nextIndex(length: number, current: number): number {
  if (length === 0) return -1;
  return current < 0 ? 0 : (current + 1) % length;
}

export function previousIndex(length: number, current: number): number {
  if (length === 0) return -1;
  return current < 0 ? length - 1 : (current - 1 + length) % length;
}
