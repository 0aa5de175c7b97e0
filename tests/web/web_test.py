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
import urllib.parse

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
            const c = document.getElementById('screen');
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
        cases = [('sbpro', 'plasma', '', ['--typed', '']),
                 ('gus', 'tick:9000', '', []),
                 ('none', 'boing', '', ['--typed', SILENCE_CONFIRMATION]),
                 ('sbpro', 'cube', '386sx16', ['--typed', ''])]
        for sound, start, machine, typed in cases:
            with self.subTest(sound=sound, start=start, machine=machine):
                out = os.path.join(self.scratch, sound + machine)
                args = ['--sound', sound, '--start-at', start] + typed
                query = 'test=1&sound=%s&start=%s' % (sound, start)
                if machine:
                    args += ['--machine', machine]
                    query += '&machine=' + machine
                frames, trace = browser.NativeFrames(out, args)
                numbers = ChosenFrames(frames, trace)[:4]
                self.assertTrue(numbers)
                self.open(query)
                self.browser.start_run_to(numbers[0])
                if typed:
                    self.browser.type_line(typed[1], Keys.ENTER)
                self.assertFramesMatch(frames, numbers)
                shutil.rmtree(out)

FRAME_MS = 1000.0 * 800 * 449 / 25175000
kTicksPerSecond = 75


