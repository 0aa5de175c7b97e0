// The player's bar: play/pause, the seek bar with the parts as chapters, the time and the
// part, volume and mute, a link to the moment, the keys, full screen, with the program's own
// labels. It hides while the show plays and the pointer rests, as a video page's does.
import { $, C, state, testMode } from './velmora-state.js';
import { Label, Stat } from './velmora-program.js';
import { AdjustVolume, SetVolume, UnlockAudio } from './velmora-sound.js';
import { Playing, Replay, SeekTo, ToggleFullScreen, TogglePause } from './velmora-player.js';

const statusLine = $('status');

// A line on the page, with a way to start normally when the address was at fault.
export function Say(text, offerPlainStart) {
  statusLine.textContent = text;
  if (offerPlainStart) {
    const link = document.createElement('a');
    link.href = location.pathname;
    link.textContent = 'Play from the start';
    statusLine.append(' ', link);
  }
}

// The chapters and the key list, once the program can name them.
export function BuildBar() {
  const chapters = $('chapters');
  C.parts.forEach((part, i) => {
    if (i === 0) return;
    const mark = document.createElement('div');
    mark.className = 'chapter';
    mark.style.left = (100 * part.tick / C.lastTick) + '%';
    mark.title = Label('part', i);
    chapters.append(mark);
  });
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
function ShowSeekTip(tick) {
  const tip = $('seek-tip');
  tip.textContent = Label('seekTip', tick);
  tip.style.left = (100 * tick / C.lastTick) + '%';
}
seekBar.addEventListener('pointerdown', (event) => {
  event.preventDefault();
  event.stopPropagation();
  seekBar.setPointerCapture(event.pointerId);
  state.bar.seekDrag = { tick: SeekTickAt(event) };
  seekBar.classList.add('dragging');
  ShowSeekTip(state.bar.seekDrag.tick);
  ShowPosition(state.bar.seekDrag.tick);
});
seekBar.addEventListener('pointermove', (event) => {
  const tick = SeekTickAt(event);
  ShowSeekTip(tick);
  if (!state.bar.seekDrag) return;
  state.bar.seekDrag.tick = tick;
  ShowPosition(tick);
});
seekBar.addEventListener('pointerup', (event) => {
  if (!state.bar.seekDrag) return;
  event.stopPropagation();
  const tick = SeekTickAt(event);
  state.bar.seekDrag = null;
  seekBar.classList.remove('dragging');
  SeekTo(tick);
});
seekBar.addEventListener('pointercancel', () => {
  state.bar.seekDrag = null;
  seekBar.classList.remove('dragging');
});

export function ShowPosition(tick) {
  const fraction = Math.min(1, Math.max(0, tick / C.lastTick));
  $('played').style.width = (100 * fraction) + '%';
  $('thumb').style.left = (100 * fraction) + '%';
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
$('help').addEventListener('pointerup', () => ToggleHelp());

export function ToggleHelp() { $('help').classList.toggle('on'); }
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
    if (part !== bar.shownPart) {
      bar.shownPart = part;
      $('part').textContent = Label('part', part);
    }
  }
  if (paused !== bar.lastPaused) {
    bar.lastPaused = paused;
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
