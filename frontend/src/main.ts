import { mount } from 'svelte';
import App from './App.svelte';
import { ready } from './bridge/runtime';

// Events must be flowing before the first screen asks for anything.
ready().finally(() => {
  mount(App, { target: document.getElementById('app')! });
});
