// The page's canvas shows what dialclock-render shows for the same moment:
// at start, at the minute turn, at a quarter hour, and past midnight.
import { test } from 'node:test';
import { assertSamePixels, canvasPixels, localInstant, withPage, outFolder, pngPixels, render } from './support.mjs';

const folder = outFolder('pixels');

async function expectScreen(page, at, passes, what) {
  const rendered = render(folder, at, { passes });
  if (rendered.status !== 0) throw new Error(`dialclock-render failed: ${rendered.stderr}`);
  assertSamePixels(await canvasPixels(page), await pngPixels(page, rendered.out), what);
}

test('at start, the screen dialclock-render shows for that moment', async () => {
  await withPage({ start: '2027-01-01 10:09:30.00' }, async (page) => {
    await page.clock.pauseAt(localInstant('2027-01-01 10:09:40.00'));
    await expectScreen(page, '2027-01-01 10:09:30.00', 1, 'at 10:09:30');
  });
});

test('after the minute turn to a quarter hour, and after midnight', async () => {
  await withPage({ start: '2027-12-31 23:44:57.00' }, async (page) => {
    await page.clock.pauseAt(localInstant('2027-12-31 23:44:58.00'));
    await expectScreen(page, '2027-12-31 23:44:57.00', 1, 'at 23:44:57');
    // Second 59.50 reads as the next minute.
    await page.clock.runFor(1500);
    await expectScreen(page, '2027-12-31 23:44:57.00', 2, 'at 23:45');
    await page.clock.runFor(15 * 60 * 1000);
    await expectScreen(page, '2027-12-31 23:44:57.00', 17, 'at 00:00 on the new year');
    await page.clock.runFor(60 * 1000);
    await expectScreen(page, '2027-12-31 23:44:57.00', 18, 'at 00:01, the date line anew');
  });
});
