// What the viewer's keys, clicks and taps do: controls and seeks handed to the program while
// the show plays, and after the end what the program says a control does there; the start
// screen, full screen, playing again.
import { $, C, state, testMode } from './velmora-state.js';
import { AfterTheEnd, Stat } from './velmora-program.js';
import { Prefetch, UnlockAudio, UnlockInGesture } from './velmora-sound.js';
import { ShowControls, Tick } from './velmora-bar.js';
import { EndPauseWait } from './velmora-checkpoints.js';

export function Playing() {
  const player = state.player;
  return player.showStarted && !player.ended && Stat('paused') === 0 && !state.typing;
}

export function NoteShowStarted() {
  if (state.player.showStarted) return;
  state.player.showStarted = true;
  document.body.classList.add('playing');
  ShowControls();
}

// A control (Control's number) goes to the program only while the show plays: nothing is kept
// for later from before its first picture or while a line is typed; after the end, the
// program says what it does there.
export function Control(control) {
  if (state.player.ended) {
    const from = AfterTheEnd(control);
    if (from !== null) Replay({ start: from });
    return;
  }
  if (!state.player.showStarted || state.typing) return;
  state.controls.push(control);
  EndPauseWait();
  ShowControls();
  setTimeout(Tick, 50);
}

export function TogglePause() { Control(C.control.pause); }

// The seek bar: the show goes to that tick, exactly as ?start= would; after the end it plays
// again from there.
export function SeekTo(tick) {
  const player = state.player;
  if (player.ended) { Replay({ t: Math.floor(tick / C.tickRateHz) }); return; }
  if (!player.showStarted || state.typing) return;
  player.lastSeek = Math.max(0, Math.min(tick, C.lastTick));
  // Only the latest counts: one the program has not taken yet gives way, so that a drag shows
  // each point the show reaches in time.
  state.seeks.length = 0;
  state.seeks.push(player.lastSeek);
  EndPauseWait();
}

// A chapter: the start of a part, as ?start= takes it (two parts may begin at one tick).
export function SeekToPart(part) {
  if (state.player.ended) { Replay({ start: String(part + 1) }); return; }
  if (!state.player.showStarted || state.typing) return;
  state.player.lastSeek = C.parts[part].tick;
  state.partSeeks.push(part);
  EndPauseWait();
}

export function ToggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else if (document.documentElement.requestFullscreen) {
    document.documentElement.requestFullscreen().catch(() => {});
  }
}

// The show again, from `from.start` (a --start-at value, '' the start) or `from.t` (seconds),
// with the lines typed this time given beforehand.
export function Replay(from) {
  const url = new URL(location.href);
  for (const name of ['start', 'typed', 't']) url.searchParams.delete(name);
  for (const line of state.player.linesTyped) url.searchParams.append('typed', line);
  if (from.start) url.searchParams.set('start', from.start);
  if (from.t > 0) url.searchParams.set('t', String(from.t));
  sessionStorage.setItem('velmora-started', '1');
  location.assign(url.href);
}

// ---- The start screen: one large target; any click, tap or key starts with sound.

export function Start() {
  if (state.player.started) return;
  state.player.started = true;
  $('start').classList.add('gone');
  if (!testMode) {
    UnlockInGesture();
    Prefetch();
  }
  ShowControls();
  UnlockAudio();
  while (state.startWaiters.length) state.startWaiters.shift()();
}

// The start screen again (sound was not allowed yet): the show waits for a gesture.
export function ShowStartScreen() {
  state.player.started = false;
  $('start').classList.remove('gone');
}

$('start').addEventListener('pointerup', (event) => { event.preventDefault(); Start(); });
$('start').addEventListener('pointerdown', (event) => event.preventDefault());
$('start').addEventListener('touchend', (event) => { event.preventDefault(); Start(); });
