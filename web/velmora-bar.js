// The player's bar: play/pause, the seek bar with the parts as chapters, the time and the
// part, volume and mute, a link to the moment, the keys, full screen, with the program's own
// labels. It hides while the show plays and the pointer rests, as a video page's does.
import { $, C, state, testMode } from './velmora-state.js';
import { Label, Stat } from './velmora-program.js';
import { AdjustVolume, SetVolume, UnlockAudio } from './velmora-sound.js';
import { DrawThumbnail, StartThumbnails, WhenThumbnailComes } from './velmora-thumbnails.js';
import { Control, Playing, Replay, SeekTo, SeekToPart, ToggleFullScreen, TogglePause }
  from './velmora-player.js';

const statusLine = $('status');

// A line on the page, with a way to start normally when the address was at fault.
export function Say(text, offerPlainStart) {
  statusLine.textContent = text;
  if (offerPlainStart) SayLink(location.pathname, 'Play from the start');
}
// A link after the line said.
export function SayLink(href, text) {
  const link = document.createElement('a');
  link.href = href;
  link.textContent = text;
  statusLine.append(' ', link);
}

// The chapters (marks on the seek bar, and the part's list, where every part can be chosen,
// two that begin at one tick too) and the key list, once the program can name them.
export function BuildBar() {
  const chapters = $('chapters'), parts = $('part');
  C.parts.forEach((part, i) => {
    const option = document.createElement('option');
    option.value = String(i);
    option.textContent = Label('part', i);
    parts.append(option);
    if (i === 0) return;
    const mark = document.createElement('div');
    mark.className = 'chapter';
    mark.style.left = (100 * part.tick / C.lastTick) + '%';
    mark.title = Label('part', i);
    chapters.append(mark);
  });
  SetUpMediaSession();
  // The buttons' titles name their keys, as the key table has them.
  for (const [id, test] of [['play', (key) => key.control === C.control.pause],
                            ['mute', (key) => key.control === C.control.mute],
                            ['help-button', (key) => key.control === C.control.keyList],
                            ['fullscreen', (key) => key.action === 'fullScreen']]) {
    $(id).title += KeysOf(test);
  }
  $('seek').setAttribute('aria-valuemax', String(Math.floor(C.lastTick / C.tickRateHz)));
  const list = $('key-list');
  for (const line of C.keyList) {
    const row = document.createElement('tr');
    const keys = document.createElement('td');
    for (const key of line.keys.split(' ')) {
      const kbd = document.createElement('kbd');
      kbd.textContent = key;
      keys.append(kbd, ' ');
    }
    const text = document.createElement('td');
    text.textContent = line.text;
    row.append(keys, text);
    list.append(row);
  }
  ShowPosition(0);
}

// " (Space, k, p)": the page's keys that do what `test` asks, for a title.
function KeysOf(test) {
  const names = Object.keys(C.keys).filter((name) => test(C.keys[name]));
  return names.length ? ' (' + names.join(', ') + ')' : '';
}

export function ShowControls() {
  const bar = state.bar;
  document.body.classList.remove('idle');
  clearTimeout(bar.idleTimer);
  bar.idleTimer = setTimeout(() => {
    if (Playing() && !bar.seekDrag) document.body.classList.add('idle');
  }, 2500);
}
window.addEventListener('pointermove', ShowControls);
window.addEventListener('pointerdown', ShowControls);

// ---- The seek bar: a click or a drag goes to that moment, exactly as ?start= would.

