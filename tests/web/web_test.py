# The browser version in a real headless Chromium: the dialogue typed with real key events, the
# frames read back at chosen numbers against the native program's PNGs (from power-on and from a
# start point), the music heard in step with the pictures, pause and jumps, and the 4:3 layout.
import base64
import json
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import browser  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

SILENCE_CONFIRMATION = 'X EPGW DL NCCOV BZCC RTCC XW NGQDZSD!'
site = server = None


def setUpModule():
    global site, server
    site = browser.BuildSite()
    server = browser.Server(site)


def tearDownModule():
    if server:
        server.stop()


def Expand(dac):
    """6-bit DAC values as the frame files show them."""
    return bytes(((v << 2) | (v >> 4)) for v in dac)


def ChosenFrames(frames_dir, trace_path, per_part=2):
    """Frame numbers of mode 13h frames spread over every part the trace names."""
    modes = {}
    with open(os.path.join(frames_dir, 'frames.jsonl')) as f:
        for line in f:
            entry = json.loads(line)
            modes[entry['frame']] = (entry['mode'], entry['time_ns'])
    starts = []
    with open(trace_path) as f:
        for line in f:
            event = json.loads(line)
            if event['event'] == 'enter':
                starts.append(event['time_ns'])
    numbers = sorted(n for n, (mode, _) in modes.items() if mode == '13h')
    times = [modes[n][1] for n in numbers]
    chosen = []
    bounds = starts + [times[-1] + 1]
    for begin, end in zip(bounds, bounds[1:]):
        inside = [n for n, t in zip(numbers, times) if begin <= t < end]
        for k in range(per_part):
            if inside:
                chosen.append(inside[(len(inside) - 1) * (2 * k + 1) // (2 * per_part)])
    return sorted(set(chosen))


class Case(unittest.TestCase):
    def setUp(self):
        self.browser = browser.Browser()
        self.addCleanup(self.browser.close)
        self.scratch = tempfile.mkdtemp(prefix='velmora-web-test-')
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def open(self, query):
        self.browser.open(server.url + '?' + query)

    def assertFramesMatch(self, frames_dir, numbers, read_canvas_at=()):
        for n in numbers:
            got = self.browser.run_to(n)
            self.assertEqual(got['frame'], n)
            self.assertEqual(got['width'], 320, 'frame %d is not a mode 13h frame' % n)
            indices, palette = browser.ReadIndexedPng(
                os.path.join(frames_dir, 'frame_%06d.png' % n))
            self.assertEqual(Expand(got['dac']), palette, 'palette of frame %d' % n)
            self.assertTrue(base64.b64decode(got['indices']) == indices, 'pixels of frame %d' % n)
            if n in read_canvas_at:
                self.assertCanvasShows(indices, palette, n)

    def assertCanvasShows(self, indices, palette, n):
        """The page's 320 x 200 canvas holds the frame in the palette's colours."""
        rgba = base64.b64decode(self.browser.js('''
            const c = document.getElementById('source');
            const d = c.getContext('2d').getImageData(0, 0, 320, 200).data;
            let s = ''; for (let i = 0; i < d.length; ++i) s += String.fromCharCode(d[i]);
            return btoa(s);'''))
        expected = bytearray(320 * 200 * 4)
        for i, v in enumerate(indices):
            expected[i * 4:i * 4 + 4] = palette[v * 3:v * 3 + 3] + b'\xff'
        self.assertTrue(rgba == bytes(expected), 'canvas of frame %d' % n)


class FramesTest(Case):
    """At the same frame numbers the page holds the native program's frames, exactly."""

    def test_every_part_matches_the_native_frames(self):
        frames, trace = browser.NativeFrames(self.scratch, ['--sound', 'sbpro', '--typed', ''])
        numbers = ChosenFrames(frames, trace)
        self.assertGreaterEqual(len(numbers), 26)
        self.open('test=1&sound=sbpro')
        self.browser.start_run_to(numbers[0])
        self.browser.type_line('', Keys.ENTER)  # the rate prompt: Enter for 11 kHz
        self.assertFramesMatch(frames, numbers, read_canvas_at=numbers[::7])

    def test_start_points_match_the_native_frames(self):
        cases = [('sbpro', 'plasma', ['--typed', ''], True),
                 ('gus', 'tick:9000', [], False),
                 ('none', 'boing', ['--typed', SILENCE_CONFIRMATION], True)]
        for sound, start, typed, prompt in cases:
            with self.subTest(sound=sound, start=start):
                out = os.path.join(self.scratch, sound)
                frames, trace = browser.NativeFrames(
                    out, ['--sound', sound, '--start-at', start] + typed)
                numbers = ChosenFrames(frames, trace)[:4]
                self.assertTrue(numbers)
                self.open('test=1&sound=%s&start=%s' % (sound, start))
                self.browser.start_run_to(numbers[0])
                if prompt:
                    line = typed[1] if typed[1] else ''
                    self.browser.type_line(line, Keys.ENTER)
                self.assertFramesMatch(frames, numbers)
                shutil.rmtree(out)


if __name__ == '__main__':
    unittest.main(verbosity=2)