class LiveTest(Case):
    """The page played live: typing, the music in step, the controls, the layout."""

    def stat(self, which):
        return self.browser.js('return Module.velmora.stat(arguments[0])', which)

    def wait_for_music(self):
        self.browser.wait_for('Module.velmora.audioDriftMs() !== null', timeout=30)

    def assertMusicInStep(self, what):
        """Sampled for a second: the music is heard within one frame of the pictures, and not
        silent."""
        self.wait_for_music()
        # The measurement, paced on purpose: from 0.3 s after the first report, ten readings
        # a tenth of a second apart.
        time.sleep(0.3)
        loudness = 0
        for _ in range(10):
            time.sleep(0.1)
            drift, rms = self.browser.js(
                'return [Module.velmora.audioDriftMs(), (Module.velmora.audio.report || {}).rms]')
            if drift is None:
                continue
            self.assertLess(abs(drift), FRAME_MS, '%s: music %.1f ms off the pictures' % (what, drift))
            loudness = max(loudness, rms or 0)
        self.assertGreater(loudness, 0.005, what + ': the music is silent')

    def test_dialogue_typed_with_real_keys(self):
        typo = SILENCE_CONFIRMATION[:10] + 'Q' + Keys.BACKSPACE + SILENCE_CONFIRMATION[10:]
        cases = [('the sentence, with a slip taken back', typo, True),
                 ('another sentence', 'NO THANKS', False)]
        for what, keys, shows in cases:
            with self.subTest(what):
                self.open('sound=none')
                self.browser.type_line(keys, Keys.ENTER)
                if shows:
                    self.browser.wait_for('Module.velmora.timing.firstPictureMs !== null')
                    self.assertIsNone(self.browser.js('return Module.velmora.exitCode'))
                else:
                    self.browser.wait_for('Module.velmora.exitCode !== null')
                    self.assertEqual(self.browser.js('return Module.velmora.exitCode'), 0)
                    self.assertIsNone(self.browser.js('return Module.velmora.timing.firstPictureMs'))

    def test_a_bad_start_point_is_named_on_the_page(self):
        self.open('start=nowhere')
        self.browser.wait_for('Module.velmora.exitCode !== null')
        self.assertEqual(self.browser.js('return Module.velmora.exitCode'), 2)
        status = self.browser.js('return document.getElementById("status").textContent')
        self.assertIn("The address's start= is not right: expected a part", status)
        self.assertIn("got 'nowhere'", status)
        self.assertIn('Play from the start', status)

    def test_a_test_mode_link_says_what_it_is_and_links_to_the_show(self):
        # Opened by a person: the page says it stands still for a test, with a link that plays
        # the show normally with the same settings.
        self.open('test=1&sound=none')
        status = self.browser.js('return document.getElementById("status").textContent')
        self.assertIn('test mode (test=1): the show stands still until a browser test', status)
        link = self.browser.driver.find_element('css selector', '#status a')
        self.assertEqual(link.text, 'Play it normally')
        self.assertEqual(urllib.parse.urlparse(link.get_attribute('href')).query, 'sound=none')
        link.click()
        self.browser.wait_for('location.search === "?sound=none" && !!(window.Module && '
                              'Module._VelmoraStat && Module.calledRun)')
        self.assertEqual(self.browser.js('return Module.velmora.stepLimit()'), -1)
        self.assertEqual(self.browser.js('return document.getElementById("status").textContent'), '')
        # Taken on by a test, the page's line goes.
        self.open('test=1&sound=none')
        self.browser.start_run_to(1)
        self.browser.wait_for('document.getElementById("status").textContent === ""')

    def test_test_mode_takes_a_value_and_messages_show_whole(self):
        self.open('test=0&start=nowhere')
        self.browser.wait_for('Module.velmora.exitCode !== null')
        self.assertEqual(self.browser.js('return Module.velmora.stepLimit()'), -1)
        self.browser.js('Module.printErr("first line"); Module.printErr("second line");')
        status = self.browser.js('return document.getElementById("status").textContent')
        self.assertIn('first line\nsecond line', status)

    def test_music_at_the_cards_rate_in_step_through_pause_and_jumps(self):
        cases = [('sbpro', ['', Keys.ENTER], 11025), ('sb1', ['8000', Keys.ENTER], 8000),
                 ('gus', None, 44100)]
        for sound, line, rate in cases:
            with self.subTest(sound=sound):
                self.open('sound=' + sound)
                if line:
                    self.browser.type_line(*line)
                else:
                    self.browser.keys('x')  # the first key allows sound
                self.assertMusicInStep('start')
                self.assertEqual(self.browser.js('return Module.velmora.audio.context.sampleRate'), rate)
        # Pause: pictures, ticks and music stand; Space again goes on in step.
        self.browser.keys(' ')
        self.browser.wait_for('Module.velmora.stat("paused") === 1')
        shown, tick = self.stat('framesShown'), self.stat('tick')
        time.sleep(0.5)  # on purpose: half a second in which a pause that did not hold goes on
        self.assertEqual((self.stat('framesShown'), self.stat('tick')), (shown, tick))
        self.assertIsNone(self.browser.js('return Module.velmora.audio.report'))
        self.browser.keys(' ')
        self.assertMusicInStep('after the pause')
        self.assertGreater(self.stat('tick'), tick)
        # Page Down: the next part; Right: 10 s on; Page Up, well into a part: back to its start
        # (the show runs again from power-on to it); each plays on with the music in step.
        part = self.stat('part')
        self.browser.keys(Keys.PAGE_DOWN)
        self.browser.wait_for('Module.velmora.stat("part") === %d' % (part + 1))
        self.assertMusicInStep('after Page Down')
        tick = self.stat('tick')
        self.browser.keys(Keys.ARROW_RIGHT)
        self.browser.wait_for('Module.velmora.stat("tick") >= %d' % (tick + 750))
        self.assertMusicInStep('after Right')
        part, tick = self.stat('part'), self.stat('tick')
        self.browser.keys(Keys.PAGE_UP)
        start = self.browser.js('return Module.velmora.constants.parts[arguments[0]].tick', part)
        self.assertGreater(tick - start, 3 * kTicksPerSecond)
        self.browser.wait_for('Module.velmora.stat("tick") < %d' % (tick - 2 * kTicksPerSecond))
        self.assertEqual(self.stat('part'), part)
        self.assertLess(self.stat('tick') - start, 2 * kTicksPerSecond)
        self.assertMusicInStep('after Page Up')

    def landed_picture(self, tick):
        """Waits for the first picture drawn at `tick` or up to two ticks past it."""
        self.browser.wait_for('Module.velmora.timing.lastTick - %d >= 0 && '
                              'Module.velmora.timing.lastTick - %d <= 2' % (tick, tick))

    def assertLandsAsAWholeRun(self, tick, what, steps=0):
        """The picture the page drew for a jump to `tick` is the native program's frame there:
        the same frame number and tick, the same pixels and colours; and so are the `steps`
        frames after it, stepped one by one (paused)."""
        out = os.path.join(self.scratch, 'at%d' % tick)
        frames, _ = browser.NativeFrames(out, ['--sound', 'sbpro', '--typed', '', '--start-at',
                                               'tick:%d' % tick, '--until', 'tick:%d' % (tick + 8)])
        with open(os.path.join(frames, 'frames.jsonl')) as f:
            native = [json.loads(line) for line in f]
        self.landed_picture(tick)
        drawn = self.browser.js('return [Module.velmora.timing.lastFrame, '
                                'Module.velmora.timing.lastTick]')
        self.assertEqual(drawn, [native[0]['frame'], native[0]['tick']], what)
        for i, expected in enumerate(native[:steps + 1]):
            if i > 0:
                # (A picture the same as the one before is not drawn again: the show's tick
                # says the step was taken, and the canvas holds what it should.)
                self.browser.keys('.')
                self.browser.wait_for('Module.velmora.stat("tick") === %d' % expected['tick'])
                self.browser.driver.execute_async_script(
                    'requestAnimationFrame(() => requestAnimationFrame(arguments[0]))')
            indices, palette = browser.ReadIndexedPng(
                os.path.join(frames, 'frame_%06d.png' % expected['frame']))
            self.assertCanvasShows(indices, palette, expected['frame'])

    def assertMusicAsAWholeRun(self, what):
        """The song's next second from the picture standing, as the renderer plays it, is what
        a whole run of the song renders there, sample for sample."""
        song = self.stat('lastSongFrame')
        self.assertGreaterEqual(song, 0, what)
        self.browser.js('Module.velmora.musicDigest(arguments[0], 11025)', int(song))
        self.browser.wait_for('Module.velmora.audio.digest !== null', timeout=30)
        digest = self.browser.js('return Module.velmora.audio.digest')
        self.assertIsNotNone(digest['digest'], what + ': the song is not rendered there')
        self.assertEqual(digest['digest'], digest['whole'], what)

    def test_jumps_land_from_checkpoints_as_a_whole_run_with_its_music(self):
        # Started at 1:00: the run ahead to it took a checkpoint every two seconds, and a run
        # nobody watches takes those of the rest of the show while it plays.
        self.open('sound=sbpro&start=1:00')
        self.browser.type_line('', Keys.ENTER)
        self.assertMusicInStep('start')
        self.browser.wait_for('Module.velmora.checkpointsHeld().aheadDone', timeout=30)
        held = self.browser.js('return Module.velmora.checkpointsHeld()')
        self.assertGreaterEqual(held['count'], 85)
        self.assertGreater(held['ticks'][-1], 12900)
        # Paused, a seek back, one on and one on to where the show never played each land on
        # their frame from a checkpoint and stay.
        self.browser.js('Module.velmora.control("pause")')
        self.browser.wait_for('Module.velmora.stat("paused") === 1')
        for landings, tick in enumerate((3037, 4181, 12013), start=held['landings'] + 1):
            self.browser.js('Module.velmora.seek(arguments[0])', tick)
            self.assertLandsAsAWholeRun(tick, 'seek to %d' % tick, steps=3)
            self.assertEqual(self.browser.js('return Module.velmora.checkpointsHeld().landings'),
                             landings)
            self.assertEqual(self.stat('paused'), 1)
        # Playing again: the music in step, and a whole run's; then 10 s back while it plays.
        self.browser.js('Module.velmora.control("pause")')
        self.assertMusicInStep('after the seeks')
        self.assertMusicAsAWholeRun('after the seeks')
        tick = self.stat('tick')
        self.browser.keys(Keys.ARROW_LEFT)
        self.browser.wait_for('Module.velmora.stat("tick") < %d' % (tick - 600))
        self.assertEqual(self.browser.js('return Module.velmora.checkpointsHeld().landings'),
                         held['landings'] + 4)
        self.assertMusicInStep('after Left')
        self.assertMusicAsAWholeRun('after Left')

    def open_at(self, start):
        """The show from `start` without sound, the confirmation given beforehand."""
        self.open('sound=none&start=%s&typed=%s' % (start, urllib.parse.quote(SILENCE_CONFIRMATION)))
        self.browser.wait_for('Module.velmora.stat("framesShown") > 20')

    def test_quit_ends_the_run_where_it_stands(self):
        self.open_at('cube')
        tick = self.stat('tick')
        self.browser.js('Module.velmora.control("quit")')
        self.browser.wait_for('Module.velmora.exitCode !== null')
        self.assertEqual(self.browser.js('return Module.velmora.exitCode'), 0)
        shown = self.stat('framesShown')
        self.assertLess(self.stat('tick'), tick + kTicksPerSecond, 'the show ran on unseen')
        time.sleep(0.5)  # on purpose: half a second in which a run that had not ended goes on
        self.assertEqual(self.stat('framesShown'), shown)

    def test_jumps_back_unwind_the_show_and_keep_nothing(self):
        # The show is left by unwinding, as the program leaves it: no setjmp/longjmp in the page.
        wasm = os.path.join(site, browser.SiteFile(site, 'velmora.wasm'))
        imports = [f for _, f in browser.WasmImports(wasm)]
        self.assertFalse([f for f in imports if 'jmp' in f.lower()])
        # A run of jumps back, each one landing where it was asked to, with the heap in use
        # the same after the last as after the first.
        self.open_at('tick:2000')
        heap = []
        for i in range(6):
            tick = self.stat('tick')
            self.browser.keys(Keys.ARROW_LEFT)
            self.browser.wait_for('Module.velmora.stat("tick") < %d' % (tick - 600))
            self.browser.wait_for('Module.velmora.stat("framesShown") > 0')
            self.browser.keys(Keys.ARROW_RIGHT)
            self.browser.wait_for('Module.velmora.stat("tick") >= %d' % tick)
            heap.append(self.stat('heapInUse'))
        self.assertLessEqual(heap[-1], heap[0] + 1024, heap)

    def test_picture_keeps_4_3_in_any_window_and_full_screen(self):
        self.open('sound=none&start=plasma')
        self.browser.type_line(SILENCE_CONFIRMATION, Keys.ENTER)
        self.browser.wait_for('Module.velmora.timing.firstPictureMs !== null')
        size = 'const r = document.getElementById("screen").getBoundingClientRect();' \
               'return [r.width, r.height, innerWidth, innerHeight];'
        for width, height in [(1000, 500), (500, 900), (800, 600)]:
            with self.subTest(window=(width, height)):
                self.browser.driver.set_window_size(width, height)
                self.browser.settle()
                w, h, iw, ih = self.browser.js(size)
                self.assertAlmostEqual(w / h, 4 / 3, delta=0.01)
                # As large as the window allows, less the overlay line's strip where there is
                # no room for it beside or above the picture.
                self.assertTrue(w <= iw and h <= ih and (w >= iw - 1 or h >= ih - 33),
                                (w, h, iw, ih))
        self.browser.keys(Keys.F11)
        self.browser.wait_for('document.fullscreenElement !== null')
        self.browser.settle()
        w, h, iw, ih = self.browser.js(size)
        self.assertAlmostEqual(w / h, 4 / 3, delta=0.01)
        self.assertTrue(w >= iw - 1 or h >= ih - 33)
        self.browser.keys(Keys.F11)
        self.browser.wait_for('document.fullscreenElement === null')


