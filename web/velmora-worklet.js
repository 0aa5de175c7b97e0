// The music in the browser: libopenmpt (from the pinned npm package) in an AudioWorklet at the
// card's rate, set up as the show's player sets up its decoder (mono on a Sound Blaster 1.x or
// 2.x, no interpolation on a Sound Blaster, linear on the UltraSound). The page says which
// sample frame of the song is to be heard at which moment of the audio clock; the worklet
// renders on from there, skips ahead when that moment has passed, and keeps the last two
// seconds it rendered so that a pause can go back to the picture's sample.
import libopenmptPromise from './libopenmpt.worklet.js';

const kInterpolationParam = 3;  // OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH
const kChunkFrames = 4096;
const kReportFrames = 4096;

let lib = null;
const libReady = libopenmptPromise().then((m) => { lib = m; });

function WithString(text, use) {
  const bytes = new TextEncoder().encode(text);
  const ptr = lib._malloc(bytes.length + 1);
  lib.HEAPU8.set(bytes, ptr);
  lib.HEAPU8[ptr + bytes.length] = 0;
  try { return use(ptr); } finally { lib._free(ptr); }
}

class VelmoraMusic extends AudioWorkletProcessor {
  constructor() {
    super();
    this.song = null;        // the module's bytes and settings
    this.module = 0;
    this.rendered = 0;       // song frames libopenmpt has rendered
    this.position = 0;       // the song frame played next
    this.playing = false;
    this.atFrame = 0;        // context frame at which `startFrame` is heard
    this.startFrame = 0;
    this.sinceReport = 0;
    this.sumSquares = 0;
    this.port.onmessage = (event) => libReady.then(() => this.OnMessage(event.data));
  }

  OnMessage(message) {
    if (message.cmd === 'load') {
      this.song = message;
      this.channels = message.channels;
      this.rate = message.rate;
      this.historyFrames = this.rate * 2;
      this.history = [new Float32Array(this.historyFrames), new Float32Array(this.historyFrames)];
      this.buffer = lib._malloc(kChunkFrames * 2 * 2);
      this.Open();
    } else if (message.cmd === 'play') {
      this.startFrame = Math.max(0, Math.round(message.frame));
      this.atFrame = Math.round(message.atSeconds * sampleRate);
      this.playing = true;
    } else if (message.cmd === 'stop') {
      this.playing = false;
    }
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
  }

  // Renders `count` song frames (at most a chunk) into the history; silence after the end.
  Render(count) {
    let got = 0;
    if (this.module) {
      got = this.channels === 2
        ? lib._openmpt_module_read_interleaved_stereo(this.module, this.rate, count, this.buffer)
        : lib._openmpt_module_read_mono(this.module, this.rate, count, this.buffer);
    }
    const samples = new Int16Array(lib.HEAPU8.buffer, this.buffer, count * this.channels);
    const [left, right] = this.history;
    for (let i = 0; i < count; ++i) {
      const at = (this.rendered + i) % this.historyFrames;
      if (i >= got) {
        left[at] = right[at] = 0;
      } else if (this.channels === 2) {
        left[at] = samples[i * 2] / 32768;
        right[at] = samples[i * 2 + 1] / 32768;
      } else {
        left[at] = right[at] = samples[i] / 32768;
      }
    }
    this.rendered += count;
  }

  // The song goes to `frame`: from the history when it was rendered in the last two seconds,
  // else rendered on to it (from the start again for an earlier point).
  Seek(frame) {
    if (frame < this.rendered - this.historyFrames + 1) this.Open();
    while (this.rendered < frame) this.Render(Math.min(kChunkFrames, frame - this.rendered));
    this.position = frame;
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    const count = left.length;
    if (!this.playing || !this.song) return true;
    const blockStart = currentFrame;
    const silent = Math.min(count, Math.max(0, this.atFrame - blockStart));
    if (silent === count) return true;
    const wanted = this.startFrame + (blockStart + silent - this.atFrame);
    if (wanted !== this.position) this.Seek(wanted);
    while (this.rendered < this.position + (count - silent)) this.Render(kChunkFrames);
    const [historyLeft, historyRight] = this.history;
    for (let i = silent; i < count; ++i) {
      const at = this.position % this.historyFrames;
      left[i] = historyLeft[at];
      right[i] = historyRight[at];
      this.sumSquares += left[i] * left[i] + right[i] * right[i];
      this.position += 1;
    }
    this.startFrame = this.position;
    this.atFrame = blockStart + count;
    this.sinceReport += count;
    if (this.sinceReport >= kReportFrames) {
      // For the page's checks: which song frame was heard at which context frame, and how loud.
      this.port.postMessage({ contextFrame: blockStart + count, songFrame: this.position,
                              rms: Math.sqrt(this.sumSquares / (2 * this.sinceReport)) });
      this.sinceReport = 0;
      this.sumSquares = 0;
    }
    return true;
  }
}

registerProcessor('velmora-music', VelmoraMusic);
