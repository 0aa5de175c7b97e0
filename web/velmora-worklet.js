// The music's AudioWorklet: the page's renderer (velmora-music.js) on the audio thread.
import { libReady, MusicRenderer } from './velmora-music.js';

class VelmoraMusic extends AudioWorkletProcessor {
  constructor() {
    super();
    this.renderer = new MusicRenderer(sampleRate, (report) => this.port.postMessage(report));
    this.port.onmessage = (event) => libReady.then(() => this.renderer.OnMessage(event.data));
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    this.renderer.Process(left, right, currentFrame);
    return true;
  }
}

registerProcessor('velmora-music', VelmoraMusic);
