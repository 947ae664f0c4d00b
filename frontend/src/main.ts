import { mount } from 'svelte';
import { get } from 'svelte/store';
import App from './App.svelte';
import { ready } from './bridge/runtime';
import { followSession, restoreSession } from './shell/session';
import { followScanImports } from './library/library';
import { listenForDiscoveredAssets } from './library/discovery';
import { activeAsset } from './shell/stores';
import { prepareShowing } from './viewer/assetFetch';
import { startOver } from './shell/startup';
import { askPlatform } from './shell/platform';
import { loadSpineRuntime, runtimeLineFor } from './viewer/runtimeLoader';
import { earlyRuntimeLine } from './viewer/earlyCanvas';

// Scans report assets whether or not the import panel was ever opened.
listenForDiscoveredAssets();
// Events must be flowing before the first screen asks for anything; a reload
// shows again what this run had listed. The session is asked for meanwhile,
// and the asset it shows starts loading before the screen is built.
const events = ready();
const session = restoreSession().then(() => {
  const shown = get(activeAsset);
  if (shown) prepareShowing(shown);
});
// The screen is styled for the platform from its first paint, unless the
// answer is slow to come.
const platform = Promise.race([askPlatform().catch(() => {}), new Promise((resolve) => setTimeout(resolve, 2000))]);
// The screen is built once the page has finished loading: a browser that
// shows a page as loading keeps drawing its own indicator (a whole window's
// frame each time on a software renderer) through the build, in the way of
// the first frames. A load that stalls holds the screen back no longer than
// LOAD_LATEST_MS.
const LOAD_LATEST_MS = 1000;
const loaded = new Promise<void>((resolve) => {
  if (document.readyState === 'complete') return resolve();
  window.addEventListener('load', () => setTimeout(resolve, 0), { once: true });
  setTimeout(resolve, LOAD_LATEST_MS);
});
// A runtime chunk the page's first script asked for is in (or nearly) by
// now: with it loaded before the screen is built, the viewer makes its
// player in the same task, before the GPU process is busy painting the
// page's first frame. Elsewhere the screen does not wait for a runtime.
const RUNTIME_LATEST_MS = 300;
const runtime = session.then(() => {
  const shown = get(activeAsset);
  const line = runtimeLineFor(shown?.version);
  if (!shown || !line || earlyRuntimeLine() !== line) return;
  return Promise.race([loadSpineRuntime(shown.version), new Promise((resolve) => setTimeout(resolve, RUNTIME_LATEST_MS))]);
});
Promise.all([events, session, platform, loaded, runtime]).finally(() => {
  followSession();
  followScanImports();
  mount(App, { target: document.getElementById('app')! });
  if (!get(activeAsset)) startOver();
});
