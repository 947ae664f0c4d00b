import { describe, expect, it } from 'vitest';
import { NO_GLASS_CLASS, followPanelGlass, panelGlass } from '../../src/shell/panelGlass';
import { startOver } from '../../src/shell/startup';

// A document element as far as the class list goes.
function root() {
  const classes = new Set<string>();
  return {
    classes,
    el: { classList: { toggle: (name: string, on: boolean) => (on ? classes.add(name) : classes.delete(name)) } } as unknown as HTMLElement,
  };
}

describe('panel glass', () => {
  it('"auto" keeps the blur off until the start is over, then follows the renderer; "on" and "off" hold at once', async () => {
    const page = root();
    const stop = followPanelGlass(page.el);
    expect(page.classes.has(NO_GLASS_CLASS)).toBe(true);
    startOver();
    // No WebGL here: an unnamed renderer is not a software one. It is asked
    // after the next paint.
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(page.classes.has(NO_GLASS_CLASS)).toBe(false);
    panelGlass.set('off');
    expect(page.classes.has(NO_GLASS_CLASS)).toBe(true);
    panelGlass.set('on');
    expect(page.classes.has(NO_GLASS_CLASS)).toBe(false);
    stop();
  });
});
