// The page around the clock. The clock itself (its start-up, its minute
// cycle, every pixel and every reading of the time) runs in dialclock.wasm;
// this script is its host's browser side: it draws what the clock presents,
// keeps the one timer the clock asks for, sounds its tone and hands it keys.
import createDialclock from './dialclock.js';

const $ = (id) => document.getElementById(id);
const screen = $('screen');
const momentScreen = $('moment-screen');

// What the tests read: frames drawn, wakes of the clock, the first frame's time.
const record = { frames: 0, wakes: 0, firstFrame: null, status: null, dial: null };
window.dialclockPage = record;

let clock = null;           // the module
let running = false;        // a run that waits for its timer
let timer = 0;              // the one timer, to the instant the clock asked for
let reply = { text: '', bytes: null, picture: null };
let reportLines = [];
let builtInDial = null;     // the dial the page came with
let dialName = 'the built-in dial';

function draw(canvas, rgba, width, height) {
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  canvas.getContext('2d', { alpha: false })
    .putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer, 0, width * height * 4), width, height), 0, 0);
}

// ---- sound: off until the switch is pressed (browsers allow sound only then)
let audio = null;
let sounding = null;
function setSound(on) {
  if (on && !audio) audio = new AudioContext();
  if (audio) (on ? audio.resume() : audio.suspend()).catch(() => {});
  $('sound').setAttribute('aria-pressed', String(on));
  $('sound').textContent = on ? 'Sound: on' : 'Sound: off';
}
const soundOn = () => $('sound').getAttribute('aria-pressed') === 'true';
function startTone() {
  if (!soundOn() || !audio) return;
  const oscillator = audio.createOscillator();
  oscillator.type = 'square';
  oscillator.frequency.value = clock._dialclock_tone_hertz();
  const level = audio.createGain();
  level.gain.value = 0.1;
  oscillator.connect(level).connect(audio.destination);
  const at = audio.currentTime;
  oscillator.start(at);
  oscillator.stop(at + clock._dialclock_tone_seconds());
  oscillator.onended = () => { if (sounding === oscillator) sounding = null; };
  sounding = oscillator;
}
function stopTone() {
  if (sounding) sounding.stop();
  sounding = null;
}

// ---- the host's browser side, called from the clock
const page = {
  present(rgba, width, height) {
    draw(screen, rgba, width, height);
    record.frames += 1;
    if (record.firstFrame === null) record.firstFrame = performance.now();
  },
  // The instant (ms since 1970) the clock's wait ends.
  wait(until) {
    clearTimeout(timer);
    timer = setTimeout(wake, Math.max(0, until - Date.now()));
  },
  tone(on) { if (on) startTone(); else stopTone(); },
  errorLine(line) { reportLines.push(line); },
  text(text) { reply.text = text; },
  bytes(bytes) { reply.bytes = bytes; },
  picture(rgba, width, height) { reply.picture = { rgba, width, height }; },
};

function showState(text) { $('state').textContent = text; }
function showReport(lines) {
  $('report').hidden = lines.length === 0;
  $('report').textContent = lines.join('\n');
}

// A run's status: -1 while it waits, else how it ended.
function settle(status) {
  record.status = status;
  if (status === -1) {
    running = true;
    return;
  }
  running = false;
  clearTimeout(timer);
  timer = 0;
  if (status === 0) {
    showState('The clock has ended.');
  } else {
    showState(`The clock stopped with status ${status}.`);
  }
  showReport(reportLines);
  $('again').hidden = false;
  $('again').focus();
}

function start() {
  clearTimeout(timer);
  timer = 0;
  reportLines = [];
  showReport([]);
  $('again').hidden = true;
  showState(`Running on ${dialName}. Any key on the clock ends it.`);
  settle(clock._dialclock_start());
  if (running) screen.focus();
}

function wake() {
  timer = 0;
  if (!running) return;
  record.wakes += 1;
  settle(clock._dialclock_resume());
}

// Back from hiding or sleep the timer may be late: the clock reads the time
// afresh and asks for its next wait.
function wakeNow() {
  if (!running) return;
  clearTimeout(timer);
  wake();
}
document.addEventListener('visibilitychange', () => { if (!document.hidden) wakeNow(); });
window.addEventListener('pageshow', (e) => { if (e.persisted) wakeNow(); });
document.addEventListener('resume', wakeNow);

// ---- keys: any key ends the clock, except on the controls, Tab (to reach
// them) and the browser's own shortcuts
const scanCodes = {
  F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68,
  Home: 71, ArrowUp: 72, PageUp: 73, ArrowLeft: 75, ArrowRight: 77, End: 79, ArrowDown: 80,
  PageDown: 81, Insert: 82, Delete: 83,
};
const characters = { Enter: 13, Escape: 27, Backspace: 8 };
const notKeys = new Set(['Tab', 'Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock', 'ScrollLock']);
function keyCode(e) {
  if (e.key.length === 1 && e.key.charCodeAt(0) < 256) return e.key.charCodeAt(0);
  if (e.key in characters) return characters[e.key];
  return -1 - (scanCodes[e.key] ?? 0);
}
document.addEventListener('keydown', (e) => {
  if (!running || notKeys.has(e.key) || e.ctrlKey || e.metaKey || e.altKey) return;
  if (e.target instanceof Element && e.target.closest('#side')) return;
  e.preventDefault();
  clock._dialclock_key(keyCode(e));
  wakeNow();
});

// ---- bytes into the module
function handOver(bytes) {
  const at = clock._dialclock_inbox(bytes.length);
  clock.HEAPU8.set(bytes, at);
}

