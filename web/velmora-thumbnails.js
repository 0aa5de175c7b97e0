// The seek bar's thumbnails: a small picture of each second of the show (and of each part's
// first frame), the show's own frame there shrunk to 80 x 50, made by a worker running the
// page's program again once the show's first picture is there (velmora-thumbnail-worker.js),
// and drawn above the bar under the pointer with the time and the part. 201 thumbnails of
// 80 x 50 RGBA as the page keeps them: 3.2 MB.
import { params, state } from './velmora-state.js';

const thumbnails = {
  worker: null,
  spans: null,      // [from tick, slot] pairs along the show
  pictures: [],     // ImageData by slot
  parts: [],        // the part each slot's picture shows
  done: false,
  onCome: null,     // called as each comes
};
export const kThumbnailWidth = 80, kThumbnailHeight = 50;

// Starts the worker once: with the address's settings (not where to start: the thumbnails are
// of the whole show) and every line the dialogue read, as typed lines.
export function StartThumbnails() {
  if (thumbnails.worker || typeof Worker === 'undefined') return;
  const args = [...params].filter(([name]) => !['start', 't', 'typed'].includes(name)).flat();
  // The address's lines, then the viewer's.
  for (const line of state.player.linesTyped) args.push('typed', line);
  const worker = new Worker('velmora-thumbnail-worker.js');
  thumbnails.worker = worker;
  worker.onmessage = (event) => {
    const message = event.data;
    if (message.spans) {
      thumbnails.spans = message.spans;
    } else if (message.rgb) {
      const image = new ImageData(kThumbnailWidth, kThumbnailHeight);
      for (let i = 0, j = 0; i < message.rgb.length; i += 3, j += 4) {
        image.data[j] = message.rgb[i];
        image.data[j + 1] = message.rgb[i + 1];
        image.data[j + 2] = message.rgb[i + 2];
        image.data[j + 3] = 255;
      }
      thumbnails.pictures[message.slot] = image;
      thumbnails.parts[message.slot] = message.part;
      if (thumbnails.onCome) thumbnails.onCome();
    } else if ('done' in message) {
      thumbnails.done = true;
      worker.terminate();
    }
  };
  worker.postMessage({ args });
}

// The slot that shows `tick`, as the program's spans have it (-1 before they have come).
function SlotAt(tick) {
  const spans = thumbnails.spans;
  if (!spans) return -1;
  let low = 0, high = spans.length / 2 - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (spans[2 * middle] <= tick) low = middle; else high = middle - 1;
  }
  return spans[2 * low + 1];
}

// Draws the thumbnail of `tick` into `canvas` (80 x 50): the part its picture shows, or null
// (the canvas cleared) while it has not come.
export function DrawThumbnail(canvas, tick) {
  const slot = SlotAt(tick);
  const picture = slot >= 0 ? thumbnails.pictures[slot] : undefined;
  const context = canvas.getContext('2d');
  if (!picture) {
    context.clearRect(0, 0, canvas.width, canvas.height);
    return null;
  }
  context.putImageData(picture, 0, 0);
  return thumbnails.parts[slot];
}

// `listener` is called as each thumbnail comes (a tip shown without its picture shows it then).
export function WhenThumbnailComes(listener) { thumbnails.onCome = listener; }

export function ThumbnailsDone() { return thumbnails.done; }
