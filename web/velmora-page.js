// The page's half of the browser host: the settings from the address (?start=, ?t=,
// ?machine=, ?sound=, ?typed=), the start screen that unlocks sound, the canvas (the show's
// picture as the program hands it, scaled by the browser), the player's controls (mouse, keys,
// touch), the overlay line as markup, the music (an AudioWorklet, or the same renderer on the
// page where the browser has none) and the clock the show is paced by. The program
// (velmora.js) calls the functions of `velmora` below; the host's numbers come from
// velmora-constants.js, written from the program's headers.
'use strict';

const params = new URLSearchParams(location.search);
// Test mode takes a value: ?test or ?test=1 turns it on, ?test=0 (or false, no, off) leaves it off.
const testMode = params.has('test') &&
    !['0', 'false', 'no', 'off'].includes(params.get('test').toLowerCase());
const loadStartMs = performance.now();
const C = VelmoraConstants;
const kControl = C.control;
const kShowSeconds = C.lastTick / C.tickRateHz;

function $(id) { return document.getElementById(id); }
const screenCanvas = $('screen');
const screenContext = screenCanvas.getContext('2d', { alpha: false });
const statusLine = $('status');
const labelLine = $('label');
const typingForm = $('typing');
const typedField = $('typed');
const touchScreen = matchMedia('(pointer: coarse)').matches;

// ---- The settings: the address as the program's command line.

// ?t=SECONDS: the show's time as a tick point; null when absent, NaN when not a time.
function TimeParameter() {
  const t = params.get('t');
  if (t === null || t === '') return null;
  if (!/^\d+(\.\d+)?s?$/.test(t)) return NaN;
  const seconds = parseFloat(t);
  return seconds <= kShowSeconds ? Math.round(seconds * C.tickRateHz) : NaN;
}

function ProgramArguments() {
  const args = [];
  const tick = TimeParameter();
  if (tick !== null) args.push('--start-at', Number.isNaN(tick) ? 't=' + params.get('t') : 'tick:' + tick);
  else if (params.get('start')) args.push('--start-at', params.get('start'));
  if (params.get('machine')) args.push('--machine', params.get('machine'));
  if (params.get('sound')) args.push('--sound', params.get('sound'));
  for (const line of params.getAll('typed')) args.push('--typed', line);
  return args;
}

// The program's messages in the address's words: "--start-at: ..." is about start= (or t=).
const kOptionWords = { 'start-at': 'start', 'machine': 'machine', 'sound': 'sound',
                       'typed': 'typed' };
function PageWords(text) {
  const line = text.replace(/^velmora: /, '');
  const match = /^--([a-z-]+): (.*)$/.exec(line);
  if (!match || !kOptionWords[match[1]]) return line;
  if (match[1] === 'start-at' && TimeParameter() !== null) {
    return "The address's t= is not a time of the show in seconds (0 to " +
           Math.floor(kShowSeconds) + "), got '" + params.get('t') + "'.";
  }
  return "The address's " + kOptionWords[match[1]] + '= is not right: ' + match[2] + '.';
}

// A line on the page, with a way to start normally when the address was at fault.
function Say(text, offerPlainStart) {
  statusLine.textContent = text;
  if (offerPlainStart) {
    const link = document.createElement('a');
    link.href = location.pathname;
    link.textContent = 'Play from the start';
    statusLine.append(' ', link);
  }
}

// ---- Drawing: the picture as the program hands it; the browser scales the canvas to the
// largest 4:3 rectangle the window leaves (pixelated), the text screen at a whole number of
// device pixels per pixel where it fits, so its strokes stay even.

let sourceImage = null, sourceWords = null;
const palette = new Uint32Array(256);
let lastPicture = { width: 320, height: 200, text: false };
let drawingOn = !params.has('nodraw');  // (for the cost measurement: the show without drawing)

function PictureArea() {
  let width = window.innerWidth, height = window.innerHeight;
  // The typing bar and, in portrait, the player's bar above it take their room below the
  // picture.
  const typingHeight = typingForm.classList.contains('on') ? typingForm.offsetHeight : 0;
  $('player').style.bottom = typingHeight + 'px';
  height -= typingHeight;
  if (height > width) height -= $('player').offsetHeight;
  return { width: Math.max(width, 1), height: Math.max(height, 1) };
}

