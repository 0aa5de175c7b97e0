# The page as a player in a real headless Chromium: it starts on any address (plain http from
# another name, a rate the browser refuses, music files that do not come), the start screen
# that allows sound, the music's first sample first, controls that cannot misfire, the
# player's bar by mouse, keys and touch, the phone layout, and the second visit offline.
import json
import os
import re
import shutil
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
import browser  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.select import Select  # noqa: E402

SILENCE_CONFIRMATION = 'X EPGW DL NCCOV BZCC RTCC XW NGQDZSD!'
FRAME_MS = 1000.0 * 800 * 449 / 25175000
TICKS_PER_SECOND = 75
# Browsers promise AudioContext rates from 8,000 to 96,000 Hz; this one keeps to that.
REFUSE_LOW_RATES = '''
  const Real = window.AudioContext;
  window.AudioContext = function (options) {
    if (options && options.sampleRate && (options.sampleRate < 8000 || options.sampleRate > 96000)) {
      throw new DOMException('The sample rate is not supported', 'NotSupportedError');
    }
    return new Real(options);
  };
  window.AudioContext.prototype = Real.prototype;'''
site = server = None


def setUpModule():
    global site, server
    site = browser.BuildSite()
    server = browser.Server(site)


def tearDownModule():
    if server:
        server.stop()


def Quiet(text):
    return urllib.parse.quote(text)


class Case(unittest.TestCase):
    extra_args = ()
    window = (800, 600)

    def setUp(self):
        self.browser = browser.Browser(*self.window, extra_args=self.extra_args)
        self.addCleanup(self.browser.close)

    def open(self, query, start=True, base=None):
        self.browser.open((base or server.url) + '?' + query, start=start)

    def js(self, script, *args):
        return self.browser.js(script, *args)

    def stat(self, name):
        return self.js('return Module.velmora.stat(arguments[0])', name)

    def wait(self, condition, timeout=60):
        self.browser.wait_for(condition, timeout)

    def open_playing(self, query='sound=none', typed=SILENCE_CONFIRMATION):
        self.open(query + ('&typed=' + Quiet(typed) if typed is not None else ''))
        self.wait('Module.velmora.stat("framesShown") > 20 && Module.velmora.player.showStarted')

    def assertMusicInStep(self, what):
        """Sampled for a second: the music is heard within one frame of the pictures, and not
        silent."""
        self.wait('Module.velmora.audioDriftMs() !== null', timeout=40)
        # The measurement, paced on purpose: from 0.3 s after the first report, ten readings
        # a tenth of a second apart.
        time.sleep(0.3)
        loudness = 0
        for _ in range(10):
            time.sleep(0.1)
            drift, rms = self.js(
                'return [Module.velmora.audioDriftMs(), (Module.velmora.audio.report || {}).rms]')
            if drift is None:
                continue
            self.assertLess(abs(drift), FRAME_MS, '%s: music %.1f ms off the pictures' % (what, drift))
            loudness = max(loudness, rms or 0)
        self.assertGreater(loudness, 0.005, what + ': the music is silent')

    def touch(self, points):
        for kind, x, y in points:
            self.browser.driver.execute_cdp_cmd('Input.dispatchTouchEvent', {
                'type': kind, 'touchPoints': [] if kind == 'touchEnd' else [{'x': x, 'y': y}]})

    def tap(self, x=300, y=200):
        self.touch([('touchStart', x, y), ('touchEnd', x, y)])

    def emulate_touch(self):
        self.browser.driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled',
                                            {'enabled': True, 'maxTouchPoints': 5})

    def middle(self, element_id):
        r = self.js('return document.getElementById(arguments[0]).getBoundingClientRect().toJSON()',
                    element_id)
        return r['x'] + r['width'] / 2, r['y'] + r['height'] / 2

    def count_pauses(self):
        """From now on window.pausesSeen counts the pauses the overlay names."""
        self.js('''
            window.pausesSeen = 0;
            const label = document.getElementById('label');
            new MutationObserver(() => {
              if (label.textContent.startsWith('Paused')) ++window.pausesSeen;
            }).observe(label, {childList: true, characterData: true, subtree: true});''')

    def pointer_on_stage(self, kind):
        """A press and a release on the picture as the browser hands them to the page, and the
        control the program would take straight after (0: none yet)."""
        return self.js('''
            const stage = document.getElementById('stage');
            for (const type of ['pointerdown', 'pointerup']) {
              stage.dispatchEvent(new PointerEvent(type, {pointerId: 7, pointerType: arguments[0],
                clientX: 300, clientY: 200, bubbles: true, cancelable: true}));
            }
            return Module.velmora.takeControl();''', kind)


