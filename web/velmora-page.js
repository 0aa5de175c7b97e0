// The page's half of the browser host, its entry: the address's settings handed to the program
// as its command line (the program reads them: src/web/address.cpp), the calls the program
// makes (the object `Module.velmora`), its messages on the page, and the program loaded. The
// page's parts: velmora-state.js (the one state object), velmora-screen.js (the picture),
// velmora-input.js (keys, mouse, touch), velmora-player.js (what they do), velmora-bar.js (the
// player's bar), velmora-sound.js (the music and its clock, the volume), velmora-checkpoints.js
// (the show's checkpoints, which jumps land from) and velmora-program.js (the page's questions
// to the program); the host's numbers come from velmora-constants.js,
// written from the program's headers.
import { $, C, params, state, testMode, touchScreen } from './velmora-state.js';
import { Stat } from './velmora-program.js';
import { Layout, Present } from './velmora-screen.js';
import { LoadVolume, NowMs, Prefetch, music } from './velmora-sound.js';
import { BuildBar, Say, SayLink, Tick, kTickMs } from './velmora-bar.js';
import { Control, SeekTo, SeekToPart } from './velmora-player.js';
import { CheckpointsHeld, checkpointCalls } from './velmora-checkpoints.js';
import './velmora-input.js';

// ---- The calls the program makes.

const velmora = {
  nowMs: NowMs,
  present: Present,
  typing(on) {
    state.typing = on;
    if (on) state.keys.length = 0;
    $('typing').classList.toggle('on', on && touchScreen);
    // The player's controls do nothing while a line is typed: their bar gives its room up.
    document.body.classList.toggle('typing', on);
    if (on && touchScreen && state.player.started) $('typed').focus();
    Layout();
  },
  isTyping() { return state.typing; },
  takeKey() {
    if (!state.keys.length) return -1;
    const player = state.player;
    const key = state.keys.shift();
    if (key === 10) {
      player.linesTyped.push(player.typedLine);
      player.typedLine = '';
    } else if (key === 8) {
      player.typedLine = player.typedLine.slice(0, -1);
    } else {
      player.typedLine += String.fromCharCode(key);
    }
    return key;
  },
  takeControl() { return state.controls.length ? state.controls.shift() : 0; },
  takeSeek() { return state.seeks.length ? state.seeks.shift() : -1; },
  takeSeekPart() { return state.partSeeks.length ? state.partSeeks.shift() : -1; },
  overlay(text) { $('label').textContent = text; },
  musicModule: music.module,
  musicControl: music.control,
  musicInterpolation: music.interpolation,
  musicPrepare: music.prepare,
  musicLeadMs: music.leadMs,
  musicPlay(rate, channels, frame, dueMs) { music.play(frame, dueMs, Stat('framesSkipped')); },
  musicStop: music.stop,
  musicDigest: music.digest,
  // How far the music heard is from the pictures shown (ms, + ahead); null before it is known.
  audioDriftMs() { return music.driftMs(Stat('lastSongFrame'), Stat('lastDueMs')); },
  stepLimit() { return testMode ? velmora.test.limit : -1; },
  ...checkpointCalls,
  checkpointsHeld: CheckpointsHeld,
  frameReady(frame) {
    velmora.test.frame = frame;
    if (velmora.test.resolve) velmora.test.resolve(frame);
    velmora.test.resolve = null;
  },
  ended(code) {
    velmora.exitCode = code;
    state.player.ended = true;
    $('label').textContent = '';
    document.body.classList.remove('idle');
    if (code === 0) {
      if (!state.audio.failed) Say('');
      if (state.player.showStarted) $('ended').classList.add('on');
    }
  },
  exitCode: null,
  constants: C,
  state,
  timing: state.timing,
  audio: state.audio,
  player: state.player,
  // Test mode: run on to frame n (resolves with the frame number once it is held).
  test: {
    limit: 0, frame: -1, resolve: null,
    runTo(n) {
      if (testModeSaid) {
        testModeSaid = false;
        Say('');
      }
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
  stat: Stat,
  // A control as the keys and touch give it (VelmoraConstants.control's names).
  control(name) {
    if (C.control[name] === undefined) throw new Error('no such control: ' + name);
    Control(C.control[name]);
  },
  seek: SeekTo,
  seekPart: SeekToPart,
};

// Loading: the program's download as a bar on the start screen.
function SetLoading(text) {
  const match = /\((\d+(?:\.\d+)?)\/(\d+(?:\.\d+)?)\)/.exec(text || '');
  if (match) $('progress-bar').style.width = (100 * match[1] / match[2]) + '%';
  $('loading').textContent = text ? text.replace(/\s*\(.*\)$/, '…') : 'Ready';
}

window.Module = {
  // The address's settings, names and values in turn: the program reads them.
  arguments: [...params].flat(),
  velmora,
  print: (text) => console.log(text),
  // The program's error lines (a bad ?start= value, say), in the address's words as the
  // program writes them, with a way to start normally.
  printErr: (text) => {
    console.warn(text);
    testModeSaid = false;
    // A message of several lines is shown whole: its lines come together, a later one starts
    // afresh.
    const errors = state.errors;
    const now = performance.now();
    if (now - errors.lastMs > 1000) errors.lines.length = 0;
    errors.lastMs = now;
    errors.lines.push(text);
    if (errors.lines.length > 4) errors.lines.shift();
    Say(errors.lines.join('\n'), true);
    $('start').classList.add('gone');
  },
  setStatus: SetLoading,
  onRuntimeInitialized() {
    $('progress-bar').style.width = '100%';
    SetLoading('');
    BuildBar();
  },
};

LoadVolume();
Layout();
setInterval(Tick, kTickMs);
// Test mode, and a replay (the viewer has started once), need no start screen.
if (testMode || sessionStorage.getItem('velmora-started')) {
  sessionStorage.removeItem('velmora-started');
  state.player.started = true;
  $('start').classList.add('gone');
  if (!testMode) Prefetch();
}
// Test mode opened by a person, not a test: the show waits for a test that never comes. The
// page says so, with the address to watch it from, until a test takes it on.
let testModeSaid = false;
if (testMode) {
  const plain = new URL(location.href);
  plain.searchParams.delete('test');
  Say('This address opens the page in its test mode (test=1): the show stands still until ' +
      'a browser test runs it on.');
  SayLink(plain.href, 'Play it normally');
  testModeSaid = true;
}
// The program, once Module is there for it.
const program = document.createElement('script');
program.src = 'velmora.js';
document.body.append(program);
// The page keeps itself for a visit without the network (where service workers are allowed).
if ('serviceWorker' in navigator && window.isSecureContext && !testMode) {
  state.worker = navigator.serviceWorker.register('velmora-sw.js').catch(() => null);
}