const kCrispShare = 0.7;
function Layout() {
  const area = PictureArea();
  let cssWidth = Math.floor(Math.min(area.width, area.height * 4 / 3));
  const ratio = window.devicePixelRatio || 1;
  // The text screen at a whole number of device pixels per pixel where that keeps most of
  // the room (strokes stay even); else it fills the room, smoothly scaled.
  const whole = Math.floor(cssWidth * ratio / lastPicture.width);
  const crisp = lastPicture.text && whole >= 1 &&
                whole * lastPicture.width / ratio >= kCrispShare * cssWidth;
  if (crisp) cssWidth = whole * lastPicture.width / ratio;
  const cssHeight = cssWidth * 3 / 4;
  screenCanvas.style.width = cssWidth + 'px';
  screenCanvas.style.height = cssHeight + 'px';
  screenCanvas.style.imageRendering = crisp || !lastPicture.text ? 'pixelated' : 'auto';
  $('stage').style.bottom = (window.innerHeight - area.height) + 'px';
}

// The program hands over each new picture; the page draws the latest one at its display's next
// refresh (the show's 70 Hz frames on a 60 Hz display: a picture the display would never show
// is not drawn). Test mode draws at once, so the canvas can be read with the frame.
let pending = null;
function Present(pixels, width, height, dac, text, frame, dueMs) {
  const first = pending === null;
  pending = { pixels, width, height, dac, text, frame, dueMs };
  if (!text) NoteShowStarted();
  if (testMode) DrawPending();
  else if (first) requestAnimationFrame(DrawPending);
}

function DrawPending() {
  if (!pending) return;
  const { pixels, width, height, dac, text, frame, dueMs } = pending;
  pending = null;
  if (dueMs > 0) {
    // For the measurements: drawn within one display refresh of the moment it was due.
    ++timing.drawn;
    if (NowMs() - dueMs <= 1000 / 60) ++timing.drawnOnTime;
  }
  const heap = Module.HEAPU8;
  const count = width * height;
  if (drawingOn) {
    if (screenCanvas.width !== width || screenCanvas.height !== height) {
      screenCanvas.width = width;
      screenCanvas.height = height;
      sourceImage = null;
    }
    if (!sourceImage) {
      sourceImage = screenContext.createImageData(width, height);
      sourceWords = new Uint32Array(sourceImage.data.buffer);
    }
    const dac8 = C.dac8;
    for (let i = 0; i < 256; ++i) {
      const r = heap[dac + i * 3], g = heap[dac + i * 3 + 1], b = heap[dac + i * 3 + 2];
      palette[i] = 0xFF000000 | (dac8[b] << 16) | (dac8[g] << 8) | dac8[r];
    }
    const indices = heap.subarray(pixels, pixels + count);
    for (let i = 0; i < count; ++i) sourceWords[i] = palette[indices[i]];
    screenContext.putImageData(sourceImage, 0, 0);
  }
  if (lastPicture.width !== width || lastPicture.text !== text) {
    lastPicture = { width, height, text };
    Layout();
  }
  if (text) {
    if (timing.firstLineMs === null) {
      // The first dialogue line: the first text screen with anything on it but the background.
      for (let i = 0; i < count; ++i) {
        if (heap[pixels + i] !== heap[pixels]) { NoteFirstLine(); break; }
      }
    }
  } else if (timing.firstPictureMs === null) {
    timing.firstPictureMs = performance.now() - loadStartMs;
  }
  timing.lastFrame = frame;
}

// ---- Timing, for the measurements: load to first dialogue line and to first picture.

const timing = { firstLineMs: null, firstPictureMs: null, confirmedMs: null, lastFrame: -1,
                 drawn: 0, drawnOnTime: 0 };
function NoteFirstLine() { timing.firstLineMs = performance.now() - loadStartMs; }

// ---- The player's state, as the page sees it.

const player = {
  started: false,      // the start screen was passed
  showStarted: false,  // the show's first picture came (controls are taken from then on)
  ended: false,
  linesTyped: params.getAll('typed'),  // the keyboard lines given, for a replay
  wakeLock: null,
};

function NoteShowStarted() {
  if (player.showStarted) return;
  player.showStarted = true;
  document.body.classList.add('playing');
  ShowControls();
}

// ---- Keyboard, mouse and touch.

const keys = [];       // typed characters for a keyboard line
const controls = [];   // the viewer's controls while the show plays
const seeks = [];      // ticks the seek bar asks for
let typing = false;

function TakeKeyCode(code) {
  keys.push(code);
  if (code === 10) timing.confirmedMs = performance.now() - loadStartMs;
}

// A control goes to the program only while the show plays: nothing is kept for later from
// before its first picture, while a line is typed, or after the end.
function Control(name) {
  if (player.ended) {
    AfterTheEnd(name);
    return;
  }
  if (!player.showStarted || typing) return;
  controls.push(kControl[name]);
  ShowControls();
  setTimeout(Tick, 50);
}

function TogglePause() { Control('pause'); }

const kKeyControls = { ' ': 'pause', 'k': 'pause', 'K': 'pause', 'PageDown': 'nextPart',
                       'PageUp': 'previousPart', 'ArrowRight': 'forward', 'ArrowLeft': 'back',
                       'ArrowUp': 'minuteForward', 'ArrowDown': 'minuteBack',
                       '.': 'stepForward', ',': 'stepBack' };
