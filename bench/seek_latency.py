# Seek latencies as the viewer meets them: from the control to the first picture at the point,
# in the window (an XTEST key on an Xvfb of its own, the picture read back from the window), in
# the terminal (keys sent to a tmux pane, the pane read back) and on the page (headless
# Chromium, the first canvas picture at the point), for jumps back and forward and for frame
# steps back while paused at 3:00. Not a test: `/usr/bin/python3 bench/seek_latency.py [window]
# [terminal] [page]` (all three when none is named; the Python with python3-selenium) prints a
# table of the median, least and most of VELMORA_BENCH_SEEK_RUNS runs (3) for each.
#
# The first picture at the point is recognised by the line the overlay draws with it: a jump
# names the point it landed on ("... 2:53 / 3:07 tick 12975") in the picture of that point, and
# no line shows before the control (the run waits for the line of its start to go). A frame
# step shows the tick of the frame it went back to.
import array
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
BUILD_DIR = os.environ.get('VELMORA_BUILD_DIR', os.path.join(SOURCE_DIR, 'build'))
EXE = os.path.join(BUILD_DIR, 'velmora')
CONFIRMATION = 'X EPGW DL NCCOV BZCC RTCC XW NGQDZSD!'
RUNS = int(os.environ.get('VELMORA_BENCH_SEEK_RUNS', '3'))
TICK_HZ = 75

# (from, key, the point it lands on, in seconds): six jumps back, six forward.
JUMPS = [
    ('3:03', 'Left', 173), ('3:03', 'Down', 123), ('2:58', 'Left', 168),
    ('2:23', 'Down', 83), ('1:13', 'Left', 63), ('0:40', 'Left', 30),
    ('0:10', 'Right', 20), ('0:10', 'Up', 70), ('1:00', 'Up', 120),
    ('1:50', 'Up', 170), ('2:00', 'Right', 130), ('2:40', 'Right', 170),
]
STEPS_BACK = 5  # frame steps back, paused at 3:00


def Seconds(text):
    minutes, seconds = text.split(':')
    return int(minutes) * 60 + int(seconds)


def Median(values):
    values = sorted(v for v in values if v is not None)
    return values[len(values) // 2] if values else None


def Wait(check, timeout, every=0.005):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(every)
    return None


# ---- The window: Xlib and XTEST through ctypes.

class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.POINTER(ctypes.c_uint8)),
                ('byte_order', ctypes.c_int), ('bitmap_unit', ctypes.c_int),
                ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int),
                ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int),
                ('bits_per_pixel', ctypes.c_int)]


class X:
    """A display connection that presses keys by XTEST and reads the window's pixels."""
    ZPIXMAP = 2

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library('X11'))
        self.xtst = ctypes.CDLL(ctypes.util.find_library('Xtst'))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                       ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetSubImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetSubImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                          ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(XImage),
                                          ctypes.c_int, ctypes.c_int]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError('cannot open display ' + display)
        self.image = None
        self.window = 0

    def key(self, name):
        keysym = self.x11.XStringToKeysym({',': 'comma', ' ': 'space'}.get(name, name).encode())
        code = self.x11.XKeysymToKeycode(self.dpy, keysym)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x11.XFlush(self.dpy)

    def grab(self, w, h):
        """The window's top left w x h pixels as rows of 32-bit words (0xRRGGBB)."""
        if self.image is None:
            self.image = self.x11.XGetImage(self.dpy, self.window, 0, 0, w, h, 0xFFFFFFFF,
                                            self.ZPIXMAP)
        else:
            self.x11.XGetSubImage(self.dpy, self.window, 0, 0, w, h, 0xFFFFFFFF, self.ZPIXMAP,
                                  self.image, 0, 0)
        image = self.image.contents
        return ctypes.string_at(image.data, image.bytes_per_line * h), image.bytes_per_line


# The window at --scale 2: 640 x 480, the picture filling it (2 x 2.4 window pixels a pixel).
# The overlay's box starts at the top left corner: a band of black half a cell high, then its
# first line in white.
GRAB_W, GRAB_H = 400, 60


def OverlayShown(pixels, pitch):
    """The overlay's black top band and white letters in the window's grab; its line's pixels
    (the box's first rows) as a key, or None."""
    words = array.array('I', pixels)
    row = pitch // 4
    for y in range(2, 8):
        if any(w & 0xFFFFFF for w in words[y * row + 4:y * row + 300:3]):
            return None
    white = sum(1 for y in range(11, 28) for w in words[y * row + 16:y * row + 300]
                if w & 0xFFFFFF == 0xFFFFFF)
    if white < 20:
        return None
    return pixels[11 * pitch:]  # every line of the box the grab holds (a step names its tick)


def StartX():
    read, write = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '1280x1024x24',
                             '-nolisten', 'tcp'], pass_fds=(write,),
                            stderr=subprocess.DEVNULL)
    os.close(write)
    number = b''
    while not number.endswith(b'\n'):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError('Xvfb did not start')
        number += chunk
    os.close(read)
    return xvfb, ':' + number.decode().strip()