const seekBar = $('seek');
function SeekTickAt(event) {
  const rect = seekBar.getBoundingClientRect();
  const fraction = Math.min(1, Math.max(0, (event.clientX - rect.left) / rect.width));
  return Math.round(fraction * C.lastTick);
}
// Over the bar: the thumbnail of that moment with its time and the part its picture shows
// (the time and the part playing there until it has come).
let tipTick = null;  // the moment the tip shows while the pointer is over the bar
function ShowSeekTip(tick) {
  tipTick = tick;
  const tip = $('seek-tip');
  const part = DrawThumbnail($('seek-thumbnail'), tick);
  tip.classList.toggle('pictured', part !== null);
  $('seek-caption').textContent =
      part === null ? Label('seekTip', tick) : Label('time', tick) + '  ' + Label('part', part);
  tip.style.left = (100 * tick / C.lastTick) + '%';
}
WhenThumbnailComes(() => {
  if (tipTick !== null && $('seek-tip').classList.contains('pictured') === false) {
    ShowSeekTip(tipTick);
  }
});
seekBar.addEventListener('pointerleave', () => {
  if (!state.bar.seekDrag) tipTick = null;
});
seekBar.addEventListener('pointerdown', (event) => {
  event.preventDefault();
  event.stopPropagation();
  seekBar.setPointerCapture(event.pointerId);
  state.bar.seekDrag = { tick: SeekTickAt(event), sent: -1 };
  seekBar.classList.add('dragging');
  ShowSeekTip(state.bar.seekDrag.tick);
  ShowPosition(state.bar.seekDrag.tick);
  DragTo(state.bar.seekDrag.tick, false);
});
// The picture follows the drag: each point it passes goes to the program (which takes the
// latest when it can), once (the show lands on the first frame at or past a point: sent again,
// it would go back to it). After the end, the release alone plays again from its point.
function DragTo(tick, release) {
  const drag = state.bar.seekDrag;
  if (tick === drag.sent || (state.player.ended && !release)) return;
  drag.sent = tick;
  SeekTo(tick);
}
seekBar.addEventListener('pointermove', (event) => {
  const tick = SeekTickAt(event);
  ShowSeekTip(tick);
  if (!state.bar.seekDrag) return;
  state.bar.seekDrag.tick = tick;
  ShowPosition(tick);
  DragTo(tick, false);
});
seekBar.addEventListener('pointerup', (event) => {
  if (!state.bar.seekDrag) return;
  event.stopPropagation();
  DragTo(SeekTickAt(event), true);
  state.bar.seekDrag = null;
  seekBar.classList.remove('dragging');
});
seekBar.addEventListener('pointercancel', () => {
  state.bar.seekDrag = null;
  seekBar.classList.remove('dragging');
});

const kThumbPx = 16;
export function ShowPosition(tick) {
  const fraction = Math.min(1, Math.max(0, tick / C.lastTick));
  $('played').style.width = (100 * fraction) + '%';
  $('thumb').style.left = 'calc(' + (100 * fraction) + '% - ' + (kThumbPx * fraction) + 'px)';
  const time = Label('timeOfShow', tick);
  if (time !== state.bar.shownTime) {
    state.bar.shownTime = time;
    $('time').textContent = time;
    seekBar.setAttribute('aria-valuenow', String(Math.floor(tick / C.tickRateHz)));
    seekBar.setAttribute('aria-valuetext', Label('valueText', tick));
  }
}

// ---- The buttons.

