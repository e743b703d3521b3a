// What the page's tests share: the page served from the build, headless
// Chromium with a faked clock, the tools run for comparison, and the page's
// pixels read back.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { accessSync, constants, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { chromium } from 'playwright-core';
import { serve } from '../serve.mjs';

function required(name) {
  const value = process.env[name];
  assert.ok(value, `${name} is not set (the tests run from ctest)`);
  return value;
}
export const site = () => required('DIALCLOCK_WEB_SITE');
export const renderTool = () => required('DIALCLOCK_RENDER_TOOL');
export const dialTool = () => required('DIALCLOCK_DIAL_TOOL');
export const dialPicture = () => required('DIALCLOCK_DIAL_PICTURE');
// Where a test file leaves what it made: a folder of its own, emptied.
export function outFolder(name) {
  const folder = join(required('DIALCLOCK_WEB_OUT'), name);
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  return folder;
}

// Debian's Chromium, found on PATH.
export function chromiumPath() {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    const candidate = join(dir, 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  throw new Error('chromium is not on PATH (scripts/setup installs it)');
}

// Headless Chromium with no network of its own (the machine has none).
export function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
           '--disable-quic'],
  });
}

// The zone the page's browser runs in; the moments below are its local times.
export const zone = 'Europe/Berlin';
// A local time in that zone in winter (UTC+1), "2027-01-01 10:09:30.00".
export const localInstant = (text) => new Date(text.replace(' ', 'T') + '+01:00');

// The page served, a browser, and a page whose clock starts at `start`
// (a local time as above), with its console errors collected.
export async function openPage({ start, initScript } = {}) {
  const server = await serve(site(), 0);
  const browser = await launchBrowser();
  const context = await browser.newContext({ timezoneId: zone, viewport: { width: 1200, height: 700 } });
  const page = await context.newPage();
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('requestfailed', (r) => errors.push(`request failed: ${r.url()}`));
  const origin = `http://127.0.0.1:${server.address().port}/`;
  page.on('request', (r) => { if (!r.url().startsWith(origin) && !r.url().startsWith('data:') && !r.url().startsWith('blob:')) errors.push(`request beyond the page: ${r.url()}`); });
  if (initScript) await page.addInitScript(initScript);
  if (start) await page.clock.install({ time: localInstant(start) });
  await page.goto(origin);
  await page.waitForFunction(() => window.dialclockPage && window.dialclockPage.frames > 0);
  return {
    page,
    errors,
    origin,
    async close() {
      await browser.close();
      await new Promise((done) => server.close(done));
    },
  };
}

// Runs body(page) on a page opened as openPage opens it, and closes it
// however body ends; the page must have logged no errors.
export async function withPage(options, body) {
  const run = await openPage(options);
  try {
    await body(run.page);
  } finally {
    await run.close();
  }
  assert.deepEqual(run.errors, [], 'the page logs no errors');
}

// The pixels of a canvas as RGBA.
export async function canvasPixels(page, selector = '#screen') {
  const { width, height, data } = await page.evaluate((s) => {
    const c = document.querySelector(s);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height);
    return { width: c.width, height: c.height, data: Array.from(d.data) };
  }, selector);
  return { width, height, data: Uint8Array.from(data) };
}

// The pixels of a PNG file, decoded by the page's browser (as RGBA).
export async function pngPixels(page, file) {
  const base64 = readFileSync(file).toString('base64');
  const { width, height, data } = await page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
      { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    return { width: image.width, height: image.height,
             data: Array.from(context.getImageData(0, 0, image.width, image.height).data) };
  }, base64);
  return { width, height, data: Uint8Array.from(data) };
}

// dialclock-render's screen at a local moment, as a PNG in folder.
export function render(folder, at, { passes = 1, dial = dialPicture() } = {}) {
  const out = join(folder, `render-${at.replace(/[ :.]/g, '-')}-${passes}.png`);
  const run = spawnSync(renderTool(), ['--at', at, '--dial', dial, '--passes', String(passes), '--out', out],
                        { encoding: 'utf8' });
  return { out, status: run.status, stdout: run.stdout, stderr: run.stderr };
}

// dialclock-dial from-png: the dial picture made and what it said.
export function fromPng(folder, png) {
  const out = join(folder, 'from-png.4BL');
  const stdout = execFileSync(dialTool(), ['from-png', png, out], { encoding: 'utf8' });
  return { bytes: readFileSync(out), stdout };
}

// Asserts that two pictures are the same pixels; says how many differ.
export function assertSamePixels(actual, expected, what) {
  assert.equal(actual.width, expected.width, `${what}: width`);
  assert.equal(actual.height, expected.height, `${what}: height`);
  let differ = 0;
  for (let i = 0; i < actual.data.length; i += 4) {
    if (actual.data[i] !== expected.data[i] || actual.data[i + 1] !== expected.data[i + 1] ||
        actual.data[i + 2] !== expected.data[i + 2]) differ += 1;
  }
  assert.equal(differ, 0, `${what}: ${differ} pixels differ`);
}

export const record = (page) => page.evaluate(() => ({ ...window.dialclockPage, dial: null }));