def WindowRun(display, start, env_extra=None):
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER='dummy')
    env.update(env_extra or {})
    run = subprocess.Popen([EXE, '--scale', '2', '--start-at', start], stdin=subprocess.PIPE,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    run.stdin.write((CONFIRMATION + '\n').encode())
    run.stdin.close()
    return run


def FindWindow(display):
    def found():
        r = subprocess.run(['xdotool', 'search', '--name', '^Velmora'], capture_output=True,
                           text=True, env=dict(os.environ, DISPLAY=display))
        return int(r.stdout.split()[0]) if r.returncode == 0 and r.stdout.split() else 0
    return Wait(found, 30, 0.05)


def StopRun(run):
    run.terminate()
    try:
        run.wait(10)
    except subprocess.TimeoutExpired:
        run.kill()
        run.wait()


def WindowLatency(x, key, expect_line, paused_before=None, timeout=10):
    """The key, then the window read back until the overlay shows a line other than
    `paused_before` (None: any line); ms, or None."""
    t0 = time.monotonic()
    x.key(key)
    deadline = t0 + timeout
    while time.monotonic() < deadline:
        line = OverlayShown(*x.grab(GRAB_W, GRAB_H))
        if line is not None and line != paused_before:
            return (time.monotonic() - t0) * 1000
    return None


def MeasureWindow():
    xvfb, display = StartX()
    x = X(display)
    results = {}
    try:
        for start, key, _ in JUMPS:
            times = []
            for _ in range(RUNS):
                run = WindowRun(display, start)
                try:
                    x.window = FindWindow(display)
                    x.image = None
                    # The line of the start at the point goes after 2 s; then the key.
                    Wait(lambda: OverlayShown(*x.grab(GRAB_W, GRAB_H)) is not None, 10)
                    Wait(lambda: OverlayShown(*x.grab(GRAB_W, GRAB_H)) is None, 10)
                    times.append(WindowLatency(x, key, True))
                finally:
                    StopRun(run)
            results[(start, key)] = times
        results['step'] = WindowSteps(x, display)
    finally:
        xvfb.terminate()
        xvfb.wait()
    return results


def WindowSteps(x, display):
    run = WindowRun(display, '3:00')
    times = []
    try:
        x.window = FindWindow(display)
        x.image = None
        Wait(lambda: OverlayShown(*x.grab(GRAB_W, GRAB_H)) is None and
             OverlayShown(*x.grab(GRAB_W, GRAB_H)) is None, 10)
        x.key('space')
        Wait(lambda: OverlayShown(*x.grab(GRAB_W, GRAB_H)), 10)
        time.sleep(0.5)  # the pause's line drawn and standing (a benchmark's pause, not a test's)
        before = OverlayShown(*x.grab(GRAB_W, GRAB_H))
        for _ in range(STEPS_BACK):
            times.append(WindowLatency(x, ',', True, paused_before=before))
            before = OverlayShown(*x.grab(GRAB_W, GRAB_H))
    finally:
        StopRun(run)
    return times


# ---- The terminal: a tmux server of its own.

class Tmux:
    """A server of its own for each run (one that is going away keeps its name a moment)."""
    count = 0

    def __init__(self):
        Tmux.count += 1
        self.socket = 'velmora-seek-bench-%d-%d' % (os.getpid(), Tmux.count)

    def run(self, *args):
        return subprocess.run(['tmux', '-L', self.socket] + list(args), capture_output=True,
                              text=True).stdout

    def pane(self):
        return self.run('capture-pane', '-p', '-t', 't')

    def stop(self):
        self.run('kill-server')


def PaneLine(pane):
    """The overlay's line in the pane (it names the tick), or None."""
    for line in pane.splitlines():
        if '/ 3:07' in line and 'tick ' in line:
            return line
    return None


def TerminalLatency(tmux, key, before=None, timeout=10):
    t0 = time.monotonic()
    tmux.run('send-keys', '-t', 't', key)
    deadline = t0 + timeout
    while time.monotonic() < deadline:
        line = PaneLine(tmux.pane())
        if line is not None and line != before:
            return (time.monotonic() - t0) * 1000
    return None


def TerminalRun(tmux, start):
    env = 'env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy '
    tmux.run('new-session', '-d', '-s', 't', '-x', '160', '-y', '60',
             env + '%s --terminal --start-at %s --typed "%s"' % (EXE, start, CONFIRMATION))


def MeasureTerminal():
    results = {}
    for start, key, _ in JUMPS:
        times = []
        for _ in range(RUNS):
            tmux = Tmux()
            try:
                TerminalRun(tmux, start)
                Wait(lambda: PaneLine(tmux.pane()), 30)
                Wait(lambda: PaneLine(tmux.pane()) is None, 30)
                times.append(TerminalLatency(tmux, key))
            finally:
                tmux.stop()
        results[(start, key)] = times
    tmux = Tmux()
    times = []
    try:
        TerminalRun(tmux, '3:00')
        Wait(lambda: PaneLine(tmux.pane()), 10)
        Wait(lambda: PaneLine(tmux.pane()) is None, 10)
        tmux.run('send-keys', '-t', 't', 'Space')
        before = Wait(lambda: PaneLine(tmux.pane()), 10)
        for _ in range(STEPS_BACK):
            times.append(TerminalLatency(tmux, ',', before))
            before = PaneLine(tmux.pane())
    finally:
        tmux.stop()
    results['step'] = times
    return results


# ---- The page: headless Chromium, the music playing (sound=sbpro).

def MeasurePage():
    sys.path.insert(0, os.path.join(SOURCE_DIR, 'tests', 'web'))
    import browser  # noqa: E402
    import measure  # noqa: E402
    from selenium.webdriver.common.keys import Keys  # noqa: E402
    site = browser.BuildSite()
    server = browser.Server(site)
    results = {}
    longest = []
    keys = {'Left': 'back', 'Right': 'forward', 'Up': 'minuteForward', 'Down': 'minuteBack'}
    try:
        for start, key, _ in JUMPS:
            times = []
            for _ in range(RUNS):
                b = browser.Browser(1280, 800)
                try:
                    b.open(server.url + '?sound=sbpro&start=' + start)
                    b.type_line('', Keys.ENTER)
                    b.wait_for('Module.velmora.timing.lastTick >= %d' % (Seconds(start) * TICK_HZ))
                    time.sleep(1)
                    tick = b.js('return Module.velmora.stat("tick")')
                    jump = {'back': -750, 'forward': 750, 'minuteForward': 4500,
                            'minuteBack': -4500}[keys[key]]
                    WatchLongTasks(b)
                    times.append(measure.SeekMs(
                        b, 'Module.velmora.control("%s")' % keys[key], tick + jump))
                    longest.append(LongestTask(b))
                finally:
                    b.close()
            results[(start, key)] = times
        b = browser.Browser(1280, 800)
        times = []
        try:
            b.open(server.url + '?sound=sbpro&start=3:00')
            b.type_line('', Keys.ENTER)
            b.wait_for('Module.velmora.timing.lastTick >= %d' % (180 * TICK_HZ))
            b.js('Module.velmora.control("pause")')
            for _ in range(STEPS_BACK):
                time.sleep(0.3)
                WatchLongTasks(b)
                tick = b.js('return Module.velmora.timing.lastTick')
                ms = b.driver.execute_async_script('''
                    const done = arguments[arguments.length - 1], timing = Module.velmora.timing;
                    const before = timing.lastTick, t0 = performance.now();
                    Module.velmora.control('stepBack');
                    (function wait() {
                      if (timing.lastDrawnMs > t0 && timing.lastTick < before) done(timing.lastDrawnMs - t0);
                      else if (performance.now() - t0 > 10000) done(null);
                      else requestAnimationFrame(wait);
                    })();''')
                del tick
                times.append(ms)
                longest.append(LongestTask(b))
        finally:
            b.close()
        results['step'] = times
        results['longest'] = longest
    finally:
        server.stop()
    return results


def WatchLongTasks(b):
    """From now on the page notes its main thread's long tasks (over 50 ms)."""
    b.js('''
        window.longTasks = [];
        if (!window.longTaskObserver) {
          window.longTaskObserver = new PerformanceObserver((list) => {
            for (const entry of list.getEntries()) window.longTasks.push(entry.duration);
          });
          window.longTaskObserver.observe({entryTypes: ['longtask']});
        }''')


def LongestTask(b):
    """The longest of the page's long tasks since WatchLongTasks, in ms (0: none), once the
    seek's work is surely done."""
    time.sleep(0.5)
    return b.js('return Math.max(0, ...window.longTasks)')


def Cell(times):
    got = [t for t in times if t is not None]
    if not got:
        return 'none'
    return '%d ms (%d-%d%s)' % (Median(got), min(got), max(got),
                                '' if len(got) == len(times) else ', %d missed' % (
                                    len(times) - len(got)))


def main():
    screens = [a for a in sys.argv[1:] if a in ('window', 'terminal', 'page')] or [
        'window', 'terminal', 'page']
    measured = {}
    for screen in screens:
        measured[screen] = {'window': MeasureWindow, 'terminal': MeasureTerminal,
                            'page': MeasurePage}[screen]()
    print('| from | control | to | ' + ' | '.join(screens) + ' |')
    print('|---|---|---|' + '---|' * len(screens))
    for start, key, to in JUMPS:
        print('| %s | %s | %d:%02d | %s |' % (start, key, to // 60, to % 60, ' | '.join(
            Cell(measured[s][(start, key)]) for s in screens)))
    print('| 3:00 paused | , (a frame back) | | %s |' % ' | '.join(
        Cell(measured[s]['step']) for s in screens))
    print('(median (least-most) of %d runs; %d frame steps)' % (RUNS, STEPS_BACK))
    if 'page' in measured:
        print('the page\'s longest main-thread task during a seek or step: %d ms' %
              max(measured['page']['longest']))


if __name__ == '__main__':
    main()
