// The page waits on one timer to each minute turn (second 59.50): a turn
// redraws, nothing redraws in between, and back from hiding or sleep the
// clock reads the time afresh.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { assertSamePixels, canvasPixels, localInstant, withPage, outFolder, pngPixels, record, render } from './support.mjs';

const folder = outFolder('cycle');

test('a minute turn redraws; nothing redraws or wakes in between', async () => {
  await withPage({ start: '2027-01-01 10:09:30.00' }, async (page) => {
    await page.clock.pauseAt(localInstant('2027-01-01 10:09:31.00'));
    assert.equal((await record(page)).frames, 1);
    await page.clock.runFor(28_490); // to 10:09:59.49
    assert.deepEqual((({ frames, wakes }) => ({ frames, wakes }))(await record(page)), { frames: 1, wakes: 0 });
    await page.clock.runFor(10); // 10:09:59.50
    assert.deepEqual((({ frames, wakes }) => ({ frames, wakes }))(await record(page)), { frames: 2, wakes: 1 });
    await page.clock.runFor(59_990); // to 10:10:59.49
    assert.deepEqual((({ frames, wakes }) => ({ frames, wakes }))(await record(page)), { frames: 2, wakes: 1 });
    await page.clock.runFor(10);
    assert.deepEqual((({ frames, wakes }) => ({ frames, wakes }))(await record(page)), { frames: 3, wakes: 2 });
  });
});

test('shown again, the clock reads the time afresh and keeps to the minute turn', async () => {
  await withPage({ start: '2027-01-01 10:09:30.00' }, async (page) => {
    await page.clock.pauseAt(localInstant('2027-01-01 10:09:40.00'));
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    assert.deepEqual((({ frames, wakes }) => ({ frames, wakes }))(await record(page)), { frames: 1, wakes: 1 });
    await page.clock.runFor(19_500); // 10:09:59.50
    assert.equal((await record(page)).frames, 2);
  });
});

test('after a sleep the late timer shows the time it wakes to', async () => {
  await withPage({ start: '2027-01-01 10:09:30.00' }, async (page) => {
    await page.clock.pauseAt(localInstant('2027-01-01 10:09:31.00'));
    // The lid closed for an hour and a quarter: the due timer fires once.
    await page.clock.fastForward(75 * 60 * 1000);
    const rendered = render(folder, '2027-01-01 11:24:31.00');
    assertSamePixels(await canvasPixels(page), await pngPixels(page, rendered.out), 'at 11:24:31');
    assert.equal((await record(page)).frames, 2);
  });
});

test('across the change to summer time the minute turn shows the time that follows it', async () => {
  // In Berlin 02:00 winter time is 03:00 summer time on 28 March 2027.
  await withPage({ start: '2027-03-28 01:59:50.00' }, async (page) => {
    await page.clock.pauseAt(localInstant('2027-03-28 01:59:51.00'));
    await page.clock.runFor(8_500); // 01:59:59.50 winter time
    const rendered = render(folder, '2027-03-28 03:00:00.00');
    assertSamePixels(await canvasPixels(page), await pngPixels(page, rendered.out), 'at 03:00 summer time');
    assert.equal((await record(page)).frames, 2);
  });
});