const kVolumeStep = 0.1;

window.addEventListener('keydown', (event) => {
  if (!player.started) {
    // The key that starts the show is not typed into it.
    if (event.key === 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    Start();
    return;
  }
  UnlockAudio();
  if (event.key === 'F11') {
    event.preventDefault();
    ToggleFullScreen();
    return;
  }
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  if (typing && document.activeElement !== typedField) {
    if (event.key === 'Enter') TakeKeyCode(10);
    else if (event.key === 'Backspace') TakeKeyCode(8);
    else if (event.key.length === 1) TakeKeyCode(event.key.charCodeAt(0));
    else return;
    event.preventDefault();
    return;
  }
  if (typing || document.activeElement === $('link-field')) return;
  if (event.key === '?') { ToggleHelp(); event.preventDefault(); return; }
  if (event.key === 'Escape' && $('help').classList.contains('on')) { ToggleHelp(); return; }
  if (event.key === 'm' || event.key === 'M') { ToggleMute(); event.preventDefault(); return; }
  if (event.key === '9' || event.key === '0') {
    const level = volume.level + (event.key === '0' ? kVolumeStep : -kVolumeStep);
    SetVolume(Math.round(Math.min(1, Math.max(0, level)) * 10) / 10, false);
    Say('Volume ' + Math.round(volume.level * 100) + '%');
    event.preventDefault();
    return;
  }
  if (event.key === 'f' || event.key === 'F') { ToggleFullScreen(); event.preventDefault(); return; }
  if (player.ended && event.key === 'Enter') { Replay(0); event.preventDefault(); return; }
  const control = kKeyControls[event.key];
  if (control) {
    // A button that has the focus does not also take Space as a click.
    if (document.activeElement && document.activeElement.tagName === 'BUTTON') {
      document.activeElement.blur();
    }
    Control(control);
    event.preventDefault();
  }
});

// The text field for a touch screen: its line goes in as typed keys with Enter.
typingForm.addEventListener('submit', (event) => {
  event.preventDefault();
  UnlockAudio();
  for (const c of typedField.value) TakeKeyCode(c.charCodeAt(0));
  TakeKeyCode(10);
  typedField.value = '';
});

// Taps, clicks and swipes on the stage (the whole picture area), by pointer events alone: a
// touch gives one pointerdown and one pointerup, and the mouse events a browser makes up after
// a touch are kept from happening (pointerdown's default), so a tap acts once and the text
// field keeps the focus a tap gave it. A click or tap plays or pauses, a swipe jumps a part, a
// second one within 300 ms turns the first into a full-screen toggle.
const kDoubleTapMs = 300;
let pointerStart = null, lastTap = { ms: 0, timer: 0 };
const stage = $('stage');
stage.addEventListener('pointerdown', (event) => {
  event.preventDefault();
  pointerStart = { x: event.clientX, y: event.clientY, id: event.pointerId };
});
stage.addEventListener('pointerup', (event) => {
  if (!pointerStart || pointerStart.id !== event.pointerId) return;
  event.preventDefault();
  UnlockAudio();
  const dx = event.clientX - pointerStart.x, dy = event.clientY - pointerStart.y;
  pointerStart = null;
  if (typing) {
    if (touchScreen) typedField.focus();
    return;
  }
  if (Math.abs(dx) > 50 && Math.abs(dx) > Math.abs(dy)) {
    Control(dx < 0 ? 'nextPart' : 'previousPart');
    return;
  }
  const now = performance.now();
  if (now - lastTap.ms < kDoubleTapMs) {
    clearTimeout(lastTap.timer);
    lastTap.ms = 0;
    ToggleFullScreen();
    return;
  }
  lastTap.ms = now;
  // The pause waits out the double-tap window, so a double tap does not pause at all.
  lastTap.timer = setTimeout(() => { if (player.ended) Replay(0); else TogglePause(); },
                             kDoubleTapMs);
});
stage.addEventListener('pointercancel', () => { pointerStart = null; });
// (click and dblclick are not used: pointerup has done it.)
stage.addEventListener('dblclick', (event) => event.preventDefault());

function ToggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else if (document.documentElement.requestFullscreen) {
    document.documentElement.requestFullscreen().catch(() => {});
  }
}
window.addEventListener('resize', Layout);
document.addEventListener('fullscreenchange', Layout);
if (window.visualViewport) window.visualViewport.addEventListener('resize', Layout);

// ---- The player's bar: play/pause, the seek bar with the parts as chapters, the time and
// the part, volume and mute, a link to the moment, the keys, full screen. It hides while the
// show plays and the pointer rests, as a video page's does.

