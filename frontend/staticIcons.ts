// Builds each Lucide icon as a component whose shapes are fixed markup. The
// package's own components build every icon from data at run time (derived
// attribute sets, a keyed list of dynamic elements), which made the icons a
// large share of building the first screen; fixed markup is one cloned
// template. Same element, attributes and classes as the package makes.
import { readFileSync } from 'node:fs';
import type { Plugin } from 'vite';

const ICON_FILE = /[\\/]@lucide[\\/]svelte[\\/]dist[\\/]icons[\\/][^\\/]+\.svelte$/;

interface IconData {
  name: string;
  size?: number;
  node: [string, Record<string, string>][];
  aliases?: string[];
}

const escapeAttr = (value: string) => value.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

export function staticIconSource(data: IconData): string {
  const box = data.size ?? 24;
  const shapes = data.node
    .map(([tag, attrs]) => `<${tag} ${Object.entries(attrs).map(([k, v]) => `${k}="${escapeAttr(String(v))}"`).join(' ')} />`)
    .join('');
  const classes = ['lucide-icon', 'lucide', `lucide-${data.name}`, ...(data.aliases ?? []).filter((a) => a.trim() !== '').map((a) => `lucide-${a}`)].join(' ');
  const attrs =
    `xmlns="http://www.w3.org/2000/svg" {width} {height} viewBox="0 0 ${box} ${box}" fill="none" stroke={color} ` +
    `stroke-width={stroke} stroke-linecap="round" stroke-linejoin="round" class={['${classes}', className]} aria-hidden={named ? undefined : 'true'}`;
  return `<script>
  let { size = 24, width = size, height = size, color = 'currentColor', strokeWidth = 2, absoluteStrokeWidth = false, class: className = undefined, children = undefined, ...rest } = $props();
  const stroke = $derived.by(() => {
    if (!absoluteStrokeWidth) return strokeWidth;
    const scaled = (Number(strokeWidth) * ${box}) / Number(size);
    return Number.isFinite(scaled) ? scaled : strokeWidth;
  });
  const named = $derived(!!children || Object.keys(rest).some((k) => (k.startsWith('aria-') || k === 'role' || k === 'title') && rest[k] != null));
  // Only an icon given other attributes spreads them: a spread makes every
  // attribute of the element follow the props at run time.
  const spread = $derived(Object.keys(rest).length > 0);
</script>
{#if spread}<svg ${attrs} {...rest}>${shapes}{@render children?.()}</svg>{:else}<svg ${attrs}>${shapes}{@render children?.()}</svg>{/if}
`;
}

export function staticIcons(): Plugin {
  return {
    name: 'static-lucide-icons',
    enforce: 'pre',
    load(id) {
      if (!ICON_FILE.test(id)) return null;
      const source = readFileSync(id, 'utf8');
      const match = /export const __iconData = (\{.*?\});\s*$/m.exec(source);
      if (!match) return null;
      return staticIconSource(JSON.parse(match[1]) as IconData);
    },
  };
}
