// The web page's budgets, in headless Chromium on this machine:
//   size         the page's files compressed (gzip -9 and brotli), at most 300 KB with gzip
//   first frame  from the start of the navigation to the clock's first picture on the
//                canvas, the median of FRAME_RUNS loads (default 5), at most 100 ms
//   idle CPU     processor time of the browser's processes over IDLE_SECONDS (default
//                300) with the clock's page open, beside the same for an empty page
//                (reported, not held to a figure)
//
//   node bench/web_bench.mjs [SITE]   (SITE: the built page, default build/web/web/site)
//
// Exits non-zero when the size or the first frame is over its budget.
import { readdirSync, readFileSync, writeFileSync, mkdtempSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { tmpdir } from 'node:os';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { serve } from '../web/serve.mjs';
import { launchBrowser } from '../web/tests/support.mjs';

const root = resolve(fileURLToPath(import.meta.url), '../..');
const site = resolve(process.argv[2] ?? join(root, 'build/web/web/site'));
const frameRuns = Number(process.env.FRAME_RUNS ?? 5);
const idleSeconds = Number(process.env.IDLE_SECONDS ?? 300);
const sizeBudget = 300 * 1024;
const frameBudget = 100;
let over = false;

// ---- size
let gzipTotal = 0;
let brotliTotal = 0;
let rawTotal = 0;
for (const name of readdirSync(site).sort()) {
  const bytes = readFileSync(join(site, name));
  const gz = gzipSync(bytes, { level: 9 }).length;
  const br = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  rawTotal += bytes.length;
  gzipTotal += gz;
  brotliTotal += br;
  console.log(`  ${name.padEnd(16)} ${String(bytes.length).padStart(7)} B, gzip ${String(gz).padStart(6)} B, brotli ${String(br).padStart(6)} B`);
}
const kb = (n) => (n / 1024).toFixed(1);
console.log(`size: ${kb(rawTotal)} KB, gzip ${kb(gzipTotal)} KB, brotli ${kb(brotliTotal)} KB (budget ${kb(sizeBudget)} KB with gzip)`);
if (gzipTotal > sizeBudget) {
  console.log('size: OVER BUDGET');
  over = true;
}

// ---- the browser
const emptyFolder = mkdtempSync(join(tmpdir(), 'dialclock-empty-'));
writeFileSync(join(emptyFolder, 'index.html'), '<!doctype html><title>empty</title><link rel="icon" href="data:,">\n');
const server = await serve(site, 0);
const emptyServer = await serve(emptyFolder, 0);
const url = (s) => `http://127.0.0.1:${s.address().port}/`;
const launch = launchBrowser;

// ---- first frame
const frames = [];
{
  const browser = await launch();
  for (let i = 0; i < frameRuns + 1; i += 1) {
    const context = await browser.newContext({ viewport: { width: 1200, height: 700 } });
    const page = await context.newPage();
    await page.goto(url(server));
    const at = await page.waitForFunction(() => window.dialclockPage && window.dialclockPage.firstFrame)
      .then((h) => h.jsonValue());
    if (i > 0) frames.push(at); // the first load warms the browser's caches of its own
    await context.close();
  }
  await browser.close();
}
frames.sort((a, b) => a - b);
const median = frames[Math.floor(frames.length / 2)];
console.log(`first frame: median ${median.toFixed(1)} ms of ${frames.map((f) => f.toFixed(1)).join(', ')} (budget ${frameBudget} ms)`);
if (median > frameBudget) {
  console.log('first frame: OVER BUDGET');
  over = true;
}

// ---- idle CPU: each page in a browser of its own, side by side
const ticksPerSecond = 100;
function treeTicks(pid) {
  const parent = new Map();
  const ticks = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(entry), Number(fields[1]));
      ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
    } catch {
      // gone meanwhile
    }
  }
  let total = 0;
  for (const [p, t] of ticks) {
    for (let q = p; q > 1; q = parent.get(q) ?? 0) {
      if (q === pid) {
        total += t;
        break;
      }
    }
  }
  return total;
}
// The processes whose parent is pid.
function childrenOf(pid) {
  const children = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) children.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return children;
}
if (idleSeconds > 0) {
  const pages = [];
  for (const [name, target] of [['clock page', url(server)], ['empty page', url(emptyServer)]]) {
    const before = new Set(childrenOf(process.pid));
    const browser = await launch();
    const [pid] = childrenOf(process.pid).filter((c) => !before.has(c));
    const page = await (await browser.newContext()).newPage();
    await page.goto(target);
    pages.push({ name, browser, pid });
  }
  await new Promise((done) => setTimeout(done, 10_000)); // past the start
  for (const p of pages) p.before = treeTicks(p.pid);
  await new Promise((done) => setTimeout(done, idleSeconds * 1000));
  for (const p of pages) {
    p.after = treeTicks(p.pid);
    const ms = ((p.after - p.before) * 1000) / ticksPerSecond;
    console.log(`idle CPU over ${idleSeconds} s, ${p.name}: ${ms.toFixed(0)} ms (${(ms / (idleSeconds / 60)).toFixed(1)} ms a minute)`);
    await p.browser.close();
  }
}
await new Promise((done) => server.close(done));
await new Promise((done) => emptyServer.close(done));
process.exit(over ? 1 : 0);
