// The music in the browser: libopenmpt (from the pinned npm package) set up and read as the
// show's player does it (mono on a Sound Blaster 1.x or 2.x, no interpolation on a Sound
// Blaster, linear on the UltraSound; the song mixed one tick at a time at a multiple of the
// card's rate, each card sample the mixed frame under its exact moment in the tick, so the
// music keeps the module's tempo exactly). The page says which sample frame of the song is to
// be heard at which moment of the audio clock; the renderer plays on from there, and skips
// ahead when that moment has passed. The song is rendered once, from its start, into a store
// of the card's samples that keeps all of it (rendered ahead of what is heard, a little in each
// block), so that a pause or a jump to any moment plays exactly the samples a whole run plays
// there, without rendering the song again. Where the audio runs at another rate than the
// card's (a rate the browser refuses), each output sample takes the card sample under its
// exact moment, as the card's converter holds it: the timing stays exact.
// The same renderer runs in the AudioWorklet (velmora-worklet.js) and, where there is none
// (a page not served from a secure context), on the page itself.
import libopenmptPromise from './libopenmpt.worklet.js';
import { MixerPitchFactor, MixerTickFrames, MixRateFor, TickTiming } from './velmora-clock.js';

const kInterpolationParam = 3;  // OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH
const kChunkFrames = 4096;
const kReportFrames = 4096;
// The store's pieces, in card frames; how many times its own length a block renders beyond
// what it plays (the song is rendered whole within seconds, well inside a block's time); and
// how many card frames at most it renders to reach a moment not rendered yet (a jump far ahead
// in the first seconds).
const kStoreFrames = 65536;
const kAheadBlocks = 64;
const kCatchUpFrames = 65536;

let lib = null;
export const libReady = libopenmptPromise().then((m) => { lib = m; });

function WithString(text, use) {
  // (The worklet's scope has no TextEncoder; the names and values are plain ASCII.)
  const ptr = lib._malloc(text.length + 1);
  for (let i = 0; i < text.length; ++i) lib.HEAPU8[ptr + i] = text.charCodeAt(i) & 0x7F;
  lib.HEAPU8[ptr + text.length] = 0;
  try { return use(ptr); } finally { lib._free(ptr); }
}

export class MusicRenderer {
  // `outputRate`: the audio's rate; `report(message)` is given what is played, now and then.
  constructor(outputRate, report) {
    this.outputRate = outputRate;
    this.report = report;
    this.song = null;        // the module's bytes and settings
    this.module = 0;
    this.timing = null;
    this.rendered = 0;       // card frames of the song rendered into the store
    this.store = [];         // the song's card samples from its start, kStoreFrames a piece
    this.playing = false;
    this.atFrame = 0;        // output frame at which card frame `startFrame` is heard
    this.startFrame = 0;
    this.firstPlayed = -1;   // the first card frame heard after the last play
    this.sinceReport = 0;
    this.sumSquares = 0;
  }

  OnMessage(message) {
    if (message.cmd === 'load') {
      this.song = message;
      this.channels = message.channels;
      this.rate = message.rate;
      this.bufferFrames = 0;
      this.buffer = 0;
      this.EnsureBuffer(4096);
      this.Open();
    } else if (message.cmd === 'play') {
      this.startFrame = Math.max(0, Math.round(message.frame));
      this.atFrame = Math.round(message.atSeconds * this.outputRate);
      this.generation = message.generation;
      this.firstPlayed = -1;
      this.playing = true;
    } else if (message.cmd === 'stop') {
      this.playing = false;
    } else if (message.cmd === 'digest') {
      this.report({ digest: this.Digest(message.from, message.count),
                    whole: this.WholeRunDigest(message.from, message.count) });
    }
  }

  // For the page's checks: the same frames as a renderer of their own plays them, from the
  // song's start (a whole run).
  WholeRunDigest(from, count) {
    const whole = new MusicRenderer(this.outputRate, () => {});
    whole.OnMessage(this.song);
    whole.RenderTo(from + count - 1, Infinity);
    const digest = whole.Digest(from, count);
    lib._openmpt_module_destroy(whole.module);
    lib._free(whole.buffer);
    return digest;
  }

  Open() {
    if (this.module) lib._openmpt_module_destroy(this.module);
    const bytes = this.song.module;
    const ptr = lib._malloc(bytes.length);
    lib.HEAPU8.set(bytes, ptr);
    this.module = lib._openmpt_module_create_from_memory2(ptr, bytes.length, 0, 0, 0, 0, 0, 0, 0);
    lib._free(ptr);
    for (const { name, value, kind } of this.song.controls) {
      WithString(name, (n) => {
        if (kind === 'i') lib._openmpt_module_ctl_set_integer(this.module, n, BigInt(value));
        else if (kind === 'b') lib._openmpt_module_ctl_set_boolean(this.module, n, Number(value));
        else WithString(value, (v) => lib._openmpt_module_ctl_set_text(this.module, n, v));
      });
    }
    lib._openmpt_module_set_render_param(this.module, kInterpolationParam, this.song.interpolation);
    this.rendered = 0;
    this.store = [];
    this.mixRate = MixRateFor(this.rate);
    this.pitchFactor = 1;
    this.timing = new TickTiming();
    this.timing.SetCardRate(this.rate);
    this.tick = null;
    this.ended = false;
  }

