// Music: libopenmpt at the card's rate, in an AudioWorklet where the page is in a secure
// context, else through a ScriptProcessorNode with the same renderer on the page; the
// presentation clock drawn towards what is heard; the sound's level and mute, kept across
// visits.
import { $, state, testMode } from './velmora-state.js';
import { SoundGain, SoundLabel, SoundLevelAfter } from './velmora-program.js';
import { Say } from './velmora-bar.js';
import { ShowStartScreen } from './velmora-player.js';

const audio = state.audio;
const kSetUpTimeoutMs = 20000;
const kScriptBlock = 2048;

// The gesture that allows sound (a pointer or touch *end* or a key: what browsers accept).
export function UnlockAudio() {
  for (const context of [audio.context, audio.unlock]) {
    if (context && context.state === 'suspended') context.resume().catch(() => {});
  }
}

// The context made in the gesture that starts the show, so that sound is allowed from then on.
export function UnlockInGesture() {
  try {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (Context && !audio.unlock) audio.unlock = new Context();
    UnlockAudio();
  } catch (e) { /* said when the music is set up */ }
}

// The music's files are fetched while the dialogue is on the screen, once, so that they are
// there when the music is due. Where the service worker keeps the page its install fetches
// them, and the worklet is given them from its cache; elsewhere (plain http, where the renderer
// plays on the page) the page's module loader takes them ahead, for its import to find.
export function Prefetch() {
  if (state.audio.prefetched || state.worker) return;
  state.audio.prefetched = true;
  for (const file of ['velmora-music.js', 'velmora-clock.js', 'libopenmpt.worklet.js']) {
    const link = document.createElement('link');
    link.rel = 'modulepreload';
    link.href = file;
    document.head.append(link);
  }
}

// A service worker that is installing is waited for (it fetches the music's files as it
// installs), so that the worklet takes them from its cache, not a second time from the network.
async function WorkerInstalled() {
  const registration = state.worker && await state.worker;
  const installing = registration && (registration.installing || registration.waiting);
  if (!installing || navigator.serviceWorker.controller) return;
  await new Promise((resolve) => {
    navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true });
    installing.addEventListener('statechange', () => {
      if (installing.state === 'redundant') resolve();
    });
  });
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
async function SoundAllowed(context) {
  context.resume().catch(() => {});
  for (let i = 0; i < 30 && context.state !== 'running'; ++i) await Sleep(10);
  while (context.state !== 'running') {
    ShowStartScreen();
    await new Promise((resolve) => state.startWaiters.push(resolve));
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
  audio.gain.gain.value = SoundGain(state.volume);
  audio.gain.connect(context.destination);
  const report = (data) => {
    if (data.digest !== undefined) audio.digest = data;
    else if (data.generation === audio.generation) audio.report = data;
  };
  if (context.audioWorklet && typeof AudioWorkletNode === 'function') {
    await Promise.race([WorkerInstalled(), Sleep(kSetUpTimeoutMs / 2)]);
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
const kClockSlew = 0.05;
export function NowMs() {
  const clock = state.clock;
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

// The program's music calls (Module.velmora's).
export const music = {
  module(bytes) { audio.module = bytes; audio.controls = []; },
  control(name, value, kind) { audio.controls.push({ name, value, kind }); },
  interpolation(length) { audio.interpolation = length; },
  prepare(rate, channels) {
    if (testMode || audio.failed) { audio.leadMs = 0; return; }
    if (audio.context && audio.rate === rate && audio.channels === channels) return;
    audio.rate = rate;
    audio.channels = channels;
    audio.leadMs = -1;
    Say('Loading the music…');
    SetUpAudio(rate, channels).then((leadMs) => {
      if ($('status').textContent === 'Loading the music…') Say('');
      audio.leadMs = leadMs;
    }, (error) => {
      const where = window.isSecureContext ? '' : ' (the page is not served over https)';
      NoMusic('No music: ' + (error && error.message ? error.message : error) + where +
              '; the show plays on without it');
    });
  },
  leadMs() { return audio.leadMs; },
  play(frame, dueMs, skipped) {
    if (testMode || audio.failed || !audio.post) return;
    // The moment is taken on the page's clock; the renderer wants it on the audio clock.
    if (!audio.firstPlay) audio.firstPlay = { frame, dueMs, skipped };
    audio.pendingPlay = { frame, dueMs, generation: ++audio.generation };
    audio.report = null;
    FlushPlay();
  },
  stop() {
    ++audio.generation;
    audio.pendingPlay = null;
    audio.report = null;
    if (audio.post) audio.post({ cmd: 'stop' });
  },
  // For the page's checks: a digest of the song's card frames [from, from + count) as the
  // renderer keeps them and as a whole run of its own renders them (audio.digest, once there).
  digest(from, count) {
    audio.digest = null;
    if (audio.post) audio.post({ cmd: 'digest', from, count });
  },
  // How far the music heard is from the pictures shown (ms, + ahead), from the renderer's last
  // report and the last frame shown (its song frame and when it was due); null before both
  // are there.
  driftMs(song, due) {
    const report = audio.report;
    if (!report || audio.offsetMs === null || song < 0) return null;
    const heardMs = report.contextFrame / audio.context.sampleRate * 1000 + audio.offsetMs;
    const expected = song + (heardMs - due) * audio.rate / 1000;
    return (report.songFrame - expected) / audio.rate * 1000;
  },
};

// ---- The sound's level and mute, kept across visits: the program's steps and labels.

const kVolumeKey = 'velmora-volume';
export function LoadVolume() {
  try {
    const kept = JSON.parse(localStorage.getItem(kVolumeKey) || 'null');
    if (kept && typeof kept.level === 'number') {
      state.volume.tenths = Math.round(Math.min(1, Math.max(0, kept.level)) * 10);
      state.volume.muted = !!kept.muted;
    }
  } catch (e) { /* no storage: the defaults */ }
  ShowVolume();
}

function ShowVolume() {
  const volume = state.volume;
  $('volume').value = String(volume.tenths);
  const silent = volume.muted || volume.tenths === 0;
  $('mute').classList.toggle('muted', silent);
  $('mute').setAttribute('aria-pressed', String(volume.muted));
  const gain = SoundGain(volume);
  if (audio.gain && gain !== null) audio.gain.gain.value = gain;
}

export function SetVolume(volume) {
  state.volume.tenths = volume.tenths;
  state.volume.muted = volume.muted;
  try {
    localStorage.setItem(kVolumeKey, JSON.stringify({ level: volume.tenths / 10,
                                                      muted: volume.muted }));
  } catch (e) { /* kept for now */ }
  ShowVolume();
}

// A volume or mute control (9, 0, m), stepped as the program steps the sound device's level,
// and said as it says it.
export function AdjustVolume(control) {
  SetVolume(SoundLevelAfter(state.volume, control));
  const said = SoundLabel(state.volume);
  Say(said);
  clearTimeout(state.bar.saidTimer);
  state.bar.saidTimer = setTimeout(() => { if ($('status').textContent === said) Say(''); }, 1500);
}
