// "Panel glass": the frosted blur behind the panels and buttons that float over
// the viewer. Blurring a canvas that changes every frame is the costliest thing
// a software renderer (SwiftShader, llvmpipe) does for this page, so "auto"
// turns it off there; "on" and "off" are the user's choice. The choice lives in
// the page's local storage.
import { writable, type Writable } from 'svelte/store';
import { afterNextPaint, whenStarted } from './startup';

export type PanelGlass = 'auto' | 'on' | 'off';

export const PANEL_GLASS_CHOICES: { value: PanelGlass; label: string }[] = [
  { value: 'auto', label: 'AUTO' },
  { value: 'on', label: 'ON' },
  { value: 'off', label: 'OFF' },
];

const STORAGE_KEY = 'orvane.panelGlass';
// Class on the document element while the blur is off (rules in theme.css).
export const NO_GLASS_CLASS = 'no-glass';

const SOFTWARE_RENDERERS = /swiftshader|llvmpipe|softpipe|software/i;

export function isSoftwareRenderer(renderer: string): boolean {
  return SOFTWARE_RENDERERS.test(renderer);
}

export function glassEnabled(choice: PanelGlass, softwareRenderer: boolean): boolean {
  return choice === 'on' || (choice === 'auto' && !softwareRenderer);
}

function rendererNameOf(gl: WebGLRenderingContext | WebGL2RenderingContext): string {
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  return String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? '');
}

// The renderer's name as the viewer's own context gave it, once asked; the
// context to ask until then.
let viewerRenderer: string | null = null;
let viewerContext: WebGLRenderingContext | WebGL2RenderingContext | null = null;

// Called by the viewer with each context it makes: asking a live context
// costs one wait for the GPU process (left until the name is wanted, after
// the start), while a throwaway one holds the main thread for a few hundred
// milliseconds on a software renderer.
export function noteRenderer(gl: WebGLRenderingContext | WebGL2RenderingContext): void {
  if (viewerRenderer === null) viewerContext ??= gl;
}

// The WebGL renderer's name: the viewer's, else read from a throwaway context
// (empty when the page has no WebGL).
export function webglRendererName(): string {
  const gl = viewerContext;
  viewerContext = null;
  if (viewerRenderer === null && gl && !gl.isContextLost()) {
    try {
      viewerRenderer = rendererNameOf(gl);
    } catch {
      // a lost context answers nothing; the probe below still can
    }
  }
  if (viewerRenderer !== null) return viewerRenderer;
  try {
    const canvas = document.createElement('canvas');
    const gl = canvas.getContext('webgl');
    if (!gl) return '';
    const name = rendererNameOf(gl);
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    return name;
  } catch {
    return '';
  }
}

function storedChoice(): PanelGlass {
  try {
    const v = localStorage.getItem(STORAGE_KEY);
    return v === 'on' || v === 'off' ? v : 'auto';
  } catch {
    return 'auto';
  }
}

export const panelGlass: Writable<PanelGlass> = writable(storedChoice());

let software: boolean | null = null;
let probing = false;

// Keeps the document's class in step with the choice; call once at start.
// "auto" keeps the blur off until the start is over: before the first frame
// the blur would only blur an empty canvas, and by then the viewer's context
// names the renderer (a page that showed nothing probes with a context of its
// own, which must not compete with the viewer's for the GPU process).
export function followPanelGlass(root: HTMLElement = document.documentElement): () => void {
  let current: PanelGlass = 'auto';
  let live = true;
  const apply = () => root.classList.toggle(NO_GLASS_CLASS, !glassEnabled(current, software ?? true));
  const off = panelGlass.subscribe((choice) => {
    current = choice;
    try {
      localStorage.setItem(STORAGE_KEY, choice);
    } catch {
      // private mode: the choice lasts for this page only
    }
    // The renderer is only probed when "auto" has to decide.
    if (choice === 'auto' && software === null && !probing) {
      probing = true;
      void whenStarted()
        .then(afterNextPaint)
        .then(() => {
          software = isSoftwareRenderer(webglRendererName());
          if (live) apply();
        });
    }
    apply();
  });
  return () => {
    live = false;
    off();
  };
}
