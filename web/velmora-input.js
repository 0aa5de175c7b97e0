// Keyboard, mouse and touch: the browser's keys named as the program's key table names them
// and looked up there, the lines typed for the program's keyboard, and taps, clicks and swipes
// on the picture.
import { $, C, state, touchScreen } from './velmora-state.js';
import { AdjustVolume, UnlockAudio } from './velmora-sound.js';
import { HelpShown, ToggleHelp } from './velmora-bar.js';
import { Control, Replay, SeekTo, Start, ToggleFullScreen, TogglePause }
  from './velmora-player.js';
import { ShowControls } from './velmora-bar.js';

const typedField = $('typed');

export function TakeKeyCode(code) {
  state.keys.push(code);
  if (code === 10) state.timing.confirmedMs = performance.now() - state.loadStartMs;
}

// The key table's name for a browser key (letters in lower case; with Shift where the table
// has the key with it).
const kBrowserNames = { ' ': 'Space', 'ArrowRight': 'Right', 'ArrowLeft': 'Left',
                        'ArrowUp': 'Up', 'ArrowDown': 'Down', 'Escape': 'Esc' };
function KeyName(event) {
  const key = kBrowserNames[event.key] ||
              (event.key.length === 1 ? event.key.toLowerCase() : event.key);
  if (event.shiftKey && C.keys['Shift+' + key]) return 'Shift+' + key;
  return key;
}

// A key of the table: the volume's are the page's own sound level, stepped as the program
// steps it; the other controls go to the program.
function TakeTableKey(key) {
  switch (key.action) {
    case 'fullScreen':
      ToggleFullScreen();
      return;
    case 'control':
      if (key.control === C.control.keyList) {
        ToggleHelp();
        return;
      }
      if ([C.control.volumeUp, C.control.volumeDown, C.control.mute].includes(key.control)) {
        AdjustVolume(key.control);
        return;
      }
      Control(key.control);
      return;
    default:
      return;
  }
}

// A key while a line is typed without the text field: the line's.
function TypeKey(event) {
  if (event.key === 'Enter') TakeKeyCode(10);
  else if (event.key === 'Backspace') TakeKeyCode(8);
  else if (event.key.length === 1) TakeKeyCode(event.key.charCodeAt(0));
  else return;
  event.preventDefault();
}

// The keys a focused control keeps for itself: the volume slider its arrows, a button Space and
// Enter, the part's list what moves its choice; the seek slider Home, End and 0-9 (tenths of
// the show), its arrows going on to the table's jumps.
const kSliderKeys = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp',
                     'PageDown'];
function FocusedControlTakes(event) {
  const focused = document.activeElement;
  if (!focused || focused === document.body) return false;
  if (focused.tagName === 'BUTTON') return event.key === ' ' || event.key === 'Enter';
  if (focused.tagName === 'SELECT') return kSliderKeys.includes(event.key) || event.key === ' ' || event.key === 'Enter';
  if (focused.tagName === 'INPUT') return focused.type !== 'range' || kSliderKeys.includes(event.key);
  if (focused === $('seek')) {
    const tenth = '0123456789'.indexOf(event.key);
    if (event.key === 'Home') SeekTo(0);
    else if (event.key === 'End') SeekTo(C.lastTick);
    else if (tenth >= 0) SeekTo(Math.round(tenth * C.lastTick / 10));
    else return false;
    event.preventDefault();
    return true;
  }
  return false;
}

window.addEventListener('keydown', (event) => {
  if (!state.player.started) {
    // The key that starts the show is not typed into it.
    if (event.key === 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    Start();
    return;
  }
  UnlockAudio();
  state.pointer.revealing = false;
  const name = KeyName(event);
  const key = C.keys[name];
  // Full screen goes with any modifier; no other key does.
  if (key && key.action === 'fullScreen' && name !== 'f') {
    event.preventDefault();
    ToggleFullScreen();
    return;
  }
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  if (state.typing && document.activeElement !== typedField) {
    TypeKey(event);
    return;
  }
  if (state.typing) return;
  if (HelpShown()) {
    // The key list is a dialog: Esc (or its key) closes it, Tab stays on its button.
    if (name === 'Esc') ToggleHelp();
    else if (event.key === 'Tab') { event.preventDefault(); $('help-close').focus(); }
  }
  if (name === 'Esc' || FocusedControlTakes(event)) return;
  if (state.player.ended && name === 'Enter') { Replay({}); event.preventDefault(); return; }
  if (!key) return;
  event.preventDefault();
  TakeTableKey(key);
});

// The text field for a touch screen: its line goes in as typed keys with Enter.
$('typing').addEventListener('submit', (event) => {
  event.preventDefault();
  UnlockAudio();
  for (const c of typedField.value) TakeKeyCode(c.charCodeAt(0));
  TakeKeyCode(10);
  typedField.value = '';
});

// Taps, clicks and swipes on the stage (the whole picture area), by pointer events alone: a
// touch gives one pointerdown and one pointerup, and the mouse events a browser makes up after
// a touch are kept from happening (pointerdown's default), so a tap acts once and the text
// field keeps the focus a tap gave it. A click or tap plays or pauses at once, a swipe jumps a
// part; a second one within 300 ms takes the first one's pause back and toggles full screen.
const kDoubleTapMs = 300;
const kSwipePx = 50;
const stage = $('stage');
stage.addEventListener('pointerdown', (event) => {
  event.preventDefault();
  state.pointer.start = { x: event.clientX, y: event.clientY, id: event.pointerId };
});
stage.addEventListener('pointerup', (event) => {
  const pointer = state.pointer;
  if (!pointer.start || pointer.start.id !== event.pointerId) return;
  event.preventDefault();
  UnlockAudio();
  const dx = event.clientX - pointer.start.x, dy = event.clientY - pointer.start.y;
  pointer.start = null;
  if (state.typing) {
    if (touchScreen) typedField.focus();
    return;
  }
  if (Math.abs(dx) > kSwipePx && Math.abs(dx) > Math.abs(dy)) {
    Control(dx < 0 ? C.control.nextPart : C.control.previousPart);
    return;
  }
  const now = performance.now();
  if (now - pointer.lastTapMs < kDoubleTapMs) {
    pointer.lastTapMs = 0;
    if (pointer.pausedByTap) TogglePause();
    pointer.pausedByTap = false;
    ToggleFullScreen();
    return;
  }
  pointer.lastTapMs = now;
  pointer.pausedByTap = !state.player.ended;
  if (state.player.ended) Replay({});
  else TogglePause();
});
stage.addEventListener('pointercancel', () => { state.pointer.start = null; });
// (click and dblclick are not used: pointerup has done it.)
stage.addEventListener('dblclick', (event) => event.preventDefault());

// A touch on the player's bar while it is hidden only shows it: nothing under the finger acts
// (a click acts at once: the pointer that made it was seen coming).
const playerBar = $('player');
function BarHidden() {
  return document.body.classList.contains('idle') &&
         getComputedStyle(playerBar).opacity === '0';
}
playerBar.addEventListener('pointerdown', (event) => {
  state.pointer.revealing = event.pointerType !== 'mouse' && BarHidden();
  if (!state.pointer.revealing) return;
  event.preventDefault();
  event.stopPropagation();
  ShowControls();
}, true);
for (const type of ['touchstart', 'touchend', 'pointerup', 'click', 'input', 'change']) {
  playerBar.addEventListener(type, (event) => {
    if (!state.pointer.revealing) return;
    event.preventDefault();
    event.stopPropagation();
    if (type === 'click') state.pointer.revealing = false;
  }, { capture: true, passive: false });
}
