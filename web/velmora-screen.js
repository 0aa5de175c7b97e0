// Drawing: the picture as the program hands it; the browser scales the canvas to the largest
// 4:3 rectangle the window leaves (pixelated), the text screen at a whole number of device
// pixels per pixel where it fits, so its strokes stay even.
import { $, C, state, testMode } from './velmora-state.js';
import { NowMs } from './velmora-sound.js';
import { NoteShowStarted } from './velmora-player.js';

const screenCanvas = $('screen');
const screenContext = screenCanvas.getContext('2d', { alpha: false });
const typingForm = $('typing');

function PictureArea() {
  const width = window.innerWidth;
  let height = window.innerHeight;
  // The typing bar and, in portrait, the player's bar above it take their room below the
  // picture.
  const typingHeight = typingForm.classList.contains('on') ? typingForm.offsetHeight : 0;
  $('player').style.bottom = typingHeight + 'px';
  height -= typingHeight;
  if (height > width) height -= $('player').offsetHeight;
  return { width: Math.max(width, 1), height: Math.max(height, 1), top: 0 };
}

// The overlay's line never covers the picture: it goes into the room above the picture, or
// beside it, where there is enough; else the picture leaves a strip for it at the top.
const kLabelLinePx = 32;
const kLabelSideMinPx = 160;
function PlaceLabel(area) {
  const width = Math.min(area.width, area.height * 4 / 3);
  const above = (area.height - width * 3 / 4) / 2, beside = (area.width - width) / 2;
  const label = $('label').style;
  let reserve = 0;
  if (above >= kLabelLinePx) {
    label.top = Math.floor((above - kLabelLinePx) / 2 + 2) + 'px';
    label.maxWidth = 'calc(100% - 20px)';
  } else if (beside >= kLabelSideMinPx) {
    label.top = '10px';
    label.maxWidth = Math.floor(beside - 20) + 'px';
  } else {
    reserve = kLabelLinePx;
    label.top = '2px';
    label.maxWidth = 'calc(100% - 20px)';
  }
  $('stage').style.top = reserve + 'px';
  return reserve;
}

const kCrispShare = 0.7;
export function Layout() {
  const area = PictureArea();
  area.top = PlaceLabel(area);
  area.height = Math.max(area.height - area.top, 1);
  const last = state.picture.last;
  let cssWidth = Math.floor(Math.min(area.width, area.height * 4 / 3));
  const ratio = window.devicePixelRatio || 1;
  // The text screen at a whole number of device pixels per pixel where that keeps most of
  // the room (strokes stay even); else it fills the room, smoothly scaled.
  const whole = Math.floor(cssWidth * ratio / last.width);
  const crisp = last.text && whole >= 1 && whole * last.width / ratio >= kCrispShare * cssWidth;
  if (crisp) cssWidth = whole * last.width / ratio;
  const cssHeight = cssWidth * 3 / 4;
  screenCanvas.style.width = cssWidth + 'px';
  screenCanvas.style.height = cssHeight + 'px';
  screenCanvas.style.imageRendering = crisp || !last.text ? 'pixelated' : 'auto';
  $('stage').style.bottom = (window.innerHeight - area.height - area.top) + 'px';
}

// The program hands over each new picture; the page draws the latest one at its display's next
// refresh (the show's 70 Hz frames on a 60 Hz display: a picture the display would never show
// is not drawn). Test mode draws at once, so the canvas can be read with the frame.
export function Present(pixels, width, height, dac, text, frame, tick, dueMs) {
  const first = state.picture.pending === null;
  state.picture.pending = { pixels, width, height, dac, text, frame, tick, dueMs };
  if (!text) NoteShowStarted();
  if (testMode) DrawPending();
  else if (first) requestAnimationFrame(DrawPending);
}

function Paint(pixels, width, height, dac) {
  const picture = state.picture;
  const heap = Module.HEAPU8;
  if (screenCanvas.width !== width || screenCanvas.height !== height) {
    screenCanvas.width = width;
    screenCanvas.height = height;
    picture.image = null;
  }
  if (!picture.image) {
    picture.image = screenContext.createImageData(width, height);
    picture.words = new Uint32Array(picture.image.data.buffer);
  }
  const dac8 = C.dac8, palette = picture.palette, words = picture.words;
  for (let i = 0; i < 256; ++i) {
    const r = heap[dac + i * 3], g = heap[dac + i * 3 + 1], b = heap[dac + i * 3 + 2];
    palette[i] = 0xFF000000 | (dac8[b] << 16) | (dac8[g] << 8) | dac8[r];
  }
  const count = width * height;
  const indices = heap.subarray(pixels, pixels + count);
  for (let i = 0; i < count; ++i) words[i] = palette[indices[i]];
  screenContext.putImageData(picture.image, 0, 0);
}

function DrawPending() {
  const picture = state.picture, timing = state.timing;
  if (!picture.pending) return;
  const { pixels, width, height, dac, text, frame, tick, dueMs } = picture.pending;
  picture.pending = null;
  if (dueMs > 0) {
    // For the measurements: drawn within one display refresh of the moment it was due.
    ++timing.drawn;
    if (NowMs() - dueMs <= 1000 / 60) ++timing.drawnOnTime;
  }
  if (picture.drawing) Paint(pixels, width, height, dac);
  if (picture.last.width !== width || picture.last.text !== text) {
    picture.last = { width, height, text };
    Layout();
  }
  if (text) {
    if (timing.firstLineMs === null) {
      // The first dialogue line: the first text screen with anything on it but the background.
      const heap = Module.HEAPU8, count = width * height;
      for (let i = 0; i < count; ++i) {
        if (heap[pixels + i] !== heap[pixels]) {
          timing.firstLineMs = performance.now() - state.loadStartMs;
          break;
        }
      }
    }
  } else if (timing.firstPictureMs === null) {
    timing.firstPictureMs = performance.now() - state.loadStartMs;
  }
  timing.lastFrame = frame;
  // For the seek measurements: the tick of the picture on the canvas and when it was put there.
  timing.lastTick = text ? -1 : tick;
  timing.lastDrawnMs = performance.now();
}

window.addEventListener('resize', Layout);
document.addEventListener('fullscreenchange', Layout);
if (window.visualViewport) window.visualViewport.addEventListener('resize', Layout);
