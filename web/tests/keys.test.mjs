// Any key on the clock ends it as it ends on the machine, leaving the
// screen as the program leaves it; the page then offers to start again.
// Tab and keys on the controls leave it running.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { canvasPixels, localInstant, withPage, record } from './support.mjs';

test('a key ends the clock, and it starts again', async () => {
  await withPage({ start: '2027-01-01 10:09:30.00' }, async (page) => {
    await page.clock.pauseAt(localInstant('2027-01-01 10:09:31.00'));
    await page.locator('#moment').press('Enter');
    await page.locator('#screen').press('Tab');
    assert.equal((await record(page)).status, -1, 'still running');

    await page.locator('#screen').press('q');
    assert.equal((await record(page)).status, 0);
    // The program leaves the text display it was started in: nothing lit.
    const shown = await canvasPixels(page);
    assert.ok(shown.data.every((v, i) => (i % 4 === 3 ? v === 255 : v === 0)), 'a dark screen');
    const { wakes } = await record(page);
    await page.clock.runFor(120_000);
    assert.equal((await record(page)).wakes, wakes, 'no timer after the end');

    const again = page.getByRole('button', { name: 'Start the clock again' });
    assert.ok(await again.evaluate((b) => b === document.activeElement), 'the offer has the focus');
    await page.keyboard.press('Enter');
    assert.equal((await record(page)).status, -1);
    assert.ok(await again.isHidden());
  });
});
