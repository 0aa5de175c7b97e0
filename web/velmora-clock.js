// The music's clock, as the player keeps it (src/sound/tick_timing.cpp, whose cases a test
// holds this port to): a tick of the mixer's frames laid over the card's samples by its exact
// length. Every figure stays an exact integer in a double.
const kMixFloorHz = 44100;
const kSubsteps = 65536;

export function MixerTickFrames(mixRate, tempo) {
  return Math.max(Math.floor(5 * Math.max(mixRate, 1) / (2 * Math.max(tempo, 1))), 1);
}
export function MixerPitchFactor(mixRate, tempo) {
  const num = 5 * Math.max(mixRate, 1), den = 2 * Math.max(tempo, 1);
  if (num % den === 0) return 1;
  return num / den / MixerTickFrames(mixRate, tempo);
}
export function MixRateFor(cardRate) {
  const rate = Math.max(cardRate, 1);
  return Math.floor((kMixFloorHz + rate - 1) / rate) * rate;
}
function ScaleRounded(a, b, c) { return Math.floor((a * b + Math.floor(c / 2)) / c); }

export class TickTiming {
  constructor() { this.rate = 0; this.tempo = 0; this.frames = 0; this.length = 0; this.phase = 0; }
  SetCardRate(rate) {
    if (rate <= 0 || rate === this.rate) return;
    if (this.frames !== 0) {
      this.phase = ScaleRounded(this.phase, rate, this.rate);
      this.length = 5 * kSubsteps * rate;
    }
    this.rate = rate;
  }
  BeginTick(tempo, frames) {
    tempo = Math.max(tempo, 1);
    this.phase = this.frames === 0 ? 0
                                   : ScaleRounded(Math.max(this.phase - this.length, 0), tempo, this.tempo);
    this.tempo = tempo;
    this.frames = Math.max(frames, 1);
    this.length = 5 * kSubsteps * this.rate;
  }
  InTick() { return this.frames !== 0 && this.phase < this.length; }
  TakeSample() {
    const frame = Math.floor(this.phase * this.frames / this.length);
    this.phase += 2 * kSubsteps * this.tempo;
    return Math.min(frame, this.frames - 1);
  }
}
