import { mount } from 'svelte';
import App from './App.svelte';
import { ready } from './bridge/runtime';
import { followSession, restoreSession } from './shell/session';
import { followScanImports } from './library/library';

// Events must be flowing before the first screen asks for anything; a reload
// shows again what this run had listed.
ready()
  .then(() => restoreSession())
  .finally(() => {
    followSession();
    followScanImports();
    mount(App, { target: document.getElementById('app')! });
  });
