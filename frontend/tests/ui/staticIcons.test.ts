import { describe, expect, it } from 'vitest';
import { render } from 'svelte/server';
import type { Component } from 'svelte';
import PackageIcon from '../../node_modules/@lucide/svelte/dist/Icon.svelte';
import X from '@lucide/svelte/icons/x';
import CircleCheck from '@lucide/svelte/icons/circle-check';
import { Search } from '@lucide/svelte';

// The element an icon renders: its tag's attributes (order aside) and the
// markup inside, without the renderer's comment anchors.
function shape(html: string): { attrs: Record<string, string>; inner: string } {
  const clean = html.replace(/<!--[^>]*-->/g, '');
  const open = /^<svg([^>]*)>/.exec(clean);
  if (!open) throw new Error(`no svg in ${clean}`);
  const attrs: Record<string, string> = {};
  for (const m of open[1].matchAll(/([\w:-]+)="([^"]*)"/g)) attrs[m[1]] = m[2];
  if (attrs.class) attrs.class = attrs.class.split(/\s+/).filter(Boolean).sort().join(' ');
  return { attrs, inner: clean.slice(open[0].length).replace(/<\/svg>$/, '').replace(/\s*\/>/g, '></path>') };
}

const ICONS: [string, Component<Record<string, unknown>>, string][] = [
  ['x', X as unknown as Component<Record<string, unknown>>, 'x'],
  ['circle-check', CircleCheck as unknown as Component<Record<string, unknown>>, 'circle-check'],
  ['search (from the index)', Search as unknown as Component<Record<string, unknown>>, 'search'],
];

const PROPS: Record<string, unknown>[] = [
  {},
  { size: 14 },
  { size: 16, strokeWidth: 2.5, class: 'lead' },
  { 'aria-hidden': 'true', size: 12 },
  { 'aria-label': 'Close', role: 'img' },
  { size: 48, absoluteStrokeWidth: true, color: 'red' },
];

describe('icons built as fixed markup', () => {
  for (const [label, Icon, name] of ICONS) {
    it(`render ${label} as the package's own component does`, async () => {
      const source = await import(`../../node_modules/@lucide/svelte/dist/icons/${name}.svelte?raw`);
      const data = JSON.parse(/export const __iconData = (\{.*?\});\s*$/m.exec(source.default)![1]);
      for (const props of PROPS) {
        const ours = shape(render(Icon, { props }).body);
        const theirs = shape(render(PackageIcon as unknown as Component<Record<string, unknown>>, { props: { ...props, icon: data } }).body);
        expect(ours, JSON.stringify(props)).toEqual(theirs);
      }
    });
  }
});