function ShowTime(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
}

function BuildChapters() {
  const chapters = $('chapters');
  C.parts.forEach((part, i) => {
    if (i === 0) return;
    const mark = document.createElement('div');
    mark.className = 'chapter';
    mark.style.left = (100 * part.tick / C.lastTick) + '%';
    mark.title = (i + 1) + '/' + C.parts.length + ' ' + part.title;
    chapters.append(mark);
  });
  $('seek').setAttribute('aria-valuemax', String(Math.floor(kShowSeconds)));
}

function PartAt(tick) {
  let part = 0;
  C.parts.forEach((p, i) => { if (p.tick <= tick) part = i; });
  return part;
}

let idleTimer = 0;
function ShowControls() {
  document.body.classList.remove('idle');
  clearTimeout(idleTimer);
  idleTimer = setTimeout(() => {
    if (Playing() && !seekDrag) document.body.classList.add('idle');
  }, 2500);
}
window.addEventListener('pointermove', ShowControls);
window.addEventListener('pointerdown', ShowControls);

function Playing() {
  return player.showStarted && !player.ended && velmora.stat('paused') === 0 && !typing;
}

// The seek bar: a click or a drag goes to that moment, exactly as ?start= would.
let seekDrag = null;
const seekBar = $('seek');
function SeekTickAt(event) {
  const rect = seekBar.getBoundingClientRect();
  const fraction = Math.min(1, Math.max(0, (event.clientX - rect.left) / rect.width));
  return Math.round(fraction * C.lastTick);
}
function ShowSeekTip(tick) {
  const tip = $('seek-tip');
  tip.textContent = ShowTime(tick / C.tickRateHz) + '  ' + C.parts[PartAt(tick)].title;
  tip.style.left = (100 * tick / C.lastTick) + '%';
}
seekBar.addEventListener('pointerdown', (event) => {
  event.preventDefault();
  event.stopPropagation();
  seekBar.setPointerCapture(event.pointerId);
  seekDrag = { tick: SeekTickAt(event) };
  seekBar.classList.add('dragging');
  ShowSeekTip(seekDrag.tick);
  ShowPosition(seekDrag.tick);
});
seekBar.addEventListener('pointermove', (event) => {
  const tick = SeekTickAt(event);
  ShowSeekTip(tick);
  if (!seekDrag) return;
  seekDrag.tick = tick;
  ShowPosition(tick);
});
seekBar.addEventListener('pointerup', (event) => {
  if (!seekDrag) return;
  event.stopPropagation();
  const tick = SeekTickAt(event);
  seekDrag = null;
  seekBar.classList.remove('dragging');
  SeekTo(tick);
});
seekBar.addEventListener('pointercancel', () => { seekDrag = null; seekBar.classList.remove('dragging'); });

function SeekTo(tick) {
  if (player.ended) { Replay(tick); return; }
  if (!player.showStarted || typing) return;
  player.lastSeek = Math.max(0, Math.min(tick, C.lastTick));
  seeks.push(player.lastSeek);
}

let shownTime = '';
function ShowPosition(tick) {
  const fraction = Math.min(1, Math.max(0, tick / C.lastTick));
  $('played').style.width = (100 * fraction) + '%';
  $('thumb').style.left = (100 * fraction) + '%';
  const time = ShowTime(tick / C.tickRateHz) + ' / ' + ShowTime(kShowSeconds);
  if (time !== shownTime) {
    shownTime = time;
    $('time').textContent = time;
    seekBar.setAttribute('aria-valuenow', String(Math.floor(tick / C.tickRateHz)));
  }
}

for (const [id, action] of [['play', () => (player.ended ? Replay(0) : TogglePause())],
                            ['mute', () => ToggleMute()],
                            ['link', () => CopyLink()],
                            ['help-button', () => ToggleHelp()],
                            ['fullscreen', () => ToggleFullScreen()],
                            ['replay', () => Replay(0)]]) {
  const button = $(id);
  // Pointer presses act at once and keep the focus off the button, so Space stays the
  // show's; a key on a focused button (Enter) still clicks it.
  button.addEventListener('pointerdown', (event) => event.preventDefault());
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    UnlockAudio();
    action();
  });
}
$('volume').addEventListener('input', (event) => SetVolume(parseFloat(event.target.value), false));
$('help').addEventListener('pointerup', () => ToggleHelp());

function ToggleHelp() { $('help').classList.toggle('on'); }

// The address of this moment: the settings as they were, the show's time as ?t=.
function LinkHere() {
  const url = new URL(location.href);
  url.searchParams.delete('start');
  url.searchParams.delete('test');
  url.searchParams.set('t', String(Math.floor(velmora.stat('tick') / C.tickRateHz)));
  return url.href;
}

