# The page as a player in a real headless Chromium: it starts on any address (plain http from
# another name, a rate the browser refuses, music files that do not come), the start screen
# that allows sound, the music's first sample first, controls that cannot misfire, the
# player's bar by mouse, keys and touch, the phone layout, and the second visit offline.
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
        time.sleep(1)
        self.assertGreater(self.stat('framesShown'), shown + 30)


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
        time.sleep(0.5)
        self.assertEqual(self.stat('part'), 0)
        self.assertLess(self.stat('tick'), 2 * TICKS_PER_SECOND)

    def test_jumps_stop_at_the_farewell_and_leave_no_label(self):
        self.open_playing('sound=none&start=ending')
        for _ in range(3):
            self.browser.keys(Keys.ARROW_RIGHT)
            time.sleep(0.1)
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
        time.sleep(0.3)
        self.assertEqual(self.js('return document.activeElement.id'), 'typed')
        field = self.browser.driver.find_element('id', 'typed')
        field.send_keys(SILENCE_CONFIRMATION)
        self.browser.driver.find_element('id', 'enter').click()
        self.wait('Module.velmora.player.showStarted')
        # A double tap toggles full screen once and does not pause.
        self.tap()
        time.sleep(0.1)
        self.tap()
        self.wait('document.fullscreenElement !== null')
        time.sleep(0.8)
        self.assertIsNotNone(self.js('return document.fullscreenElement'))
        self.assertEqual(self.stat('paused'), 0)
        # One tap pauses, a swipe jumps to the next part.
        self.tap()
        self.wait('Module.velmora.stat("paused") === 1')
        part = self.stat('part')
        self.touch([('touchStart', 500, 200), ('touchMove', 350, 205), ('touchEnd', 200, 210)])
        self.wait('Module.velmora.stat("part") === %d' % (part + 1))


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
        time.sleep(0.3)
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

    def test_the_bar_hides_while_playing_and_comes_back_on_movement(self):
        self.open_playing()
        self.wait('document.body.classList.contains("idle")', timeout=10)
        ActionChains(self.browser.driver).move_by_offset(5, 5).perform()
        self.wait('!document.body.classList.contains("idle")', timeout=5)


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
                time.sleep(0.3)
                got = self.layout()
                self.assertTrue(got['typingOn'])
                self.assertLessEqual(got['screen']['bottom'], got['typing']['top'] + 0.5)
                self.assertFalse(self.js('return document.getElementById("player").offsetHeight'))
                field = self.browser.driver.find_element('id', 'typed')
                field.send_keys(SILENCE_CONFIRMATION + '\n')
                self.wait('Module.velmora.player.showStarted')
                time.sleep(0.3)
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
