// The page's checkpoints of the show (src/web/checkpoints.h): copies of the program's memory,
// taken while it sleeps at a frame every two seconds of the show, as it plays or runs ahead, and
// put back for a jump, which then runs ahead from there to its point. Ahead of the show, a run
// nobody watches takes them too: from the last checkpoint on, in turns in the show's idle
// sleeps between its frames, its own memory put in and out of the program's around each turn.
// While the program sleeps its memory is the whole state of the show: the stand-in PC, the
// show's modules, the player, the host, and the stack emscripten unwound it into; outside it
// are only the stack pointer and where the unwound stack lies. A copy keeps the memory in
// pieces and shares each piece that is the same in the checkpoint before it, so what stays the
// same is kept once.
import { C, state, testMode } from './velmora-state.js';

const kEveryTicks = 150;      // two seconds of the show
const kPieceBytes = 16384;
// A jump on lands from a checkpoint only where it saves running ahead this far (a second).
const kWorthTicks = 75;
// While the show runs ahead it gives the page a turn this often.
const kSliceMs = 25;
// The run nobody watches: a turn in an idle sleep this long or longer, leaving this much of it
// for its memory to go out and the show's back in; and it ends this far before its point.
const kUnwatchedLeastMs = 11;
const kUnwatchedBackMs = 7;
const kUnwatchedEndTicks = 150;
// (At most this long a turn, so that the page's main thread is never held for long.)
const kUnwatchedMostMs = 20;

const checkpoints = [];       // by tick, each { tick, part, top, stack, unwound, pieces }
const taken = new Set();      // the two seconds of the show that have their checkpoint
let wanted = null;            // the checkpoint to take at the next sleep: { tick, part }
let landing = null;           // the checkpoint to put back at the next sleep
let landings = 0;             // jumps landed from a checkpoint (for the page's checks)
// The run nobody watches: its memory between its turns (null before its first); during a turn,
// the show's memory and when it wakes, and the turn's end; where it ends; whether it has.
const unwatched = { saved: null, show: null, wakeAtMs: 0, early: false, untilMs: 0, endTick: -1,
                    done: false };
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

// The memory as it stands in a sleep, whole (but for the stack's unused part), and back.
function Context() {
  const heap = Module.HEAPU8, top = Module._VelmoraMemoryTop(), stack = Module.stackSave();
  const low = Module._emscripten_stack_get_end();
  return { low: heap.slice(0, low), high: heap.slice(stack, top), top, stack,
           unwound: globalThis.Asyncify.currData };
}

function PutContext(context) {
  const heap = Module.HEAPU8, top = Module._VelmoraMemoryTop();
  heap.set(context.low, 0);
  heap.set(context.high, context.stack);
  if (top > context.top) heap.fill(0, context.top, top);
  Module.stackRestore(context.stack);
  globalThis.Asyncify.currData = context.unwound;
}

// Wakes the program at `atMs`; a pause's wait (`early`) ends at once with a control.
let pauseWaking = null;       // { timer, wakeUp } while a pause's wait stands
function Wake(wakeUp, atMs, early = false) {
  const timer = setTimeout(() => {
    pauseWaking = null;
    wakeUp();
  }, Math.max(0, atMs - performance.now()));
  if (early) pauseWaking = { timer, wakeUp };
}

// A control, a seek or a chapter is there for the program: a pause's wait ends now.
export function EndPauseWait() {
  const waking = pauseWaking;
  if (!waking) return;
  pauseWaking = null;
  clearTimeout(waking.timer);
  queueMicrotask(waking.wakeUp);
}

// A turn of the run nobody watches in the show's idle sleep (woken by `wakeUp`, at `wakeAtMs`):
// the show's memory out, the run's in (the first time, the last checkpoint with the run's
// carried display), and the run woken, until its turn is due.
function UnwatchedTurn(wakeUp, wakeAtMs, early) {
  if (!Asleep()) { Wake(wakeUp, wakeAtMs, early); return; }
  const last = checkpoints[checkpoints.length - 1];
  unwatched.show = Context();
  unwatched.wakeAtMs = wakeAtMs;
  unwatched.early = early;
  unwatched.untilMs = Math.min(wakeAtMs - kUnwatchedBackMs, performance.now() + kUnwatchedMostMs);
  if (unwatched.saved) {
    PutContext(unwatched.saved);
  } else {
    unwatched.endTick = Module._VelmoraCarryUnwatched();
    PutBack(last, false);
  }
  unwatched.saved = null;
  // (Any sleep's wake rewinds the stack the memory holds.)
  wakeUp();
}

// The end of its turn (in its sleep): its memory kept, the show's back, and the show woken when
// it was to wake.
function UnwatchedTurnEnds(wakeUp) {
  unwatched.saved = Context();
  const show = unwatched.show;
  unwatched.show = null;
  if (unwatched.done) unwatched.saved = null;
  PutContext(show);
  Wake(wakeUp, unwatched.wakeAtMs, unwatched.early);
}

function UnwatchedWanted(ms) {
  if (testMode || unwatched.done || ms < kUnwatchedLeastMs || !checkpoints.length) return false;
  if (unwatched.saved) return true;
  // (It starts from the last checkpoint, and only where that lies well before its end.)
  unwatched.done = checkpoints[checkpoints.length - 1].tick >= C.farewellTick - 2 * kUnwatchedEndTicks;
  return !unwatched.done;
}

// Puts a checkpoint back while the program sleeps: its memory, the stack pointer and its unwound
// stack, with the display's carried bytes as they are now. The program then wakes at the
// checkpoint's frame.
function PutBack(checkpoint, landing = true) {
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
  if (!landing) return;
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
  // The program's sleeps for the checkpoints (PageSleep: 0 take one, 1 a turn of the page's
  // work, 2 put one back, 3 an idle sleep of `ms` between the show's frames, 4 a pause's wait
  // of `ms`, which a control ends early): done once its stack is unwound, then it wakes.
  checkpointSleep(what, wakeUp, ms) {
    if (what === 3 || what === 4) {
      const atMs = performance.now() + ms, early = what === 4;
      if (UnwatchedWanted(ms)) queueMicrotask(() => UnwatchedTurn(wakeUp, atMs, early));
      else Wake(wakeUp, atMs, early);
      return;
    }
    if (what === 1 && unwatched.show) {
      queueMicrotask(() => UnwatchedTurnEnds(wakeUp));
      return;
    }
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
  // Whether a run ahead whose slice began at `sliceStartMs`, now at `tick`, gives the page its
  // turn now. The run nobody watches ends short of its point, where the show would go live.
  turnDue(sliceStartMs, tick) {
    const now = performance.now();
    if (!unwatched.show) return now - sliceStartMs >= kSliceMs;
    if (tick >= unwatched.endTick - kUnwatchedEndTicks) unwatched.done = true;
    return unwatched.done || now >= unwatched.untilMs;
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
  return { count: checkpoints.length, bytes, ticks: checkpoints.map((c) => c.tick), landings,
           aheadDone: unwatched.done };
}