class TouchTest(Case):
    """On a touch screen: the text field for the dialogue, a tap pauses, a swipe jumps."""

    def touch(self, points):
        for kind, x, y in points:
            self.browser.driver.execute_cdp_cmd('Input.dispatchTouchEvent', {
                'type': kind, 'touchPoints': [] if kind == 'touchEnd' else [{'x': x, 'y': y}]})

    def tap(self):
        self.touch([('touchStart', 300, 200), ('touchEnd', 300, 200)])

    def test_text_field_tap_and_swipe(self):
        self.browser.driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled',
                                            {'enabled': True, 'maxTouchPoints': 5})
        self.open('sound=none')
        self.browser.wait_for('Module.velmora.isTyping()')
        self.assertTrue(self.browser.js(
            'return document.getElementById("typing").classList.contains("on")'))
        field = self.browser.driver.find_element('id', 'typed')
        field.send_keys(SILENCE_CONFIRMATION)
        self.browser.driver.find_element('id', 'enter').click()
        self.browser.wait_for('Module.velmora.timing.firstPictureMs !== null')
        self.assertFalse(self.browser.js(
            'return document.getElementById("typing").classList.contains("on")'))
        self.tap()
        self.browser.wait_for('Module.velmora.stat("paused") === 1')
        time.sleep(0.4)  # on purpose: past the double-tap window
        self.tap()
        self.browser.wait_for('Module.velmora.stat("paused") === 0')
        part = self.stat_part()
        self.touch([('touchStart', 500, 200), ('touchMove', 350, 205), ('touchEnd', 200, 210)])
        self.browser.wait_for('Module.velmora.stat("part") === %d' % (part + 1))

    def stat_part(self):
        return self.browser.js('return Module.velmora.stat("part")')


if __name__ == '__main__':
    unittest.main(verbosity=2)
