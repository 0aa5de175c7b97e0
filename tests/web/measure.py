# Measures the browser version for the README: the static folder's transfer as the build's
# .gz copies send it, load to the first dialogue line and Enter to the first picture on
# localhost, the CPU share of Chromium's processes while the show plays live, and the frames
# shown on time. Not a test: run by hand, `python3 tests/web/measure.py [SECONDS]`.
import gzip
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import browser  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402


def Transfer(site):
    total_raw = total_gz = 0
    for name in sorted(os.listdir(site)):
        if name.startswith(('LICENSE', 'THIRD-PARTY')) or name.endswith('.gz'):
            continue
        with open(os.path.join(site, name), 'rb') as f:
            data = f.read()
        packed = len(gzip.compress(data, compresslevel=6))
        total_raw += len(data)
        total_gz += packed
        print('  %-24s %9d bytes, gzip -6 %9d' % (name, len(data), packed))
    print('transfer: %d bytes raw, %d bytes gzip -6' % (total_raw, total_gz))


def ChromiumCpuSeconds(driver_pid):
    """CPU seconds of chromium-driver's descendants (the browser and all its processes)."""
    children, total = {}, 0.0
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % pid) as f:
                fields = f.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append((int(pid), fields))
    tick = os.sysconf('SC_CLK_TCK')
    todo, renderer = [driver_pid], 0.0
    while todo:
        for pid, fields in children.get(todo.pop(), []):
            seconds = (int(fields[11]) + int(fields[12])) / tick
            total += seconds
            try:
                with open('/proc/%d/cmdline' % pid, 'rb') as f:
                    if b'--type=renderer' in f.read():
                        renderer += seconds
            except OSError:
                pass
            todo.append(pid)
    return total, renderer


def SeekMs(b, control_js, target, timeout_ms=10000):
    """From `control_js` (a control or a seek, run in the page) to the first picture drawn on
    the canvas at `target` (the point a jump lands on is the first frame at or past it, so up to
    a second after it), by the page's own clock; None when none came within `timeout_ms`."""
    return b.driver.execute_async_script('''
        const done = arguments[arguments.length - 1];
        const target = arguments[0], timeout = arguments[1], timing = Module.velmora.timing;
        const t0 = performance.now();
        ''' + control_js + ''';
        (function wait() {
          if (timing.lastDrawnMs > t0 && timing.lastTick >= target &&
              timing.lastTick < target + 75) {
            done(timing.lastDrawnMs - t0);
          } else if (performance.now() - t0 > timeout) {
            done(null);
          } else {
            requestAnimationFrame(wait);
          }
        })();''', target, timeout_ms)


def LiveCost(server, seconds, query):
    """Chromium's CPU share while the show plays live at 1280 x 800 (headless, --disable-gpu),
    the renderer's apart, and the frames shown on time."""
    b = browser.Browser(1280, 800)
    try:
        b.open(server.url + '?' + query)
        if 'typed=' not in query:
            b.type_line('', Keys.ENTER)
        b.wait_for('Module.velmora.timing.firstPictureMs !== null')
        t = b.js('return Module.velmora.timing')
        driver_pid = b.driver.service.process.pid
        stat = 'return ["framesShown", "framesOnTime", "framesSkipped"].map(Module.velmora.stat)'
        shown0, on_time0, _ = b.js(stat)
        drawn0, drawn_on_time0 = b.js(
            'return [Module.velmora.timing.drawn, Module.velmora.timing.drawnOnTime]')
        cpu0, renderer0 = ChromiumCpuSeconds(driver_pid)
        wall0 = time.time()
        time.sleep(seconds)
        cpu1, renderer1 = ChromiumCpuSeconds(driver_pid)
        wall = time.time() - wall0
        shown, on_time, skipped = b.js(stat)
        drawn, drawn_on_time = b.js(
            'return [Module.velmora.timing.drawn, Module.velmora.timing.drawnOnTime]')
        print('%s: load to first dialogue line %.0f ms, Enter to first picture %.0f ms' % (
            query, t['firstLineMs'] or -1, t['firstPictureMs'] - (t['confirmedMs'] or 0)))
        print('  over %.0f s of the live show: Chromium %.1f %% of a core (renderer %.1f %%)' % (
            wall, 100 * (cpu1 - cpu0) / wall, 100 * (renderer1 - renderer0) / wall))
        print('  pictures drawn %d, within one refresh (16.7 ms) of due %d (%.2f %%)' % (
            drawn - drawn0, drawn_on_time - drawn_on_time0,
            100 * (drawn_on_time - drawn_on_time0) / max(1, drawn - drawn0)))
        print('  frames handed to the page %d, on time %d (%.2f %%), skipped over the run %d' % (
            shown - shown0, on_time - on_time0,
            100 * (on_time - on_time0) / max(1, shown - shown0), skipped))
        # A jump back of 10 s: from the control to the first picture of the point on the canvas.
        for _ in range(3):
            time.sleep(1.5)
            target = b.js('return Module.velmora.stat("tick")') - 750
            ms = SeekMs(b, 'Module.velmora.control("back")', target)
            print('  a jump back of 10 s: %.0f ms to the first picture at the point' % ms)
    finally:
        b.close()


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 30
    site = browser.BuildSite()
    Transfer(site)
    server = browser.Server(site)
    try:
        LiveCost(server, seconds, 'sound=sbpro')
        LiveCost(server, seconds, 'sound=sbpro&nodraw')
    finally:
        server.stop()


if __name__ == '__main__':
    main()