function CopyLink() {
  const link = LinkHere();
  const field = $('link-field');
  field.value = link;
  field.classList.add('on');
  field.select();
  const said = () => Say('Link to ' + ShowTime(velmora.stat('tick') / C.tickRateHz) + ' copied');
  if (navigator.clipboard && window.isSecureContext) {
    navigator.clipboard.writeText(link).then(said, () => Say('Copy the link from the field'));
  } else {
    try { if (document.execCommand('copy')) said(); } catch (e) { /* the field shows it */ }
  }
  setTimeout(() => field.classList.remove('on'), 8000);
}

// What the player shows, four times a second (a loop at every display refresh would keep the
// page drawing all the time): the time, the part, play or pause; on a pause the address
// names the moment.
const kTickMs = 250;
let lastPaused = null;
const shown = { tick: -1, part: -2 };
function Tick() {
  if (!player.showStarted || !Module._VelmoraStat) return;
  const paused = velmora.stat('paused') === 1 || player.ended;
  // The bar is drawn again only when it shows and what it says has changed (a page that
  // repaints it at every refresh costs more than the show).
  if (!document.body.classList.contains('idle') || paused) {
    const tick = velmora.stat('tick');
    if (!seekDrag && tick !== shown.tick) {
      shown.tick = tick;
      ShowPosition(tick);
    }
    const part = velmora.stat('part');
    if (part !== shown.part) {
      shown.part = part;
      $('part').textContent = part >= 0 ? (part + 1) + '/' + C.parts.length + ' ' + C.parts[part].title : '';
    }
  }
  if (paused !== lastPaused) {
    lastPaused = paused;
    $('play').innerHTML = paused ? '&#9654;' : '&#10074;&#10074;';
    document.body.classList.toggle('paused', paused);
    if (paused) {
      ShowControls();
      if (!player.ended && !testMode) history.replaceState(null, '', LinkHere());
      ReleaseWakeLock();
    } else {
      KeepAwake();
    }
  }
}

// The screen stays on while the show plays (where the browser lets the page ask).
function KeepAwake() {
  if (!navigator.wakeLock || player.wakeLock) return;
  navigator.wakeLock.request('screen').then((lock) => {
    player.wakeLock = lock;
    lock.addEventListener('release', () => { player.wakeLock = null; });
  }, () => {});
}
function ReleaseWakeLock() {
  if (player.wakeLock) player.wakeLock.release().catch(() => {});
  player.wakeLock = null;
}
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible' && Playing()) KeepAwake();
});

// ---- The end: the run's last screen stays; every key and the replay go on from there.

function AfterTheEnd(name) {
  if (name === 'pause') Replay(0);
  else if (name === 'back') Replay(C.lastTick - 10 * C.tickRateHz);
  else if (name === 'previousPart') Replay(C.parts[C.parts.length - 1].tick);
}

// The show again from `tick`, with the lines typed this time given beforehand.
function Replay(tick) {
  const url = new URL(location.href);
  url.searchParams.delete('start');
  url.searchParams.delete('typed');
  url.searchParams.delete('t');
  for (const line of player.linesTyped) url.searchParams.append('typed', line);
  if (tick > 0) url.searchParams.set('t', String(Math.floor(tick / C.tickRateHz)));
  sessionStorage.setItem('velmora-started', '1');
  location.assign(url.href);
}

// ---- Volume and mute, kept across visits.

const volume = { level: 1, muted: false };
try {
  const kept = JSON.parse(localStorage.getItem('velmora-volume') || 'null');
  if (kept && typeof kept.level === 'number') {
    volume.level = Math.min(1, Math.max(0, kept.level));
    volume.muted = !!kept.muted;
  }
} catch (e) { /* no storage: the defaults */ }

function SetVolume(level, muted) {
  volume.level = level;
  volume.muted = muted;
  try { localStorage.setItem('velmora-volume', JSON.stringify(volume)); } catch (e) { /* kept for now */ }
  $('volume').value = String(level);
  $('mute').classList.toggle('muted', muted || level === 0);
  if (audio.gain) audio.gain.gain.value = muted ? 0 : level;
}
function ToggleMute() {
  SetVolume(volume.level, !volume.muted);
  Say(volume.muted ? 'Muted' : 'Sound on');
  setTimeout(() => { if (statusLine.textContent === 'Muted' || statusLine.textContent === 'Sound on') Say(''); }, 1500);
}

// ---- Music: libopenmpt at the card's rate, in an AudioWorklet where the page is in a secure
// context, else through a ScriptProcessorNode with the same renderer on the page.