class StartsEverywhereTest(Case):
    """Plain http from another name, a refused rate, a missing music file: the show plays."""
    extra_args = ('--host-resolver-rules=MAP velmora.test 127.0.0.1',)

    def test_plain_http_from_another_name_plays_with_music(self):
        base = 'http://velmora.test:%d/index.html' % server.port
        self.open('sound=gus', base=base)
        self.assertFalse(self.js('return window.isSecureContext'))
        self.assertMusicInStep('plain http')
        self.assertEqual(self.js('return Module.velmora.audio.path'), 'script')

    def test_a_rate_the_browser_refuses_plays_at_one_it_takes(self):
        self.browser.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                                            {'source': REFUSE_LOW_RATES})
        self.open('sound=sb1')
        self.browser.type_line('4000', Keys.ENTER)
        self.assertMusicInStep('4,000 Hz card')
        self.assertEqual(self.js('return Module.velmora.audio.rate'), 4000)
        self.assertGreaterEqual(self.js('return Module.velmora.audio.context.sampleRate'), 8000)

    def test_music_that_does_not_come_is_said_and_the_show_goes_on(self):
        own_site = tempfile.mkdtemp(prefix='velmora-site-')
        self.addCleanup(shutil.rmtree, own_site, True)
        shutil.copytree(site, own_site, dirs_exist_ok=True)
        worklet = browser.SiteFile(own_site, 'libopenmpt.worklet.js')
        for name in (worklet, worklet + '.gz'):
            os.remove(os.path.join(own_site, name))
        own = browser.Server(own_site)
        self.addCleanup(own.stop)
        self.open('sound=gus', base=own.url)
        self.wait('Module.velmora.timing.firstPictureMs !== null', timeout=40)
        self.assertIn('No music', self.js('return document.getElementById("status").textContent'))
        shown = self.stat('framesShown')
        self.wait('Module.velmora.stat("framesShown") > %d' % (shown + 30), timeout=10)


class StartScreenTest(Case):
    """Sound is allowed by a click, a tap or a key on the start screen, as browsers require."""
    extra_args = ('--autoplay-policy=document-user-activation-required',)

    def test_a_click_allows_sound_and_the_first_sample_comes_first(self):
        self.open('sound=gus')  # a real click on the start screen
        self.assertMusicInStep('after a click')
        self.assertEqual(self.js('return Module.velmora.audio.context.state'), 'running')
        # The music's first sample is the first heard.
        self.assertEqual(self.js('return Module.velmora.audio.report.firstPlayed'), 0)

    def test_a_tap_allows_sound_and_a_start_points_music_starts_with_its_frame(self):
        self.emulate_touch()
        self.open('sound=gus&start=plasma', start=False)
        self.tap()
        self.assertMusicInStep('after a tap')
        self.assertEqual(self.js('return Module.velmora.audio.report.firstPlayed'),
                         round(self.js('return Module.velmora.audio.firstPlay.frame')))

    def test_a_late_click_hears_the_first_sample_first(self):
        # The dialogue answered in the address: the show comes to its music while the start
        # screen still waits for the click that allows sound.
        self.open('sound=gus&typed=', start=False)
        self.wait('Module.velmora.audio.context !== null && Module.velmora.audio.leadMs === -1')
        time.sleep(3)  # the viewer comes back to the page later
        self.browser.click('start-button')
        self.assertMusicInStep('after a late click')
        # The song from its first sample: none skipped while sound was being allowed.
        self.assertEqual(self.js('return Module.velmora.audio.firstPlay.frame'), 0)
        self.assertEqual(self.js('return Module.velmora.audio.report.firstPlayed'), 0)

    def test_the_key_that_starts_is_not_typed(self):
        self.open('sound=none', start=False)
        self.browser.keys('Q')
        self.wait('Module.velmora.player.started')
        self.browser.type_line(SILENCE_CONFIRMATION, Keys.ENTER)
        self.wait('Module.velmora.timing.firstPictureMs !== null')


