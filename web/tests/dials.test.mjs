// Your own dial and any moment: a bad dial file shows the clock's report, a
// PNG becomes the dial dialclock-dial from-png makes, and the moment field
// shows what dialclock-render shows, downloadable as PNG. The screenshot of
// the page for the README is made here.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { spawnSync } from 'node:child_process';
import { assertSamePixels, canvasPixels, dialTool, fromPng, localInstant, withPage, outFolder, pngPixels, record,
         render } from './support.mjs';

const folder = outFolder('dials');

test('a dial the clock refuses shows its report on the canvas and beside it', async () => {
  await withPage({ start: '2027-01-01 10:09:30.00' }, async (page) => {
    await page.clock.pauseAt(localInstant('2027-01-01 10:09:31.00'));
    const bad = join(folder, 'BAD.4BL');
    writeFileSync(bad, 'not a picture\n');
    await page.getByLabel(/A \.4BL picture or a 320 × 200 PNG/).setInputFiles(bad);
    await page.waitForFunction(() => window.dialclockPage.status > 0);
    const rendered = render(folder, '2027-01-01 10:09:31.00', { dial: bad });
    assert.notEqual(rendered.status, 0);
    assert.equal((await record(page)).status, rendered.status);
    assert.equal(await page.locator('#report').textContent(), rendered.stderr.trim());
    assert.ok(await page.locator('#report').isVisible());
    assertSamePixels(await canvasPixels(page), await pngPixels(page, rendered.out), 'the report on the screen');
  });
});

test('a PNG dial converts as dialclock-dial from-png converts it', async () => {
  await withPage({ start: '2027-01-01 10:09:30.00' }, async (page) => {
    await page.clock.pauseAt(localInstant('2027-01-01 10:09:31.00'));
    // A picture with colours off the palette, and one of the wrong size.
    const made = await page.evaluate(async () => {
      const picture = async (w, h) => {
        const canvas = new OffscreenCanvas(w, h);
        const c = canvas.getContext('2d');
        for (let x = 0; x < w; x += 8) {
          c.fillStyle = `rgb(${(x * 7) % 256}, ${(x * 3) % 256}, ${255 - (x % 256)})`;
          c.fillRect(x, 0, 8, h);
        }
        c.fillStyle = '#00aa00';
        c.fillRect(20, 20, 40, 40);
        const blob = await canvas.convertToBlob({ type: 'image/png' });
        return Array.from(new Uint8Array(await blob.arrayBuffer()));
      };
      return { good: await picture(320, 200), small: await picture(100, 50) };
    });
    const good = join(folder, 'dial.png');
    const small = join(folder, 'small.png');
    writeFileSync(good, Uint8Array.from(made.good));
    writeFileSync(small, Uint8Array.from(made.small));
    const tool = fromPng(folder, good);
    assert.match(tool.stdout, /moved \d+ pixels/);

    const chooser = page.getByLabel(/A \.4BL picture or a 320 × 200 PNG/);
    await chooser.setInputFiles(small);
    const refused = spawnSync(dialTool(), ['from-png', small, join(folder, 'small.4BL')], { encoding: 'utf8' });
    await page.waitForFunction(() => document.querySelector('#dial-note').textContent !== '');
    assert.equal(await page.locator('#dial-note').textContent(),
                 refused.stderr.trim().replace(/^dialclock-dial: .*small\.png: /, 'small.png: '));

    await chooser.setInputFiles(good);
    await page.waitForFunction(() => window.dialclockPage.dial && window.dialclockPage.dial.length === 16391);
    const dial = Uint8Array.from(await page.evaluate(() => Array.from(window.dialclockPage.dial)));
    assert.deepEqual(dial, Uint8Array.from(tool.bytes));
    assert.ok((await page.locator('#dial-note').textContent()).includes(tool.stdout.trim()), 'the note says what the tool says');
    const dialFile = join(folder, 'from-png.4BL');
    const rendered = render(folder, '2027-01-01 10:09:31.00', { dial: dialFile });
    assertSamePixels(await canvasPixels(page), await pngPixels(page, rendered.out), 'the clock on the PNG dial');
  });
});

test('any moment shows as dialclock-render shows it, as a PNG download too', async () => {
  await withPage({ start: '2027-01-01 10:09:30.00' }, async (page) => {
    await page.clock.pauseAt(localInstant('2027-01-01 10:09:31.00'));
    await page.getByLabel('Local date and time').fill('2031-07-14T23:59:59.5');
    await page.getByRole('button', { name: 'Show' }).click();
    const rendered = render(folder, '2031-07-14 23:59:59.50');
    assertSamePixels(await canvasPixels(page, '#moment-screen'), await pngPixels(page, rendered.out), 'the moment');
    assert.equal(await page.locator('#moment-text').textContent(), rendered.stdout.trim());
    const link = page.getByRole('link', { name: 'Download this picture (PNG)' });
    await link.waitFor();
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    const saved = join(folder, 'moment.png');
    await download.saveAs(saved);
    assertSamePixels(await pngPixels(page, saved), await pngPixels(page, rendered.out), 'the downloaded PNG');

    // The page as the README shows it.
    await page.getByLabel('Local date and time').fill('2027-01-01T10:09:31');
    await page.getByRole('button', { name: 'Show' }).click();
    await page.evaluate(() => { document.querySelector('#side').scrollTop = 0; });
    const shot = join(folder, 'web.png');
    await page.screenshot({ path: shot });
    if (process.env.DIALCLOCK_DOCS) writeFileSync(join(process.env.DIALCLOCK_DOCS, 'web.png'), readFileSync(shot));
  });
});