const audio = {
  context: null, node: null, gain: null, path: null, rate: 0, channels: 0,
  unlock: null,        // the context made in the starting gesture, until the music's own
  leadMs: -1,          // -1 while being set up; then how far ahead a first sample can be heard
  failed: null,        // why there is no music
  module: null, controls: [], interpolation: 1,
  offsetMs: null,      // page clock minus audio clock, fixed when the audio clock is taken
  report: null,        // the renderer's last report on what it plays
  pendingPlay: null,
  generation: 0,       // counts the plays, so that a report from before a stop is not taken
};
const kSetUpTimeoutMs = 20000;
const kScriptBlock = 2048;

// The gesture that allows sound (a pointer or touch *end* or a key: what browsers accept).
function UnlockAudio() {
  for (const context of [audio.context, audio.unlock]) {
    if (context && context.state === 'suspended') context.resume().catch(() => {});
  }
}

function Start() {
  if (player.started) return;
  player.started = true;
  $('start').classList.add('gone');
  if (!testMode) {
    try {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (Context && !audio.unlock) audio.unlock = new Context();
      UnlockAudio();
    } catch (e) { /* said when the music is set up */ }
    Prefetch();
  }
  ShowControls();
  UnlockAudio();
  while (startWaiters.length) startWaiters.shift()();
}
$('start').addEventListener('pointerup', (event) => { event.preventDefault(); Start(); });
$('start').addEventListener('pointerdown', (event) => event.preventDefault());
$('start').addEventListener('touchend', (event) => { event.preventDefault(); Start(); });

// The music's files are fetched while the dialogue is on the screen, so that they are there
// when the music is due.
function Prefetch() {
  for (const file of ['velmora-worklet.js', 'velmora-music.js', 'velmora-clock.js',
                      'libopenmpt.worklet.js']) {
    fetch(file).catch(() => {});
  }
}

function NoMusic(why) {
  audio.failed = why;
  audio.leadMs = 0;
  audio.pendingPlay = null;
  Say(why);
}

function Sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

// A step of the set-up that may hang on the network: given up after a while.
function InTime(promise, what) {
  return Promise.race([promise, Sleep(kSetUpTimeoutMs).then(() => {
    throw new Error(what + ' took too long to load');
  })]);
}

// The context runs, or the start screen comes back until a click, tap or key lets it (a page
// opened again by a replay may have to ask once more). The show waits for it.
const startWaiters = [];
async function SoundAllowed(context) {
  context.resume().catch(() => {});
  for (let i = 0; i < 30 && context.state !== 'running'; ++i) await Sleep(10);
  while (context.state !== 'running') {
    player.started = false;
    $('start').classList.remove('gone');
    Say('');
    await new Promise((resolve) => startWaiters.push(resolve));
    await Promise.race([context.resume(), Sleep(500)]);
  }
}

async function SetUpAudio(rate, channels) {
  const Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) throw new Error('this browser has no Web Audio');
  let context;
  try {
    context = new Context({ sampleRate: rate, latencyHint: 'interactive' });
  } catch (e) {
    // A rate the browser refuses: the card's samples are played at the browser's own.
    context = new Context({ latencyHint: 'interactive' });
  }
  audio.context = context;
  audio.offsetMs = null;
  audio.gain = context.createGain();
  audio.gain.gain.value = volume.muted ? 0 : volume.level;
  audio.gain.connect(context.destination);
  const report = (data) => { if (data.generation === audio.generation) audio.report = data; };
  if (context.audioWorklet && typeof AudioWorkletNode === 'function') {
    await InTime(context.audioWorklet.addModule('velmora-worklet.js'), 'the music');
    audio.node = new AudioWorkletNode(context, 'velmora-music', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
    audio.node.port.onmessage = (event) => report(event.data);
    audio.post = (message) => audio.node.port.postMessage(message);
    audio.path = 'worklet';
  } else {
    // No AudioWorklet (plain http from another machine): the renderer plays on the page.
    const music = await InTime(import('./velmora-music.js'), 'the music');
    await InTime(music.libReady, 'the music');
    const renderer = new music.MusicRenderer(context.sampleRate, report);
    audio.node = context.createScriptProcessor(kScriptBlock, 0, 2);
    audio.node.onaudioprocess = (event) => {
      const out = event.outputBuffer;
      renderer.Process(out.getChannelData(0), out.getChannelData(1),
                       Math.round(event.playbackTime * context.sampleRate));
    };
    audio.post = (message) => renderer.OnMessage(message);
    audio.path = 'script';
  }
  audio.node.connect(audio.gain);
  audio.post({ cmd: 'load', module: audio.module, controls: audio.controls, rate, channels,
               interpolation: audio.interpolation });
  await SoundAllowed(context);
  // The clock runs once the first block is played.
  const started = performance.now();
  while (context.currentTime === 0 && performance.now() - started < 2000) {
    await Sleep(10);
  }
  if (context.state !== 'running') throw new Error('the browser did not allow sound');
  if (audio.unlock && audio.unlock !== context) audio.unlock.close().catch(() => {});
  audio.unlock = null;
  // A first sample is heard after the output's latency and a block or two more.
  const blockMs = (audio.path === 'script' ? kScriptBlock : 128) / context.sampleRate * 1000;
  return ((context.outputLatency || 0) + (context.baseLatency || 0)) * 1000 + 2 * blockMs + 20;
}

