// The page's questions to the program (src/web/page_policy.h, web_display.h): the fields of
// its view of the host, and what the host's policy says (labels, the part at a moment, what a
// control does after the end, the sound's level). Nothing here decides; before the program
// has started, the answers are empty.
import { C } from './velmora-state.js';

function Ready() { return !!(window.Module && Module.calledRun); }

// A string of the program's memory.
function Text(pointer) {
  if (!pointer) return null;
  const heap = Module.HEAPU8;
  let end = pointer;
  while (heap[end] !== 0) ++end;
  return new TextDecoder().decode(heap.subarray(pointer, end));
}

// A field of the program's view of the host by its name (VelmoraConstants.stat).
export function Stat(name) {
  const which = C.stat[name];
  if (which === undefined) throw new Error('no such field: ' + name);
  return window.Module && Module._VelmoraStat ? Module._VelmoraStat(which) : 0;
}

// A label by its name (VelmoraConstants.label) for a tick, a part or a sound level.
export function Label(name, value) {
  if (!Ready()) return '';
  return Text(Module._VelmoraLabel(C.label[name], value));
}

export function PartAt(tick) { return Ready() ? Module._VelmoraPartAt(tick) : 0; }

// After the end: the --start-at value the control plays the show again from ('' the start),
// or null.
export function AfterTheEnd(control) {
  return Ready() ? Text(Module._VelmoraAfterTheEnd(control)) : null;
}

// The sound's level after a control, and the factor it scales the sound by.
function Encoded(volume) { return volume.tenths + (volume.muted ? 16 : 0); }
export function SoundLevelAfter(volume, control) {
  if (!Ready()) return volume;
  const level = Module._VelmoraSoundLevel(Encoded(volume), control);
  return { tenths: level & 15, muted: (level & 16) !== 0 };
}
export function SoundGain(volume) {
  return Ready() ? Module._VelmoraSoundGain(Encoded(volume)) : null;
}
export function SoundLabel(volume) { return Label('soundLevel', Encoded(volume)); }