class ControlsTest(Case):
    """Keys and touch do what they say, once, and never end the show early."""

    def test_keys_before_the_show_starts_are_not_kept(self):
        self.open('sound=none')
        self.browser.keys(Keys.ARROW_RIGHT, Keys.PAGE_DOWN)  # at the prompt: not the show's
        self.browser.type_line(SILENCE_CONFIRMATION, Keys.ENTER)
        self.wait('Module.velmora.player.showStarted')
        # Half a second into the show: keys kept from the prompt would have jumped by then.
        self.wait('Module.velmora.stat("tick") >= %d' % (TICKS_PER_SECOND // 2))
        self.assertEqual(self.stat('part'), 0)
        self.assertLess(self.stat('tick'), 2 * TICKS_PER_SECOND)

    def test_jumps_stop_at_the_farewell_and_leave_no_label(self):
        self.open_playing('sound=none&start=ending')
        for _ in range(3):
            self.browser.keys(Keys.ARROW_RIGHT)
            time.sleep(0.1)  # paced on purpose: three presses, not a key held
        for _ in range(20):
            self.browser.keys(Keys.PAGE_DOWN)
        self.wait('Module.velmora.stat("tick") >= 13200')
        self.assertIsNone(self.js('return Module.velmora.exitCode'))
        self.assertLess(self.stat('tick'), 13200 + TICKS_PER_SECOND)
        self.wait('Module.velmora.exitCode !== null', timeout=30)  # the farewell plays out
        self.assertEqual(self.js('return document.getElementById("label").textContent'), '')
        self.assertTrue(self.js('return document.getElementById("ended").classList.contains("on")'))
        # After the end, Space plays the show again (the lines typed are given again).
        self.browser.keys(' ')
        self.wait('Module.velmora.player && Module.velmora.player.showStarted && '
                  'Module.velmora.exitCode === null && Module.velmora.stat("part") >= 0')
        self.assertLess(self.stat('tick'), 10 * TICKS_PER_SECOND)

    def test_touch_acts_once(self):
        self.emulate_touch()
        self.open('sound=none', start=False)
        self.tap()
        self.wait('Module.velmora.isTyping()')
        self.tap()  # on the picture while typing: the text field takes the focus and keeps it
        self.browser.settle()
        self.assertEqual(self.js('return document.activeElement.id'), 'typed')
        field = self.browser.driver.find_element('id', 'typed')
        field.send_keys(SILENCE_CONFIRMATION)
        self.browser.driver.find_element('id', 'enter').click()
        self.wait('Module.velmora.player.showStarted')
        # A double tap toggles full screen once and does not pause.
        self.tap()
        time.sleep(0.1)  # paced on purpose: the two taps of a double tap
        self.tap()
        self.wait('document.fullscreenElement !== null')
        time.sleep(0.8)  # on purpose: past the double tap's time, in which a pause would come
        self.assertIsNotNone(self.js('return document.fullscreenElement'))
        self.assertEqual(self.stat('paused'), 0)
        # One tap pauses, a swipe jumps to the next part.
        self.tap()
        self.wait('Module.velmora.stat("paused") === 1')
        part = self.stat('part')
        self.touch([('touchStart', 500, 200), ('touchMove', 350, 205), ('touchEnd', 200, 210)])
        self.wait('Module.velmora.stat("part") === %d' % (part + 1))

    def test_a_tap_and_a_click_pause_at_once(self):
        self.open_playing()
        pause = self.js('return Module.velmora.constants.control.pause')
        for kind in ('touch', 'mouse'):
            with self.subTest(kind=kind):
                self.js("if (Module.velmora.state) Module.velmora.state.pointer.lastTapMs = 0")
                # Not after the double-tap wait: the control is there when the release is.
                self.assertEqual(self.pointer_on_stage(kind), pause)

    def test_a_focused_control_keeps_its_keys(self):
        self.open_playing()
        tick = self.stat('tick')
        self.js('document.getElementById("volume").focus()')
        self.browser.keys(Keys.ARROW_LEFT, Keys.ARROW_DOWN)
        self.wait('document.getElementById("volume").value === "8"')
        self.assertEqual(self.js('return Module.velmora.state.volume.tenths'), 8)
        self.assertGreaterEqual(self.stat('tick'), tick)  # no jump back
        self.js('document.getElementById("mute").focus()')
        self.browser.keys(' ')
        self.wait('document.getElementById("mute").getAttribute("aria-pressed") === "true"')
        time.sleep(0.3)  # on purpose: the time in which the key, taken as the show's, would pause
        self.assertEqual(self.stat('paused'), 0)
        # The page's keys as the program's table has them: p pauses, Shift+Right goes a second.
        self.js('document.activeElement.blur()')
        self.browser.keys('p')
        self.wait('Module.velmora.stat("paused") === 1')
        tick = self.stat('tick')
        ActionChains(self.browser.driver).key_down(Keys.SHIFT).send_keys(Keys.ARROW_RIGHT) \
            .key_up(Keys.SHIFT).perform()
        self.wait('Module.velmora.stat("tick") >= %d' % (tick + TICKS_PER_SECOND))
        self.assertLess(self.stat('tick'), tick + 2 * TICKS_PER_SECOND)


class PhoneLandscapeTest(Case):
    """A phone held sideways: the bar hides over the picture while the show plays."""

    def test_a_touch_on_the_hidden_bar_only_shows_it(self):
        self.browser.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
            'width': 844, 'height': 390, 'deviceScaleFactor': 3, 'mobile': True})
        self.emulate_touch()
        self.open_playing()
        for button in ('play', 'mute'):
            with self.subTest(button=button):
                self.wait('getComputedStyle(document.getElementById("player")).opacity === "0"',
                          timeout=10)
                self.count_pauses()
                self.tap(*self.middle(button))
                self.wait('!document.body.classList.contains("idle")')
                time.sleep(0.6)  # what a second action would have done by now
                self.assertEqual(self.js('return window.pausesSeen'), 0)
                self.assertEqual(self.stat('paused'), 0)
                self.assertEqual(self.js('return Module.velmora.state.volume.muted'), False)
        # Shown, the bar's buttons act on the first tap.
        self.tap(*self.middle('play'))
        self.wait('Module.velmora.stat("paused") === 1')