// What is heard now, on the audio clock, in milliseconds; null until the output's timestamp
// says so (the context's currentTime alone steps by whole blocks).
function AudioHeardMs() {
  const stamp = audio.context.getOutputTimestamp ? audio.context.getOutputTimestamp() : null;
  if (stamp && stamp.contextTime > 0 && stamp.performanceTime > 0) {
    return stamp.contextTime * 1000 + (performance.now() - stamp.performanceTime);
  }
  if (!audio.context.getOutputTimestamp) {
    return (audio.context.currentTime - (audio.context.outputLatency || 0)) * 1000;
  }
  return null;
}

function AudioClockRunning() {
  return audio.node && audio.context && audio.context.state === 'running' &&
         audio.context.currentTime > 0;
}

// The presentation clock: the page's monotonic clock, drawn towards the audio clock (what is
// heard) once the music plays, by at most 5 % of the time passing, so that it never steps: a
// late timestamp at the music's start costs no frame.
const clock = { shift: 0, lastPerf: 0 };
const kClockSlew = 0.05;
function NowMs() {
  const perf = performance.now();
  const heard = AudioClockRunning() ? AudioHeardMs() : null;
  if (heard !== null) {
    if (audio.offsetMs === null) audio.offsetMs = perf + clock.shift - heard;
    const target = heard + audio.offsetMs - perf;
    const most = Math.max(0, perf - clock.lastPerf) * kClockSlew;
    clock.shift += Math.max(-most, Math.min(most, target - clock.shift));
  }
  clock.lastPerf = perf;
  if (audio.pendingPlay) FlushPlay();
  return perf + clock.shift;
}

// The play waiting for the audio clock: sent on the moment as the page's clock has it.
function FlushPlay() {
  const play = audio.pendingPlay;
  if (!play || !AudioClockRunning() || audio.offsetMs === null) return;
  audio.pendingPlay = null;
  audio.post({ cmd: 'play', frame: play.frame, atSeconds: (play.dueMs - audio.offsetMs) / 1000,
               generation: play.generation });
}

// ---- The calls the program makes.

