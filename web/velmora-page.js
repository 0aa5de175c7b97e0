// The page's half of the browser host: the settings from the address (?start=, ?machine=,
// ?sound=), the canvas (the text screen and the show in 4:3, integer pre-scale then smooth),
// keyboard and touch, full screen, the music on an AudioWorklet, and the clock the show is
// paced by. The program (velmora.js) calls the functions of `velmora` below.
'use strict';

const params = new URLSearchParams(location.search);
const testMode = params.has('test');
const loadStartMs = performance.now();

function ProgramArguments() {
  const args = [];
  if (params.get('start')) args.push('--start-at', params.get('start'));
  if (params.get('machine')) args.push('--machine', params.get('machine'));
  if (params.get('sound')) args.push('--sound', params.get('sound'));
  for (const line of params.getAll('typed')) args.push('--typed', line);
  return args;
}

const screenCanvas = document.getElementById('screen');
const sourceCanvas = document.getElementById('source');
const screenContext = screenCanvas.getContext('2d');
const sourceContext = sourceCanvas.getContext('2d');
const statusLine = document.getElementById('status');
const typingForm = document.getElementById('typing');
const typedField = document.getElementById('typed');
const touchScreen = matchMedia('(pointer: coarse)').matches;

// ---- Drawing: the picture as the program hands it, then fitted to the page in 4:3.

let sourceImage = null;
let lastPicture = { width: 320, height: 200 };

// The canvas fills the largest 4:3 rectangle of the window (in full screen too, in landscape
// and portrait alike). It holds the picture pre-scaled by a whole number (each source pixel a
// sharp block): the smallest that reaches the rectangle's device pixels on both axes; the
// browser then stretches it smoothly to the rectangle.
function Layout() {
  const width = window.innerWidth, height = window.innerHeight;
  const cssWidth = Math.floor(Math.min(width, height * 4 / 3));
  const cssHeight = Math.floor(cssWidth * 3 / 4);
  screenCanvas.style.width = cssWidth + 'px';
  screenCanvas.style.height = cssHeight + 'px';
  Redraw();
}

function Redraw() {
  const { width, height } = lastPicture;
  const ratio = window.devicePixelRatio || 1;
  const rect = { w: parseFloat(screenCanvas.style.width) * ratio,
                 h: parseFloat(screenCanvas.style.height) * ratio };
  const scale = Math.max(1, Math.ceil(Math.max(rect.w / width, rect.h / height)));
  if (screenCanvas.width !== width * scale || screenCanvas.height !== height * scale) {
    screenCanvas.width = width * scale;
    screenCanvas.height = height * scale;
  }
  screenContext.imageSmoothingEnabled = false;
  screenContext.drawImage(sourceCanvas, 0, 0, width, height, 0, 0, width * scale,
                          height * scale);
}