class PlayerTest(Case):
    """The player's bar and keys: play and pause, the seek bar, volume and mute, the time in
    the address, help, full screen."""
    window = (1280, 800)

    def test_play_pause_by_button_click_and_keys(self):
        self.open_playing()
        self.browser.click('play')
        self.wait('Module.velmora.stat("paused") === 1')
        # The address names the moment of the pause.
        tick = self.stat('tick')
        self.wait('location.search.includes("t=%d")' % (tick // TICKS_PER_SECOND))
        self.browser.keys('k')
        self.wait('Module.velmora.stat("paused") === 0')
        self.browser.click('screen')
        self.wait('Module.velmora.stat("paused") === 1')
        self.browser.keys(' ')
        self.wait('Module.velmora.stat("paused") === 0')

    def test_frame_steps_and_minute_jumps(self):
        self.open_playing()
        self.browser.keys(' ')
        self.wait('Module.velmora.stat("paused") === 1')
        tick = self.stat('tick')
        self.browser.keys('.')
        self.wait('Module.velmora.stat("tick") > %d' % tick)
        stepped = self.stat('tick')
        self.assertLessEqual(stepped - tick, 2)
        self.assertEqual(self.stat('paused'), 1)
        self.browser.keys(',')
        self.wait('Module.velmora.stat("tick") < %d' % stepped)
        self.assertEqual(self.stat('paused'), 1)
        self.browser.keys(Keys.ARROW_UP)
        self.wait('Module.velmora.stat("tick") >= %d' % (tick + 60 * TICKS_PER_SECOND - 2))

    def test_seek_bar_goes_exactly_to_the_moment_on_and_back(self):
        self.open_playing()
        self.browser.keys('k')  # paused, a seek lands on its frame and stays there
        self.wait('Module.velmora.stat("paused") === 1')
        bar = self.browser.driver.find_element('id', 'seek')
        for fraction in (0.5, 0.2):
            with self.subTest(fraction=fraction):
                width = bar.size['width']
                x = round(width * fraction) - width // 2
                ActionChains(self.browser.driver).move_to_element_with_offset(bar, x, 0).click().perform()
                wanted = self.js('return Module.velmora.player.lastSeek')  # the tick under it
                self.assertAlmostEqual(wanted, fraction * 14050, delta=14050 * 0.02)
                # The first frame at or after the tick, as at a start point.
                self.wait('Module.velmora.stat("tick") - %d >= 0 && '
                          'Module.velmora.stat("tick") - %d <= 2' % (wanted, wanted))
                self.assertEqual(self.stat('paused'), 1)

    def test_a_drag_on_the_seek_bar_shows_the_pictures_it_passes_before_its_release(self):
        self.open_playing()
        self.browser.keys('k')  # paused: each point the drag passes stands on the canvas
        self.wait('Module.velmora.stat("paused") === 1')
        bar = self.browser.driver.find_element('id', 'seek')
        width = bar.size['width']
        for i, fraction in enumerate((0.3, 0.6, 0.45)):
            with self.subTest(fraction=fraction):
                chain = ActionChains(self.browser.driver).move_to_element_with_offset(
                    bar, round(width * fraction) - width // 2, 0)
                (chain.click_and_hold() if i == 0 else chain).perform()
                wanted = self.js('return Module.velmora.player.lastSeek')
                self.assertAlmostEqual(wanted, fraction * 14050, delta=14050 * 0.02)
                # The point's own picture on the canvas, the button still down.
                self.wait('Module.velmora.timing.lastTick - %d >= 0 && '
                          'Module.velmora.timing.lastTick - %d <= 2' % (wanted, wanted))
                self.assertTrue(self.js('return Module.velmora.state.bar.seekDrag !== null'))
        # Released where it stands: no jump again, the picture stays.
        drawn = self.js('return Module.velmora.timing.lastTick')
        ActionChains(self.browser.driver).release().perform()
        self.wait('Module.velmora.state.bar.seekDrag === null')
        self.assertEqual(self.js('return Module.velmora.state.seeks.length'), 0)
        self.assertEqual(self.js('return Module.velmora.timing.lastTick'), drawn)
        self.assertEqual(self.stat('paused'), 1)

    def test_hovering_the_seek_bar_shows_that_moments_thumbnail_with_its_time_and_part(self):
        """A fifth of the way along (the cube, 0:37 or so): above the bar, the thumbnail of that
        second, the first frame at or past its first tick (as the native --frames run has it)
        shrunk to the mean of each 4 x 4, with the time and the part; by the pointer, and by a
        touch's drag."""
        self.open_playing()
        self.browser.keys('k')
        self.wait('Module.velmora.stat("paused") === 1')
        bar = self.browser.driver.find_element('id', 'seek')
        width = bar.size['width']
        ActionChains(self.browser.driver).move_to_element_with_offset(
            bar, round(width * 0.2) - width // 2, 0).perform()
        tip = 'document.getElementById("seek-tip")'
        self.wait('%s.classList.contains("pictured")' % tip)
        caption = self.js('return document.getElementById("seek-caption").textContent')
        match = re.fullmatch(r'(\d+):(\d\d)  5/14 Gouraud cube', caption)
        self.assertIsNotNone(match, caption)
        second = int(match.group(1)) * 60 + int(match.group(2))
        shown = self.js('return Array.from(document.getElementById("seek-thumbnail")'
                        '.getContext("2d").getImageData(0, 0, 80, 50).data)')

        out = tempfile.mkdtemp(prefix='velmora-thumbnail-')
        self.addCleanup(shutil.rmtree, out, True)
        first_tick = second * TICKS_PER_SECOND
        frames, _ = browser.NativeFrames(out, ['--sound', 'none', '--typed', SILENCE_CONFIRMATION,
                                               '--until', 'tick:%d' % (first_tick + 10)])
        with open(os.path.join(frames, 'frames.jsonl')) as f:
            entry = next(e for e in map(json.loads, f)
                         if e['mode'] == '13h' and e['tick'] >= first_tick)
        indices, palette = browser.ReadIndexedPng(
            os.path.join(frames, 'frame_%06d.png' % entry['frame']))
        wrong = 0
        for ty in range(50):
            for tx in range(80):
                for c in range(3):
                    total = sum(palette[indices[(ty * 4 + dy) * 320 + tx * 4 + dx] * 3 + c]
                                for dy in range(4) for dx in range(4))
                    wrong += shown[(ty * 80 + tx) * 4 + c] != (total + 8) // 16
        self.assertEqual(wrong, 0, 'channels of the thumbnail that differ from the frame')

        # A touch's drag along the bar shows the thumbnails it passes, above the finger.
        ActionChains(self.browser.driver).move_by_offset(0, -300).perform()
        self.wait('getComputedStyle(%s).display === "none"' % tip)
        self.emulate_touch()
        x, y = self.middle('seek')
        self.touch([('touchStart', x - width * 0.3, y), ('touchMove', x - width * 0.25, y)])
        self.wait('%s.classList.contains("pictured") && '
                  'getComputedStyle(%s).display === "block"' % (tip, tip))
        self.assertRegex(self.js('return document.getElementById("seek-caption").textContent'),
                         r'^\d+:\d\d  \d+/14 ')
        self.touch([('touchEnd', x - width * 0.25, y)])

    def test_time_in_the_address_and_the_link(self):
        self.open_playing('sound=none&t=60')
        self.assertGreaterEqual(self.stat('tick'), 60 * TICKS_PER_SECOND)
        self.assertLess(self.stat('tick'), 62 * TICKS_PER_SECOND)
        self.browser.click('link')
        link = self.js('return document.getElementById("link-field").value')
        self.assertIn('t=6', link)
        self.open('sound=none&t=nonsense')
        status = self.js('return document.getElementById("status").textContent')
        self.assertIn("t= is not a time", status)
        self.assertIn('Play from the start', status)

    def test_mute_is_kept_across_visits_and_keys_for_help_and_full_screen(self):
        self.open_playing('sound=gus', typed=None)
        self.browser.keys('m')
        self.wait('Module.velmora.audio.gain && Module.velmora.audio.gain.gain.value === 0')
        self.open_playing('sound=gus', typed=None)
        self.wait('Module.velmora.audio.gain !== null')
        self.assertEqual(self.js('return Module.velmora.audio.gain.gain.value'), 0)
        self.browser.keys('m')
        self.wait('Module.velmora.audio.gain.gain.value === 1')
        self.browser.keys('?')
        self.assertTrue(self.js('return document.getElementById("help").classList.contains("on")'))
        self.browser.keys('?')
        self.browser.keys('f')
        self.wait('document.fullscreenElement !== null')
        self.browser.keys('f')
        self.wait('document.fullscreenElement === null')

    def test_the_bar_for_a_reader_the_keyboard_and_the_media_keys(self):
        self.browser.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': '''
            window.mediaHandlers = {};
            if (navigator.mediaSession) {
              const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
              navigator.mediaSession.setActionHandler = (action, handler) => {
                window.mediaHandlers[action] = handler;
                set(action, handler);
              };
            }'''})
        self.open('sound=none', start=False)
        # Before the show, the button offers to play.
        self.assertEqual(self.js('return document.getElementById("play").getAttribute("aria-label")'),
                         'Play')
        self.assertEqual(self.js('return document.getElementById("play").textContent'), '\u25b6')
        self.browser.click('start-button')
        self.browser.type_line(SILENCE_CONFIRMATION, Keys.ENTER)
        self.wait('Module.velmora.player.showStarted')
        self.wait('document.getElementById("play").getAttribute("aria-label") === "Pause"')
        seek = 'document.getElementById("seek")'
        self.assertEqual(self.js('return %s.tabIndex' % seek), 0)
        self.wait('(%s.getAttribute("aria-valuetext") || "").includes("/14 ")' % seek)
        # The seek slider's keys: 0-9 are tenths of the show, Home its start.
        self.js('%s.focus()' % seek)
        self.browser.keys('5')
        self.wait('Math.abs(Module.velmora.stat("tick") - 7025) <= 2 * %d' % TICKS_PER_SECOND)
        self.browser.keys(Keys.HOME)
        self.wait('Module.velmora.stat("tick") < 3 * %d' % TICKS_PER_SECOND)
        # The media keys and the lock screen: pause, play, seek, the next chapter.
        self.assertEqual(self.js('return navigator.mediaSession.metadata.title'), 'Velmora')
        self.js('window.mediaHandlers.pause({action: "pause"})')
        self.wait('Module.velmora.stat("paused") === 1')
        self.wait('navigator.mediaSession.playbackState === "paused"')
        self.wait('document.getElementById("play").getAttribute("aria-label") === "Play"')
        self.js('window.mediaHandlers.seekto({action: "seekto", seekTime: 60})')
        self.wait('Math.abs(Module.velmora.stat("tick") - 60 * %d) <= 2' % TICKS_PER_SECOND)
        part = self.stat('part')
        self.js('window.mediaHandlers.nexttrack({action: "nexttrack"})')
        self.wait('Module.velmora.stat("part") === %d' % (part + 1))
        self.js('window.mediaHandlers.play({action: "play"})')
        self.wait('Module.velmora.stat("paused") === 0')
        # Mute says it is pressed; the key list is a dialog that takes the focus and gives it back.
        self.js('document.activeElement.blur()')
        self.browser.keys('m')
        self.wait('document.getElementById("mute").getAttribute("aria-pressed") === "true"')
        self.browser.keys('?')
        self.assertEqual(self.js('return document.getElementById("help").getAttribute("role")'),
                         'dialog')
        self.assertEqual(self.js('return document.activeElement.id'), 'help-close')
        self.assertIn('k', self.js('return document.getElementById("key-list").textContent'))
        self.browser.keys(Keys.ESCAPE)
        self.assertFalse(self.js('return document.getElementById("help").classList.contains("on")'))

    def test_every_part_can_be_chosen(self):
        self.open_playing()
        # Two parts begin at one tick: each its own chapter.
        ticks = self.js('return Module.velmora.constants.parts.map((p) => p.tick)')
        self.assertEqual(ticks[12], ticks[13])
        parts = Select(self.browser.driver.find_element('id', 'part'))
        for part in (12, 13, 12):
            with self.subTest(part=part):
                parts.select_by_value(str(part))
                # The overlay names the point the show went to.
                title = self.js('return document.getElementById("part").options[arguments[0]].text',
                                part)
                self.wait('document.getElementById("label").textContent.startsWith(%r)' % title)

    def test_the_overlay_line_never_covers_the_picture(self):
        self.open_playing()
        self.browser.keys('k')  # "Paused ..." stays on the line
        self.wait('document.getElementById("label").textContent.startsWith("Paused")')
        # Room beside the picture, above it, and none (the picture leaves a strip).
        for width, height in [(1280, 800), (1600, 800), (800, 900), (800, 600)]:
            with self.subTest(window=(width, height)):
                self.browser.driver.set_window_size(width, height)
                self.wait('innerWidth === %d' % width)
                time.sleep(0.2)  # the layout after the resize
                label, screen = self.js('''
                    const r = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
                    return [r('label'), r('screen')];''')
                self.assertTrue(label['width'] > 0)
                apart = (label['right'] <= screen['left'] or label['left'] >= screen['right'] or
                         label['bottom'] <= screen['top'] or label['top'] >= screen['bottom'])
                self.assertTrue(apart, (label, screen))

    def test_the_thumb_leaves_the_time_uncovered_at_the_end(self):
        self.open_playing('sound=none&start=ending')
        self.wait('Module.velmora.exitCode !== null', timeout=40)
        self.wait('document.getElementById("time").textContent.startsWith("3:07")')
        thumb, time_label = self.js('''
            const r = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
            return [r('thumb'), r('time')];''')
        self.assertLessEqual(thumb['right'], time_label['left'])

    def test_a_click_on_the_hidden_bar_acts_once(self):
        self.open_playing()
        self.wait('getComputedStyle(document.getElementById("player")).opacity === "0"',
                  timeout=10)
        self.count_pauses()
        x, y = self.middle('play')
        for kind in ('mousePressed', 'mouseReleased'):
            self.browser.driver.execute_cdp_cmd('Input.dispatchMouseEvent', {
                'type': kind, 'x': x, 'y': y, 'button': 'left', 'clickCount': 1})
        self.wait('Module.velmora.stat("paused") === 1')
        time.sleep(0.6)  # what a second action would have done by now
        self.assertEqual(self.stat('paused'), 1)
        self.assertEqual(self.js('return window.pausesSeen'), 1)

    def test_the_bar_hides_while_playing_and_comes_back_on_movement(self):
        self.open_playing()
        self.wait('document.body.classList.contains("idle")', timeout=10)
        ActionChains(self.browser.driver).move_by_offset(5, 5).perform()
        self.wait('!document.body.classList.contains("idle")', timeout=5)


class ReducedMotionTest(Case):
    """A viewer who asks for less motion: the controls come and go without moving."""

    def test_no_animated_controls(self):
        self.browser.driver.execute_cdp_cmd('Emulation.setEmulatedMedia', {
            'features': [{'name': 'prefers-reduced-motion', 'value': 'reduce'}]})
        self.open('sound=none', start=False)
        self.assertEqual(
            self.js('return getComputedStyle(document.getElementById("player")).transitionDuration'),
            '0s')


class PhoneTest(Case):
    """At 390 x 844 and 844 x 390 with touch: the picture as large as it can be, the bars
    below it, never over the text screen."""

    def layout(self):
        return self.js('''
            const r = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
            return {screen: r('screen'), typing: r('typing'), player: r('player'),
                    typingOn: document.getElementById('typing').classList.contains('on'),
                    w: innerWidth, h: innerHeight};''')

    def test_both_orientations(self):
        for width, height in [(390, 844), (844, 390)]:
            with self.subTest(size=(width, height)):
                self.browser.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
                    'width': width, 'height': height, 'deviceScaleFactor': 3, 'mobile': True})
                self.emulate_touch()
                self.open('sound=none')
                self.wait('Module.velmora.isTyping()')
                self.browser.settle()
                got = self.layout()
                self.assertTrue(got['typingOn'])
                self.assertLessEqual(got['screen']['bottom'], got['typing']['top'] + 0.5)
                self.assertFalse(self.js('return document.getElementById("player").offsetHeight'))
                field = self.browser.driver.find_element('id', 'typed')
                field.send_keys(SILENCE_CONFIRMATION + '\n')
                self.wait('Module.velmora.player.showStarted')
                self.browser.settle()
                got = self.layout()
                s = got['screen']
                self.assertAlmostEqual(s['width'] / s['height'], 4 / 3, delta=0.01)
                if width < height:
                    self.assertGreaterEqual(s['width'], width - 1)
                    self.assertLessEqual(s['bottom'], got['player']['top'] + 0.5)
                else:
                    self.assertGreaterEqual(s['height'], height - 1)


class OfflineTest(Case):
    """The second visit with no network plays from what the service worker kept; an update
    replaces it."""

    def test_second_visit_offline_and_an_update(self):
        own_site = tempfile.mkdtemp(prefix='velmora-site-')
        self.addCleanup(shutil.rmtree, own_site, True)
        shutil.copytree(site, own_site, dirs_exist_ok=True)
        own = browser.Server(own_site)
        port = own.port
        url = own.url + '?sound=none&typed=' + Quiet(SILENCE_CONFIRMATION)
        self.browser.open(url)
        self.wait('navigator.serviceWorker.controller !== null || false', timeout=30)
        self.wait('Module.velmora.player.showStarted')
        own.stop()
        self.browser.open(url)
        self.wait('Module.velmora.player.showStarted', timeout=30)
        # Back online with a new build of the page: the visit is served from the cache (the
        # page it kept), the new worker found on the way keeps the new page, the next visit
        # shows it, and the one after that offline too.
        def Retitle(stage):
            page = os.path.join(stage, 'index.html')
            with open(page) as f:
                text = f.read().replace('<title>Velmora</title>', '<title>Velmora, updated</title>')
            with open(page, 'w') as f:
                f.write(text)
        browser.Rebundle(own_site, Retitle)
        own = browser.Server(own_site, port)
        self.browser.open(url)
        self.assertEqual(self.browser.driver.title, 'Velmora')
        with open(os.path.join(own_site, 'velmora-sw.js')) as f:
            cache = re.search(r"const kCache = '([^']+)'", f.read()).group(1)
        self.browser.wait_until(lambda: self.browser.cache_names() == [cache], 'the new cache')
        self.browser.open(url)
        self.assertEqual(self.browser.driver.title, 'Velmora, updated')
        own.stop()
        self.browser.open(url)
        self.assertEqual(self.browser.driver.title, 'Velmora, updated')


class PageTest(Case):
    """What a page is found and installed by, and how it is sent."""

    def test_tags_manifest_and_compression(self):
        request = urllib.request.Request(server.url.replace('index.html',
                                                            browser.SiteFile(site, 'velmora.wasm')),
                                         headers={'Accept-Encoding': 'gzip'})
        with urllib.request.urlopen(request) as response:
            self.assertEqual(response.headers['Content-Encoding'], 'gzip')
        self.open('sound=none', start=False)
        got = self.js('''
            const meta = (n) => (document.querySelector(n) || {}).content;
            return {description: meta('meta[name=description]'), image: meta('meta[property="og:image"]'),
                    noscript: document.querySelector('noscript').textContent,
                    manifest: document.querySelector('link[rel=manifest]').href};''')
        self.assertTrue(got['description'] and got['image'] and got['noscript'].strip())
        manifest = self.browser.driver.execute_async_script('''
            const done = arguments[arguments.length - 1];
            fetch(arguments[0]).then((r) => r.json()).then(async (m) => {
              const icon = await fetch(m.icons[0].src);
              done({name: m.name, icon: icon.status, type: icon.headers.get('content-type')});
            });''', got['manifest'])
        self.assertEqual(manifest, {'name': 'Velmora', 'icon': 200, 'type': 'image/png'})


if __name__ == '__main__':
    unittest.main(verbosity=2)
