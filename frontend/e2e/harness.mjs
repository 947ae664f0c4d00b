// Starts a real orvane-web with its own configuration folder and drives it
// with Debian's Chromium through playwright-core.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

export const ROOT = process.env.ORVANE_ROOT ?? resolve(import.meta.dirname, '../..');
export const FIXTURES = resolve(ROOT, '../shared/fixtures');
const BIN = process.env.ORVANE_WEB_BIN ?? join(ROOT, 'build/orvane-web');

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
];

export const WEB_BIN = BIN;

// Starts orvane-web (or the build at `bin`) with `args`; resolves with { url,
// origin, token, port, stdout and stderr (every line so far, growing), stop }.
export async function startServer({ env = {}, configDir, bin = BIN, args = [] } = {}) {
  const dir = configDir ?? mkdtempSync(join(tmpdir(), 'orvane-e2e-'));
  const proc = spawn(bin, args, {
    env: { ...process.env, XDG_CONFIG_HOME: dir, HOME: dir, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const lines = [];
  const rl = createInterface({ input: proc.stdout });
  const ready = new Promise((res, rej) => {
    const timer = setTimeout(() => rej(new Error('orvane-web did not start')), 15000);
    rl.on('line', (line) => {
      lines.push(line);
      const m = /^ORVANE WEB: (http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-zA-Z]+))$/.exec(line);
      if (m) {
        clearTimeout(timer);
        res({ url: m[1], port: Number(m[2]), token: m[3] });
      }
    });
    proc.on('exit', (code) => rej(new Error(`orvane-web exited with ${code}`)));
  });
  const errLines = [];
  createInterface({ input: proc.stderr }).on('line', (line) => {
    errLines.push(line);
    process.stderr.write(`${line}\n`);
  });
  const info = await ready;
  return {
    ...info,
    origin: `http://127.0.0.1:${info.port}`,
    configDir: dir,
    stdout: lines,
    stderr: errLines,
    proc,
    async stop() {
      proc.kill('SIGTERM');
      await exited(proc);
      if (!configDir) rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Resolves once the child process has ended (by itself or by a signal).
export function exited(proc) {
  return new Promise((r) => (proc.exitCode !== null || proc.signalCode !== null ? r() : proc.once('exit', r)));
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS, headless: true });
}

// Server + browser + a page at the app's URL; call close() when done.
export async function openApp(options = {}) {
  const server = await startServer(options);
  const browser = await launchBrowser();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  // Runs in the page before its own scripts (to watch from the very start).
  if (options.initScript) await context.addInitScript(options.initScript);
  const page = await context.newPage();
  const consoleLines = [];
  page.on('console', (msg) => consoleLines.push(`${msg.type()}: ${msg.text()}`));
  page.on('pageerror', (err) => consoleLines.push(`pageerror: ${err.message}`));
  // The console names no address for a failed request; this does.
  page.on('response', (res) => res.status() >= 400 && consoleLines.push(`response ${res.status()}: ${res.url()}`));
  // Set-up that must come before the page loads (routes to hold a request).
  await options.beforeGoto?.(page);
  await page.goto(server.url);
  return {
    server,
    browser,
    page,
    consoleLines,
    async close() {
      await browser.close();
      await server.stop();
    },
  };
}

// A bridge call from the test itself (header token), as another client would.
export async function bridgeCall(server, name, args = []) {
  const res = await fetch(`${server.origin}/__orvane/call`, {
    method: 'POST',
    headers: { 'X-Orvane-Token': server.token, 'Content-Type': 'application/json' },
    body: JSON.stringify({ name, args }),
  });
  return res.json();
}

// The asset-route URL of a local file, escaped as one path segment.
export function assetUrl(path) {
  return '/spine-assets/' + encodeURIComponent(path).replace(/%3A/g, ':');
}
