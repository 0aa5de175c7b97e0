// The page's one state object: everything the page's modules change while it runs, in one
// place (what the player shows, the queues the program takes from, the music, the pointer),
// and the settings read once from the address.
import { VelmoraConstants } from './velmora-constants.js';

export const C = VelmoraConstants;
export const params = new URLSearchParams(location.search);
// Test mode takes a value: ?test or ?test=1 turns it on, ?test=0 (or false, no, off) leaves it off.
export const testMode = params.has('test') &&
    !['0', 'false', 'no', 'off'].includes(params.get('test').toLowerCase());
export const touchScreen = matchMedia('(pointer: coarse)').matches;
export const reducedMotion = matchMedia('(prefers-reduced-motion: reduce)');

export function $(id) { return document.getElementById(id); }

export const state = {
  loadStartMs: performance.now(),
  // The player, as the page sees it.
  player: {
    started: false,      // the start screen was passed
    showStarted: false,  // the show's first picture came (controls are taken from then on)
    ended: false,
    linesTyped: params.getAll('typed'),  // the keyboard lines given, for a replay
    typedLine: '',
    wakeLock: null,
    lastSeek: null,      // the tick the seek bar asked for last
  },
  typing: false,         // a keyboard line is read
  // What the program takes: typed characters for a keyboard line, the viewer's controls
  // while the show plays, the ticks and the parts the seek bar and the chapters ask for.
  keys: [],
  controls: [],
  seeks: [],
  partSeeks: [],
  // The picture: the latest one handed over and not drawn yet, and what the canvas holds.
  picture: {
    pending: null,
    last: { width: 320, height: 200, text: false },
    image: null,
    words: null,
    palette: new Uint32Array(256),
    drawing: !params.has('nodraw'),  // (for the cost measurement: the show without drawing)
  },
  // For the measurements: load to first dialogue line and to first picture.
  timing: { firstLineMs: null, firstPictureMs: null, confirmedMs: null, lastFrame: -1,
            lastTick: -1, lastDrawnMs: 0, drawn: 0, drawnOnTime: 0 },
  // The player's bar.
  bar: {
    idleTimer: 0,
    seekDrag: null,      // the tick under a drag of the seek bar
    shownTime: '',
    shownTick: -1,
    shownPart: -2,
    lastPaused: null,
    mediaSecond: -1,        // the second the media session was told last
    focusBeforeHelp: null,  // where the focus was when the key list opened
    saidTimer: 0,           // takes a volume's line away
  },
  // Taps and clicks: where one began on the stage, when the last tap was and whether it
  // paused; a touch on the hidden bar that only shows it.
  pointer: { start: null, lastTapMs: 0, pausedByTap: false, revealing: false },
  // The sound's level as the program keeps it: tenths, and mute.
  volume: { tenths: 10, muted: false },
  // The music.
  audio: {
    context: null, node: null, gain: null, path: null, rate: 0, channels: 0,
    unlock: null,        // the context made in the starting gesture, until the music's own
    leadMs: -1,          // -1 while being set up; then how far ahead a first sample can be heard
    failed: null,        // why there is no music
    module: null, controls: [], interpolation: 1,
    offsetMs: null,      // page clock minus audio clock, fixed when the audio clock is taken
    report: null,        // the renderer's last report on what it plays
    digest: null,        // the renderer's answer to a digest asked for (the page's checks)
    pendingPlay: null,
    firstPlay: null,
    prefetched: false,   // the music's files asked for ahead
    post: null,
    generation: 0,       // counts the plays, so that a report from before a stop is not taken
  },
  // The presentation clock's shift towards the audio clock.
  clock: { shift: 0, lastPerf: 0 },
  // Who waits for the start screen to be passed.
  startWaiters: [],
  // The service worker's registration (a promise of it, null where there is none).
  worker: null,
  // The program's last error lines.
  errors: { lines: [], lastMs: -Infinity },
};