function setDial(bytes, name) {
  dialName = name;
  record.dial = bytes;
  if (bytes) handOver(bytes);
  clock._dialclock_set_dial(bytes ? 1 : 0);
  const save = $('dial-save');
  if (save.href) URL.revokeObjectURL(save.href);
  save.hidden = !bytes;
  if (bytes) save.href = URL.createObjectURL(new Blob([bytes]));
}

const pngSignature = [137, 80, 78, 71, 13, 10, 26, 10];
const isPng = (bytes) => pngSignature.every((b, i) => bytes[i] === b);

// A PNG's pixels as the file holds them: no colour management, alpha apart.
async function pngPixels(file) {
  const image = await createImageBitmap(file, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
  const canvas = new OffscreenCanvas(image.width, image.height);
  const context = canvas.getContext('2d');
  context.drawImage(image, 0, 0);
  return context.getImageData(0, 0, image.width, image.height);
}

// A chosen file: a PNG is made into a dial picture as dialclock-dial
// from-png makes it; any other file goes to the clock as its dial picture,
// and the clock says what it makes of it.
async function takeDial(file) {
  const note = $('dial-note');
  const bytes = new Uint8Array(await file.arrayBuffer());
  const namedPng = /\.png$/i.test(file.name);
  if (!isPng(bytes) && !namedPng) {
    note.textContent = `${file.name}: loaded as the clock's dial picture.`;
    setDial(bytes, file.name);
    start();
    return;
  }
  if (!isPng(bytes)) {
    note.textContent = `${file.name}: not a PNG file`;
    return;
  }
  let pixels;
  try {
    pixels = await pngPixels(file);
  } catch {
    note.textContent = `${file.name}: damaged PNG file: the browser cannot decode it`;
    return;
  }
  handOver(new Uint8Array(pixels.data.buffer));
  reply = { text: '', bytes: null, picture: null };
  if (!clock._dialclock_dial_from_pixels(pixels.width, pixels.height)) {
    note.textContent = `${file.name}: ${reply.text}`;
    return;
  }
  note.textContent = `${file.name}: made into a dial picture.` + (reply.text ? ` ${reply.text}.` : '');
  setDial(reply.bytes, file.name);
  start();
}

// ---- any moment, as dialclock-render shows it
// "YYYY-MM-DDTHH:MM[:SS[.mmm]]" as the clock's "YYYY-MM-DD HH:MM:SS[.cc]".
function momentText(value) {
  const m = /^(\d+-\d\d-\d\d)T(\d\d:\d\d)(?::(\d\d)(?:\.(\d+))?)?$/.exec(value);
  if (!m) return value;
  const fraction = m[4] ? '.' + (m[4] + '00').slice(0, 2) : '';
  return `${m[1]} ${m[2]}:${m[3] ?? '00'}${fraction}`;
}
function showMoment() {
  const text = momentText($('moment').value);
  handOver(new TextEncoder().encode(text));
  reply = { text: '', bytes: null, picture: null };
  const status = clock._dialclock_render();
  const save = $('moment-save');
  if (status === -2) {
    $('moment-text').textContent = `${text}: ${reply.text}`;
    save.hidden = true;
    return;
  }
  const { rgba, width, height } = reply.picture;
  draw(momentScreen, rgba, width, height);
  $('moment-text').textContent = reply.text;
  momentScreen.toBlob((blob) => {
    if (save.href) URL.revokeObjectURL(save.href);
    save.href = URL.createObjectURL(blob);
    save.download = `dialclock ${text.replace(/:/g, '-')}.png`;
    save.hidden = false;
  }, 'image/png');
}
function localNowValue() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

// ---- the page's own failure, where the clock cannot report: on the canvas
// and beside it
function pageFailure(message) {
  showState('The clock cannot run here.');
  showReport([message]);
  const context = screen.getContext('2d');
  context.fillStyle = '#000';
  context.fillRect(0, 0, screen.width, screen.height);
  context.fillStyle = '#fff';
  context.font = '8px monospace';
  context.fillText(message.slice(0, 52), 4, 12);
}

async function main() {
  const dialFile = fetch('ZORLEK.4BL').then((r) => (r.ok ? r.arrayBuffer() : null)).catch(() => null);
  clock = await createDialclock({ page });
  const dial = await dialFile;
  builtInDial = dial ? new Uint8Array(dial) : null;
  setDial(builtInDial, 'the built-in dial');

  $('again').addEventListener('click', start);
  $('sound').addEventListener('click', () => setSound(!soundOn()));
  $('dial-file').addEventListener('change', (e) => {
    const [file] = e.target.files;
    if (file) takeDial(file);
    e.target.value = '';
  });
  const stage = $('stage');
  stage.addEventListener('dragover', (e) => { e.preventDefault(); stage.classList.add('dropping'); });
  stage.addEventListener('dragleave', () => stage.classList.remove('dropping'));
  stage.addEventListener('drop', (e) => {
    e.preventDefault();
    stage.classList.remove('dropping');
    const [file] = e.dataTransfer.files;
    if (file) takeDial(file);
  });
  $('dial-default').addEventListener('click', () => {
    $('dial-note').textContent = '';
    setDial(builtInDial, 'the built-in dial');
    start();
  });
  $('moment').value = localNowValue();
  $('show-moment').addEventListener('click', showMoment);
  $('moment').addEventListener('keydown', (e) => { if (e.key === 'Enter') showMoment(); });
  start();
}

main().catch((e) => pageFailure(String(e && e.message ? e.message : e)));