for (const [id, action] of [['play', () => (state.player.ended ? Replay({}) : TogglePause())],
                            ['mute', () => AdjustVolume(C.control.mute)],
                            ['link', () => CopyLink()],
                            ['help-button', () => ToggleHelp()],
                            ['help-close', () => ToggleHelp()],
                            ['fullscreen', () => ToggleFullScreen()],
                            ['replay', () => Replay({})]]) {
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
$('volume').addEventListener('input', (event) => {
  SetVolume({ tenths: parseInt(event.target.value, 10), muted: false });
});
$('part').addEventListener('change', (event) => {
  UnlockAudio();
  SeekToPart(parseInt(event.target.value, 10));
});
// A press anywhere on the key list but its button closes it (the button does on its click).
$('help').addEventListener('pointerup', (event) => {
  if (event.target !== $('help-close')) ToggleHelp();
});

// The key list, a dialog: the focus goes into it and comes back to where it was.
export function ToggleHelp() {
  const help = $('help'), bar = state.bar;
  const on = help.classList.toggle('on');
  if (on) {
    bar.focusBeforeHelp = document.activeElement;
    $('help-close').focus();
  } else if (bar.focusBeforeHelp && bar.focusBeforeHelp.focus) {
    bar.focusBeforeHelp.focus();
    bar.focusBeforeHelp = null;
  }
}
export function HelpShown() { return $('help').classList.contains('on'); }

// The address of this moment: the settings as they were, the show's time as ?t=.
function LinkHere() {
  const url = new URL(location.href);
  url.searchParams.delete('start');
  url.searchParams.delete('test');
  url.searchParams.set('t', String(Math.floor(Stat('tick') / C.tickRateHz)));
  return url.href;
}

function CopyLink() {
  const link = LinkHere();
  const field = $('link-field');
  field.value = link;
  field.classList.add('on');
  field.select();
  const said = () => Say('Link to ' + Label('time', Stat('tick')) + ' copied');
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
export const kTickMs = 250;
export function Tick() {
  const bar = state.bar, player = state.player;
  if (!player.showStarted || !Module._VelmoraStat) return;
  StartThumbnails();  // the dialogue is over: the worker answers it as the viewer did
  const paused = Stat('paused') === 1 || player.ended;
  // The bar is drawn again only when it shows and what it says has changed (a page that
  // repaints it at every refresh costs more than the show).
  if (!document.body.classList.contains('idle') || paused) {
    const tick = Stat('tick');
    if (!bar.seekDrag && tick !== bar.shownTick) {
      bar.shownTick = tick;
      ShowPosition(tick);
    }
    const part = Stat('part');
    if (part !== bar.shownPart && document.activeElement !== $('part')) {
      bar.shownPart = part;
      $('part').value = String(Math.max(part, 0));
    }
  }
  ShowMediaPosition(paused);
  if (paused !== bar.lastPaused) {
    bar.lastPaused = paused;
    // The button says what it does.
    const play = $('play');
    play.innerHTML = paused ? '&#9654;' : '&#10074;&#10074;';
    play.setAttribute('aria-label', paused ? 'Play' : 'Pause');
    play.title = (paused ? 'Play' : 'Pause') + KeysOf((key) => key.control === C.control.pause);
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
  if (!navigator.wakeLock || state.player.wakeLock) return;
  navigator.wakeLock.request('screen').then((lock) => {
    state.player.wakeLock = lock;
    lock.addEventListener('release', () => { state.player.wakeLock = null; });
  }, () => {});
}
function ReleaseWakeLock() {
  if (state.player.wakeLock) state.player.wakeLock.release().catch(() => {});
  state.player.wakeLock = null;
}
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible' && Playing()) KeepAwake();
});

// ---- Media Session: the lock screen's, a headset's and the media keys' play, pause, seek and
// chapters (the parts: the next and previous track, and the chapter list where the browser
// shows one).

function SetUpMediaSession() {
  const session = navigator.mediaSession;
  if (!session) return;
  if (typeof MediaMetadata === 'function') {
    session.metadata = new MediaMetadata({
      title: 'Velmora', artist: 'Velmora',
      artwork: [{ src: 'velmora-192.png', sizes: '192x192', type: 'image/png' },
                { src: 'velmora-512.png', sizes: '512x512', type: 'image/png' }],
      chapterInfo: C.parts.map((part, i) => ({ title: Label('part', i),
                                               startTime: part.tick / C.tickRateHz })),
    });
  }
  const handlers = {
    play: () => { if (!Playing()) TogglePause(); },
    pause: () => { if (Playing()) TogglePause(); },
    seekto: (details) => SeekTo(Math.round(details.seekTime * C.tickRateHz)),
    seekforward: () => Control(C.control.forward),
    seekbackward: () => Control(C.control.back),
    nexttrack: () => Control(C.control.nextPart),
    previoustrack: () => Control(C.control.previousPart),
  };
  for (const [action, handler] of Object.entries(handlers)) {
    try { session.setActionHandler(action, handler); } catch (e) { /* not in this browser */ }
  }
}

function ShowMediaPosition(paused) {
  const session = navigator.mediaSession;
  if (!session) return;
  session.playbackState = paused ? 'paused' : 'playing';
  const second = Math.floor(Stat('tick') / C.tickRateHz);
  if (second === state.bar.mediaSecond || !session.setPositionState) return;
  state.bar.mediaSecond = second;
  const duration = C.lastTick / C.tickRateHz;
  try {
    session.setPositionState({ duration, playbackRate: 1,
                               position: Math.min(Math.max(second, 0), duration) });
  } catch (e) { /* a position the browser refuses */ }
}