  ReadFrames(ptr, frames) {
    return this.channels === 2
      ? lib._openmpt_module_read_interleaved_stereo(this.module, this.mixRate, frames, ptr)
      : lib._openmpt_module_read_mono(this.module, this.mixRate, frames, ptr);
  }

  TunePitch(tempo) {
    const factor = MixerPitchFactor(this.mixRate, tempo);
    if (factor === this.pitchFactor) return;
    WithString('play.pitch_factor',
               (n) => lib._openmpt_module_ctl_set_floatingpoint(this.module, n, factor));
    this.pitchFactor = factor;
  }

  // The song's next tick, mixed whole; false at the song's end.
  RenderTick() {
    this.TunePitch(lib._openmpt_module_get_current_tempo(this.module));
    if (this.ReadFrames(this.buffer, 1) === 0) {
      this.ended = true;
      return false;
    }
    const tempo = lib._openmpt_module_get_current_tempo(this.module);
    const frames = MixerTickFrames(this.mixRate, tempo);
    this.EnsureBuffer(frames);
    const rest = frames > 1
      ? this.ReadFrames(this.buffer + 2 * this.channels, frames - 1) : 0;
    this.tick = new Int16Array(lib.HEAPU8.buffer, this.buffer, (1 + rest) * this.channels);
    this.timing.BeginTick(tempo, 1 + rest);
    return true;
  }

  EnsureBuffer(frames) {
    if (this.bufferFrames >= frames) return;
    if (this.buffer) lib._free(this.buffer);
    this.bufferFrames = frames;
    this.buffer = lib._malloc(frames * 2 * 2);
  }

  // Plays `count` card frames of the song into the store; silence after the end.
  Render(count) {
    const channels = this.channels;
    for (let i = 0; i < count; ++i) {
      const frame = this.rendered + i;
      if (frame % kStoreFrames === 0) this.store.push(new Int16Array(kStoreFrames * channels));
      const piece = this.store[this.store.length - 1], at = (frame % kStoreFrames) * channels;
      while (this.module && !this.ended && !this.timing.InTick()) this.RenderTick();
      if (!this.module || this.ended) continue;  // (a new piece is silent)
      const from = this.timing.TakeSample() * channels;
      piece[at] = this.tick[from];
      if (channels === 2) piece[at + 1] = this.tick[from + 1];
    }
    this.rendered += count;
  }

  // Renders on to card frame `last` (at most `most` frames now).
  RenderTo(last, most) {
    let budget = most;
    while (this.rendered <= last && budget > 0) {
      const count = Math.min(kChunkFrames, last + 1 - this.rendered, budget);
      this.Render(count);
      budget -= count;
    }
  }

  // The song's card frames rendered so far (for the page's checks): a digest of `count` frames
  // from `from`, or null where they are not rendered yet.
  Digest(from, count) {
    if (from < 0 || from + count > this.rendered) return null;
    let hash = 0x811c9dc5;
    const channels = this.channels;
    for (let frame = from; frame < from + count; ++frame) {
      const piece = this.store[Math.floor(frame / kStoreFrames)];
      const at = (frame % kStoreFrames) * channels;
      for (const value of [piece[at], piece[at + channels - 1]]) {
        hash = Math.imul(hash ^ (value & 0xFF), 0x01000193);
        hash = Math.imul(hash ^ ((value >> 8) & 0xFF), 0x01000193);
      }
    }
    return hash >>> 0;
  }

  // The card frame heard at output frame `frame` (at or after `atFrame`).
  CardFrameAt(frame) {
    const since = frame - this.atFrame;
    if (this.outputRate === this.rate) return this.startFrame + since;
    return this.startFrame + Math.floor(since * this.rate / this.outputRate);
  }

  // Fills `left` and `right` (one block of the output, its first frame `blockStart`).
  Process(left, right, blockStart) {
    const count = left.length;
    left.fill(0);
    right.fill(0);
    const ahead = count * kAheadBlocks;
    if (this.timing && !this.ended) this.RenderTo(this.rendered + ahead - 1, ahead);
    if (!this.playing || !this.timing) return;
    const silent = Math.min(count, Math.max(0, this.atFrame - blockStart));
    if (silent === count) return;
    const first = this.CardFrameAt(blockStart + silent);
    const last = this.CardFrameAt(blockStart + count - 1);
    // From the store; a moment not rendered yet is rendered on to (silent until it is there).
    this.RenderTo(last, kCatchUpFrames);
    if (this.firstPlayed < 0) this.firstPlayed = first;
    const channels = this.channels;
    for (let i = silent; i < count; ++i) {
      const frame = this.CardFrameAt(blockStart + i);
      if (frame >= this.rendered) break;
      const piece = this.store[Math.floor(frame / kStoreFrames)];
      const at = (frame % kStoreFrames) * channels;
      left[i] = piece[at] / 32768;
      right[i] = piece[at + channels - 1] / 32768;
      this.sumSquares += left[i] * left[i] + right[i] * right[i];
    }
    this.sinceReport += count;
    if (this.sinceReport >= kReportFrames * this.outputRate / this.rate) {
      // For the page's checks: which song frame was heard at which output frame, and how loud.
      this.report({ generation: this.generation, contextFrame: blockStart + count,
                    songFrame: this.CardFrameAt(blockStart + count), firstPlayed: this.firstPlayed,
                    rms: Math.sqrt(this.sumSquares / (2 * this.sinceReport)) });
      this.sinceReport = 0;
      this.sumSquares = 0;
    }
  }
}
