// The worker that makes the seek bar's thumbnails: the page's program again, as a program of its
// own (src/web/thumbs/thumbnail_worker.cpp), run with the page's settings and the lines its
// dialogue read, headless and silent. Each thumbnail goes to the page as it is made: where each
// slot begins along the show ({spans}), then {slot, part, tick, rgb} (80 x 50 RGB), then {done}.
'use strict';

self.onmessage = (event) => {
  self.Module = {
    arguments: event.data.args,
    print() {},
    printErr() {},
    velmora: {
      spans(flat) { postMessage({ spans: flat }, [flat.buffer]); },
      thumbnail(slot, part, tick, rgb) { postMessage({ slot, part, tick, rgb }, [rgb.buffer]); },
      done(code) { postMessage({ done: code }); },
      // The music player's calls: the page's worklet plays the music, not this run.
      musicModule() {},
      musicControl() {},
      musicInterpolation() {},
    },
  };
  importScripts('velmora-thumbs.js');
};