const velmora = {
  nowMs: NowMs,
  present: Present,
  typing(on) {
    typing = on;
    if (on) keys.length = 0;
    typingForm.classList.toggle('on', on && touchScreen);
    // The player's controls do nothing while a line is typed: their bar gives its room up.
    document.body.classList.toggle('typing', on);
    if (on && touchScreen && player.started) typedField.focus();
    Layout();
  },
  isTyping() { return typing; },
  takeKey() {
    if (!keys.length) return -1;
    const key = keys.shift();
    if (key === 10) {
      player.linesTyped.push(player.typedLine || '');
      player.typedLine = '';
    } else if (key === 8) {
      player.typedLine = (player.typedLine || '').slice(0, -1);
    } else {
      player.typedLine = (player.typedLine || '') + String.fromCharCode(key);
    }
    return key;
  },
  takeControl() { return controls.length ? controls.shift() : 0; },
  takeSeek() { return seeks.length ? seeks.shift() : -1; },
  overlay(text) { labelLine.textContent = text; },
  musicModule(bytes) { audio.module = bytes; audio.controls = []; },
  musicControl(name, value, kind) { audio.controls.push({ name, value, kind }); },
  musicInterpolation(length) { audio.interpolation = length; },
  musicPrepare(rate, channels) {
    if (testMode || audio.failed) { audio.leadMs = 0; return; }
    if (audio.context && audio.rate === rate && audio.channels === channels) return;
    audio.rate = rate;
    audio.channels = channels;
    audio.leadMs = -1;
    Say('Loading the music…');
    SetUpAudio(rate, channels).then((leadMs) => {
      if (statusLine.textContent === 'Loading the music…') Say('');
      audio.leadMs = leadMs;
    }, (error) => {
      const where = window.isSecureContext ? '' : ' (the page is not served over https)';
      NoMusic('No music: ' + (error && error.message ? error.message : error) + where +
              '; the show plays on without it');
    });
  },
  musicLeadMs() { return audio.leadMs; },
  musicPlay(rate, channels, frame, dueMs) {
    if (testMode || audio.failed || !audio.post) return;
    // The moment is taken on the page's clock; the renderer wants it on the audio clock.
    if (!audio.firstPlay) audio.firstPlay = { frame, dueMs, skipped: velmora.stat('framesSkipped') };
    audio.pendingPlay = { frame, dueMs, generation: ++audio.generation };
    audio.report = null;
    FlushPlay();
  },
  musicStop() {
    ++audio.generation;
    audio.pendingPlay = null;
    audio.report = null;
    if (audio.post) audio.post({ cmd: 'stop' });
  },
  // How far the music heard is from the pictures shown (ms, + ahead), from the renderer's last
  // report and the last frame shown; null before both are there.
  audioDriftMs() {
    const report = audio.report, song = velmora.stat('lastSongFrame');
    const due = velmora.stat('lastDueMs');
    if (!report || audio.offsetMs === null || song < 0) return null;
    const heardMs = report.contextFrame / audio.context.sampleRate * 1000 + audio.offsetMs;
    const expected = song + (heardMs - due) * audio.rate / 1000;
    return (report.songFrame - expected) / audio.rate * 1000;
  },
  stepLimit() { return testMode ? velmora.test.limit : -1; },
  frameReady(frame) {
    velmora.test.frame = frame;
    if (velmora.test.resolve) velmora.test.resolve(frame);
    velmora.test.resolve = null;
  },
  ended(code) {
    velmora.exitCode = code;
    player.ended = true;
    labelLine.textContent = '';
    document.body.classList.remove('idle');
    if (code === 0) {
      if (!/^No music|^The music/.test(statusLine.textContent)) Say('');
      if (player.showStarted) $('ended').classList.add('on');
    }
  },
  exitCode: null,
  timing,
  audio,
  player,
  // Test mode: run on to frame n (resolves with the frame number once it is held).
  test: {
    limit: 0, frame: -1, resolve: null,
    runTo(n) {
      return new Promise((resolve) => {
        if (velmora.test.frame === n) {  // held already
          resolve(n);
          return;
        }
        velmora.test.resolve = resolve;
        velmora.test.limit = n;
      });
    },
    indices() {
      const width = Module._VelmoraFrameWidth();
      const height = width === 320 ? 200 : 400;
      const ptr = Module._VelmoraFramePixels();
      return Module.HEAPU8.slice(ptr, ptr + width * height);
    },
    dac() {
      const ptr = Module._VelmoraFrameDac();
      return Module.HEAPU8.slice(ptr, ptr + 768);
    },
  },
  // A field of the program's view of the host by its name (VelmoraConstants.stat).
  stat(name) {
    const which = C.stat[name];
    if (which === undefined) throw new Error('no such field: ' + name);
    return Module._VelmoraStat ? Module._VelmoraStat(which) : 0;
  },
  // A control as the keys and touch give it (VelmoraConstants.control's names).
  control(name) {
    if (kControl[name] === undefined) throw new Error('no such control: ' + name);
    Control(name);
  },
  seek: SeekTo,
};

// Loading: the program's download as a bar on the start screen.
function SetLoading(text) {
  const match = /\((\d+(?:\.\d+)?)\/(\d+(?:\.\d+)?)\)/.exec(text || '');
  if (match) $('progress-bar').style.width = (100 * match[1] / match[2]) + '%';
  $('loading').textContent = text ? text.replace(/\s*\(.*\)$/, '…') : 'Ready';
}

// The program's last error lines.
const errorLines = [];
let lastErrorMs = -Infinity;

var Module = {
  arguments: ProgramArguments(),
  velmora,
  print: (text) => console.log(text),
  // The program's error lines (a bad ?start= value, say) are shown on the page, in the
  // address's words, with a way to start normally.
  printErr: (text) => {
    console.warn(text);
    // A message of several lines is shown whole: its lines come together, a later one starts
    // afresh.
    const now = performance.now();
    if (now - lastErrorMs > 1000) errorLines.length = 0;
    lastErrorMs = now;
    errorLines.push(PageWords(text));
    if (errorLines.length > 4) errorLines.shift();
    Say(errorLines.join('\n'), true);
    $('start').classList.add('gone');
  },
  setStatus: SetLoading,
  onRuntimeInitialized() {
    $('progress-bar').style.width = '100%';
    SetLoading('');
  },
};
SetVolume(volume.level, volume.muted);
BuildChapters();
ShowPosition(0);
Layout();
setInterval(Tick, kTickMs);
// Test mode, and a replay (the viewer has started once), need no start screen.
if (testMode || sessionStorage.getItem('velmora-started')) {
  sessionStorage.removeItem('velmora-started');
  player.started = true;
  $('start').classList.add('gone');
  if (!testMode) Prefetch();
}
// The page keeps itself for a visit without the network (where service workers are allowed).
if ('serviceWorker' in navigator && window.isSecureContext && !testMode) {
  navigator.serviceWorker.register('velmora-sw.js').catch(() => {});
}
