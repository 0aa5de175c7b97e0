// The page's checkpoints of the show (src/web/checkpoints.h): copies of the program's memory,
// taken while it sleeps at a frame every two seconds of the show, as it plays or runs ahead, and
// put back for a jump, which then runs ahead from there to its point. While the program sleeps
// its memory is the whole state of the show: the stand-in PC, the show's modules, the player,
// the host, and the stack emscripten unwound it into; outside it are only the stack pointer and
// where the unwound stack lies. A copy keeps the memory in pieces and shares each piece that is
// the same in the checkpoint before it, so what stays the same is kept once.
import { state, testMode } from './velmora-state.js';

const kEveryTicks = 150;      // two seconds of the show
const kPieceBytes = 16384;
// A jump on lands from a checkpoint only where it saves running ahead this far (a second).
const kWorthTicks = 75;

const checkpoints = [];       // by tick, each { tick, part, top, stack, unwound, pieces }
const taken = new Set();      // the two seconds of the show that have their checkpoint
let wanted = null;            // the checkpoint to take at the next sleep: { tick, part }
let landing = null;           // the checkpoint to put back at the next sleep
let landings = 0;             // jumps landed from a checkpoint (for the page's checks)
// A turn of the page's own work: a task of its own, without the timers' least delay.
const turns = new MessageChannel();
let turnWaking = null;
turns.port1.onmessage = () => { const wake = turnWaking; turnWaking = null; if (wake) wake(); };

// While the program sleeps (emscripten's Asyncify: unwound, not yet waking).
function Asleep() {
  const asyncify = globalThis.Asyncify;
  return !!(asyncify && asyncify.currData && asyncify.state === asyncify.State.Normal);
}

// The memory left alone: the unused part of the stack, below where it stands in the sleep
// (emscripten's stack grows down from its base; what the sleep holds lies above the pointer).
function Unused(at, end, stack) {
  return at >= Module._emscripten_stack_get_end() && end <= stack;
}

function SamePiece(piece, heap, at) {
  if (piece.length % 4 !== 0 || at % 4 !== 0) {
    for (let i = 0; i < piece.length; ++i) if (piece[i] !== heap[at + i]) return false;
    return true;
  }
  const a = new Int32Array(piece.buffer, piece.byteOffset, piece.length / 4);
  const b = new Int32Array(heap.buffer, at, piece.length / 4);
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// The checkpoint with the greatest tick before `tick` (its index), -1 for none.
function IndexBefore(tick) {
  let found = -1;
  for (let i = 0; i < checkpoints.length && checkpoints[i].tick < tick; ++i) found = i;
  return found;
}

function Take(tick, part) {
  if (!Asleep()) return false;
  const heap = Module.HEAPU8, top = Module._VelmoraMemoryTop(), stack = Module.stackSave();
  const index = IndexBefore(tick);
  const near = checkpoints[index] || checkpoints[index + 1];
  const pieces = [];
  for (let at = 0, i = 0; at < top; at += kPieceBytes, ++i) {
    const end = Math.min(at + kPieceBytes, top);
    const old = near && near.pieces[i];
    if (Unused(at, end, stack)) pieces.push(null);
    else if (old && old.length === end - at && SamePiece(old, heap, at)) pieces.push(old);
    else pieces.push(heap.slice(at, end));
  }
  checkpoints.splice(index + 1, 0, { tick, part, top, stack,
                                     unwound: globalThis.Asyncify.currData, pieces });
  return true;
}

// Puts a checkpoint back while the program sleeps: its memory, the stack pointer and its unwound
// stack, with the display's carried bytes as they are now. The program then wakes at the
// checkpoint's frame.
function PutBack(checkpoint) {
  if (!Asleep()) return;
  const heap = Module.HEAPU8;
  const carried = Module._VelmoraCarried(), size = Module._VelmoraCarriedSize();
  const kept = heap.slice(carried, carried + size);
  const top = Module._VelmoraMemoryTop();
  checkpoint.pieces.forEach((piece, i) => { if (piece) heap.set(piece, i * kPieceBytes); });
  // What the checkpoint had not taken of the memory yet is as fresh memory is.
  if (top > checkpoint.top) heap.fill(0, checkpoint.top, top);
  heap.set(kept, carried);
  Module.stackRestore(checkpoint.stack);
  globalThis.Asyncify.currData = checkpoint.unwound;
  // A picture handed over before the jump is not drawn after it.
  state.picture.pending = null;
  ++landings;
}

// The program's calls (Module.velmora's).
export const checkpointCalls = {
  wantsCheckpoint(tick, part) {
    const slot = Math.floor(tick / kEveryTicks);
    if (testMode || taken.has(slot)) return false;
    taken.add(slot);
    wanted = { tick, part };
    return true;
  },
  // The program's sleep for a checkpoint (0: take it, 1: a turn of the page's work, 2: put one
  // back): done once its stack is unwound, and then it wakes.
  checkpointSleep(what, wakeUp) {
    if (what === 1) {
      turnWaking = wakeUp;
      turns.port2.postMessage(0);
      return;
    }
    queueMicrotask(() => {
      if (what === 0 && wanted && !Take(wanted.tick, wanted.part)) {
        taken.delete(Math.floor(wanted.tick / kEveryTicks));
      }
      if (what === 2 && landing) PutBack(landing);
      wanted = landing = null;
      wakeUp();
    });
  },
  // The checkpoint a jump to (part, tick) from (fromPart, fromTick) lands from: the last before
  // the point (before the part begins, for a part's start); on, only one well ahead.
  checkpointFor(part, tick, fromPart, fromTick, back) {
    let found = -1;
    for (let i = 0; i < checkpoints.length; ++i) {
      const c = checkpoints[i];
      if (part >= 0 ? c.part < part : c.tick < tick) found = i;
    }
    if (found < 0 || back) return found;
    const c = checkpoints[found];
    return c.tick >= fromTick + kWorthTicks && c.part >= fromPart ? found : -1;
  },
  landFrom(index) { landing = checkpoints[index]; },
};

// What the checkpoints hold: how many, the bytes of their pieces (each shared one once), their
// ticks; and how many jumps landed from one.
export function CheckpointsHeld() {
  const pieces = new Set();
  for (const c of checkpoints) for (const piece of c.pieces) if (piece) pieces.add(piece);
  let bytes = 0;
  for (const piece of pieces) bytes += piece.length;
  return { count: checkpoints.length, bytes, ticks: checkpoints.map((c) => c.tick), landings };
}
