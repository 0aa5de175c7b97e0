# The page's seek-bar thumbnails as a viewer's page makes them (headless Chromium): from the
# worker's start (once the show's first picture is there) to the first and the last thumbnail
# and the worker's end, how many came, what the page keeps of them, and the longest task the
# page's main thread ran meanwhile. Not a test: `/usr/bin/python3 bench/thumbnails_page.py`
# (the Python with python3-selenium; the static folder built as the browser tests build it)
# prints the median of VELMORA_BENCH_RUNS runs (5), silent and with the Sound Blaster Pro's music.
import os
import statistics
import sys
import urllib.parse

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.join(SOURCE_DIR, 'tests', 'web'))
import browser  # noqa: E402

CONFIRMATION = 'X EPGW DL NCCOV BZCC RTCC XW NGQDZSD!'
RUNS = int(os.environ.get('VELMORA_BENCH_RUNS', '5'))
THUMBNAIL_BYTES = 80 * 50 * 4  # an ImageData as the page keeps it

# Before the page's own scripts: each worker's messages timed, and the main thread's long tasks.
WATCH = '''
  window.thumbLog = [];
  window.longestTaskMs = 0;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (window.thumbLog.length) window.longestTaskMs = Math.max(window.longestTaskMs, entry.duration);
    }
  }).observe({ type: 'longtask', buffered: false });
  const RealWorker = window.Worker;
  window.Worker = function (url) {
    const worker = new RealWorker(url);
    window.thumbLog.push(['start', performance.now()]);
    worker.addEventListener('message', (event) => {
      if (event.data.rgb) window.thumbLog.push(['thumbnail', performance.now()]);
      if ('done' in event.data) window.thumbLog.push(['done', performance.now()]);
    });
    return worker;
  };'''


def Measure(page, sound):
    query = '?sound=' + sound
    if sound == 'none':
        query += '&typed=' + urllib.parse.quote(CONFIRMATION)
    page.open(page_server.url + query)
    if sound != 'none':
        page.type_line('', '\n')  # the rate prompt: the card's own rate
    page.wait_for('window.thumbLog.some((e) => e[0] === "done")', 120)
    log = page.js('return window.thumbLog')
    start = log[0][1]
    made = [t - start for kind, t in log if kind == 'thumbnail']
    done = [t - start for kind, t in log if kind == 'done'][0]
    return made[0], made[-1], done, len(made), page.js('return window.longestTaskMs')


site = browser.BuildSite()
page_server = browser.Server(site)
page = browser.Browser(1280, 800)
try:
    page.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': WATCH})
    # The longest task counts tasks of more than 50 ms alone (the browser's long tasks): 0 is none.
    print('%-6s %9s %9s %9s %6s %8s %12s' % ('sound', 'first ms', 'last ms', 'done ms', 'count',
                                            'kept MB', 'longest task'))
    for sound in ('none', 'sbpro'):
        runs = [Measure(page, sound) for _ in range(RUNS)]
        median = [statistics.median(r[i] for r in runs) for i in range(5)]
        print('%-6s %9.0f %9.0f %9.0f %6d %8.1f %9.0f ms' % (
            sound, median[0], median[1], median[2], median[3],
            median[3] * THUMBNAIL_BYTES / 1e6, median[4]))
finally:
    page.close()
    page_server.stop()
