// Keyboard, mouse and touch: the browser's keys named as the program's key table names them
// and looked up there, the lines typed for the program's keyboard, and taps, clicks and swipes
// on the picture.
import { $, C, state, touchScreen } from './velmora-state.js';
import { AdjustVolume, UnlockAudio } from './velmora-sound.js';
import { HelpShown, ToggleHelp } from './velmora-bar.js';
import { Control, Replay, Start, ToggleFullScreen, TogglePause } from './velmora-player.js';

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
      // A button that has the focus does not also take Space as a click.
      if (document.activeElement && document.activeElement.tagName === 'BUTTON') {
        document.activeElement.blur();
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

window.addEventListener('keydown', (event) => {
  if (!state.player.started) {
    // The key that starts the show is not typed into it.
    if (event.key === 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    Start();
    return;
  }
  UnlockAudio();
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
  if (state.typing || document.activeElement === $('link-field')) return;
  if (name === 'Esc' && HelpShown()) { ToggleHelp(); return; }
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
// field keeps the focus a tap gave it. A click or tap plays or pauses, a swipe jumps a part, a
// second one within 300 ms turns the first into a full-screen toggle.
const kDoubleTapMs = 300;
const kSwipePx = 50;
const stage = $('stage');
let tapTimer = 0;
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
    clearTimeout(tapTimer);
    pointer.lastTapMs = 0;
    ToggleFullScreen();
    return;
  }
  pointer.lastTapMs = now;
  // The pause waits out the double-tap window, so a double tap does not pause at all.
  tapTimer = setTimeout(() => { if (state.player.ended) Replay({}); else TogglePause(); },
                        kDoubleTapMs);
});
stage.addEventListener('pointercancel', () => { state.pointer.start = null; });
// (click and dblclick are not used: pointerup has done it.)
stage.addEventListener('dblclick', (event) => event.preventDefault());