// The program hands over each new picture; the page draws the latest one at its display's next
// refresh (the show's 70 Hz frames on a 60 Hz display: a picture the display would never show
// is not drawn). Test mode draws at once, so the canvas can be read with the frame.
let pending = null;
function Present(pixels, width, height, dac, text, frame, dueMs) {
  const first = pending === null;
  pending = { pixels, width, height, dac, text, frame, dueMs };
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
  if (sourceCanvas.width !== width || sourceCanvas.height !== height) {
    sourceCanvas.width = width;
    sourceCanvas.height = height;
    sourceImage = null;
  }
  if (!sourceImage) sourceImage = sourceContext.createImageData(width, height);
  const heap = Module.HEAPU8;
  const palette = new Uint32Array(256);
  const dac8 = VelmoraConstants.dac8;
  for (let i = 0; i < 256; ++i) {
    const r = heap[dac + i * 3], g = heap[dac + i * 3 + 1], b = heap[dac + i * 3 + 2];
    palette[i] = 0xFF000000 | (dac8[b] << 16) | (dac8[g] << 8) | dac8[r];
  }
  const out = new Uint32Array(sourceImage.data.buffer);
  const count = width * height;
  for (let i = 0; i < count; ++i) out[i] = palette[heap[pixels + i]];
  sourceContext.putImageData(sourceImage, 0, 0);
  lastPicture = { width, height };
  Redraw();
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

// ---- Keyboard and touch.

const keys = [];       // typed characters for a keyboard line
const controls = [];   // the viewer's controls while the show plays
let typing = false;
const kControl = VelmoraConstants.control;

function TakeKeyCode(code) {
  keys.push(code);
  if (code === 10) timing.confirmedMs = performance.now() - loadStartMs;
}

window.addEventListener('keydown', (event) => {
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
  if (typing) return;
  const control = { ' ': kControl.pause, 'PageDown': kControl.nextPart,
                    'PageUp': kControl.previousPart, 'ArrowRight': kControl.forward,
                    'ArrowLeft': kControl.back }[event.key];
  if (control) {
    controls.push(control);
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

// Touch on the picture: a tap pauses, a swipe jumps to the next (left) or previous (right)
// part, a double tap toggles full screen.
let touchStart = null, lastTapMs = 0;
screenCanvas.addEventListener('touchstart', (event) => {
  UnlockAudio();
  const t = event.changedTouches[0];
  touchStart = { x: t.clientX, y: t.clientY, ms: performance.now() };
}, { passive: true });
screenCanvas.addEventListener('touchend', (event) => {
  if (!touchStart) return;
  const t = event.changedTouches[0];
  const dx = t.clientX - touchStart.x, dy = t.clientY - touchStart.y;
  touchStart = null;
  if (Math.abs(dx) > 50 && Math.abs(dx) > Math.abs(dy)) {
    if (!typing) controls.push(dx < 0 ? kControl.nextPart : kControl.previousPart);
    return;
  }
  const now = performance.now();
  if (now - lastTapMs < 300) {
    lastTapMs = 0;
    ToggleFullScreen();
    // The first tap of the pair paused: the second takes it back.
    if (!typing) controls.push(kControl.pause);
    return;
  }
  lastTapMs = now;
  if (typing) typedField.focus();
  else controls.push(kControl.pause);
});
screenCanvas.addEventListener('dblclick', () => ToggleFullScreen());

function ToggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen().catch(() => {});
}
document.getElementById('fullscreen').addEventListener('click', (event) => {
  event.currentTarget.blur();
  ToggleFullScreen();
});
window.addEventListener('resize', Layout);
document.addEventListener('fullscreenchange', Layout);

// The button stays out of the picture's way: hidden in full screen, and after a few quiet
// seconds until the pointer moves again.
const fullScreenButton = document.getElementById('fullscreen');
let buttonTimer = 0;
function ShowButton() {
  fullScreenButton.classList.toggle('hidden', !!document.fullscreenElement);
  clearTimeout(buttonTimer);
  buttonTimer = setTimeout(() => fullScreenButton.classList.add('hidden'), 3000);
}
window.addEventListener('pointermove', ShowButton);
window.addEventListener('touchstart', ShowButton, { passive: true });
document.addEventListener('fullscreenchange', ShowButton);
ShowButton();

// ---- Music: libopenmpt in an AudioWorklet at the card's rate.

const audio = {
  context: null, node: null, ready: null, rate: 0,
  module: null, controls: [], interpolation: 1,
  offsetMs: null,      // page clock minus audio clock, fixed when the audio clock is taken
  report: null,        // the worklet's last report on what it plays
  pendingPlay: null,
  generation: 0,       // counts the plays, so that a report from before a stop is not taken
};

// The first key or tap allows sound (the browser's rule): the context is made (or resumed)
// inside that gesture, silent until the music is due.
function UnlockAudio() {
  if (audio.context && audio.context.state !== 'running') audio.context.resume();
}

function MakeContext(rate) {
  if (audio.context && audio.rate === rate) return;
  if (audio.context) audio.context.close();
  audio.rate = rate;
  audio.offsetMs = null;
  audio.context = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
  audio.ready = audio.context.audioWorklet.addModule('velmora-worklet.js').then(() => {
    audio.node = new AudioWorkletNode(audio.context, 'velmora-music', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
    audio.node.port.onmessage = (event) => {
      if (event.data.generation === audio.generation) audio.report = event.data;
    };
    audio.node.connect(audio.context.destination);
  });
  audio.context.resume();
}

// What is heard now, on the audio clock, in milliseconds.
function AudioHeardMs() {
  const stamp = audio.context.getOutputTimestamp ? audio.context.getOutputTimestamp() : null;
  if (stamp && stamp.contextTime > 0 && stamp.performanceTime > 0) {
    return stamp.contextTime * 1000 + (performance.now() - stamp.performanceTime);
  }
  return (audio.context.currentTime - (audio.context.outputLatency || 0)) * 1000;
}

function AudioClockRunning() {
  return audio.context && audio.context.state === 'running' && audio.context.currentTime > 0;
}

function NowMs() {
  if (audio.offsetMs === null && AudioClockRunning()) {
    audio.offsetMs = performance.now() - AudioHeardMs();
  }
  if (audio.pendingPlay) {
    FlushPlay();
    if (audio.pendingPlay && audio.context && audio.context.state === 'suspended') {
      statusLine.textContent = touchScreen ? 'Tap for sound' : 'Press a key for sound';
    }
  }
  if (audio.offsetMs !== null && AudioClockRunning()) return AudioHeardMs() + audio.offsetMs;
  return performance.now();
}

// The play waiting for the audio clock (the context may wait for the first key): sent once the
// clock runs, on the moment as the page's clock has it, so a late start skips ahead in step.
function FlushPlay() {
  const play = audio.pendingPlay;
  if (!play || !audio.node || !AudioClockRunning() || audio.offsetMs === null) return;
  audio.pendingPlay = null;
  statusLine.textContent = '';
  audio.node.port.postMessage({ cmd: 'play', frame: play.frame,
                                atSeconds: (play.dueMs - audio.offsetMs) / 1000,
                                generation: play.generation });
}

function Post(message) {
  if (audio.node) audio.node.port.postMessage(message);
  else audio.ready.then(() => audio.node.port.postMessage(message));
}

// ---- The calls the program makes.

const velmora = {
  nowMs: NowMs,
  present: Present,
  typing(on) {
    typing = on;
    if (on) keys.length = 0;
    typingForm.classList.toggle('on', on && touchScreen);
  },
  isTyping() { return typing; },
  takeKey() { return keys.length ? keys.shift() : -1; },
  takeControl() { return controls.length ? controls.shift() : 0; },
  musicModule(bytes) { audio.module = bytes; audio.controls = []; },
  musicControl(name, value, kind) { audio.controls.push({ name, value, kind }); },
  musicInterpolation(length) { audio.interpolation = length; },
  musicPlay(rate, channels, frame, dueMs) {
    if (testMode || (!audio.module && !audio.context)) return;
    MakeContext(rate);
    const module = audio.module;
    audio.module = null;  // handed over once; later plays go on with the same song
    if (module) {
      Post({ cmd: 'load', module, controls: audio.controls, rate, channels,
             interpolation: audio.interpolation });
    }
    // The moment is taken on the page's clock; the worklet wants it on the audio clock.
    audio.pendingPlay = { frame, dueMs, generation: ++audio.generation };
    audio.report = null;
    audio.ready.then(FlushPlay);
  },
  musicStop() {
    ++audio.generation;
    audio.pendingPlay = null;
    audio.report = null;
    if (audio.ready) Post({ cmd: 'stop' });
  },
  // How far the music heard is from the pictures shown (ms, + ahead), from the worklet's last
  // report and the last frame shown; null before both are there.
  audioDriftMs() {
    const report = audio.report, song = velmora.stat('lastSongFrame');
    const due = velmora.stat('lastDueMs');
    if (!report || audio.offsetMs === null || song < 0) return null;
    const heardMs = report.contextFrame / audio.rate * 1000 + audio.offsetMs;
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
    if (code === 0) statusLine.textContent = '';
  },
  exitCode: null,
  timing,
  audio,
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
    const which = VelmoraConstants.stat[name];
    if (which === undefined) throw new Error('no such field: ' + name);
    return Module._VelmoraStat ? Module._VelmoraStat(which) : 0;
  },
  // A control as the keys and touch give it (VelmoraConstants.control's names).
  control(name) {
    const code = kControl[name];
    if (code === undefined) throw new Error('no such control: ' + name);
    controls.push(code);
  },
};

var Module = {
  arguments: ProgramArguments(),
  velmora,
  print: (text) => console.log(text),
  // The program's error lines (a bad ?start= value, say) are shown on the page too.
  printErr: (text) => { console.warn(text); statusLine.textContent = text; },
  onRuntimeInitialized() { statusLine.textContent = ''; },
};
Layout();
