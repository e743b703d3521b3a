// A quarter hour starts exactly one tone through Web Audio: a square wave of
// 800.26 Hz for 0.2197 s; with the sound switch off there is none.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { localInstant, withPage, record } from './support.mjs';

// Records every oscillator the page makes and how it is started and stopped.
const spy = () => {
  window.oscillators = [];
  const make = AudioContext.prototype.createOscillator;
  AudioContext.prototype.createOscillator = function createOscillator() {
    const o = make.call(this);
    const entry = { calls: [] };
    window.oscillators.push(entry);
    const start = o.start.bind(o);
    const stop = o.stop.bind(o);
    o.start = (when) => { entry.calls.push(['start', when, o.type, o.frequency.value]); start(when); };
    o.stop = (when) => { entry.calls.push(['stop', when]); stop(when); };
    return o;
  };
};

test('with the sound on, one tone at the quarter hour, none at other turns', async () => {
  await withPage({ start: '2027-01-01 10:14:50.00', initScript: spy }, async (page) => {
    await page.clock.pauseAt(localInstant('2027-01-01 10:14:51.00'));
    await page.getByRole('button', { name: 'Sound: off' }).click();
    assert.equal(await page.getByRole('button', { name: 'Sound: on' }).getAttribute('aria-pressed'), 'true');
    await page.clock.runFor(8_500); // 10:14:59.50
    await page.clock.runFor(2 * 60 * 1000); // two more turns
    const oscillators = await page.evaluate(() => window.oscillators);
    assert.equal(oscillators.length, 1);
    const [[start, at, type, frequency], [stop, until]] = oscillators[0].calls;
    assert.equal(start, 'start');
    assert.equal(stop, 'stop');
    assert.equal(type, 'square');
    assert.ok(Math.abs(frequency - 1193180 / 1491) < 1e-3, `frequency ${frequency}`);
    assert.ok(Math.abs(until - at - (128 * 2048) / 1193182) < 1e-9, `length ${until - at}`);
    assert.equal(oscillators[0].calls.length, 2);
    assert.equal((await record(page)).frames, 4);
  });
});

test('with the sound off, the quarter hour makes no sound', async () => {
  await withPage({ start: '2027-01-01 10:29:50.00', initScript: spy }, async (page) => {
    await page.clock.pauseAt(localInstant('2027-01-01 10:29:51.00'));
    await page.clock.runFor(9_000);
    assert.equal((await record(page)).frames, 2);
    assert.deepEqual(await page.evaluate(() => window.oscillators), []);
  });
});
