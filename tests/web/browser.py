# The browser tests' fixtures: the static folder built if it is not, served on the loopback by
# a small HTTP server, Debian's Chromium run headless through chromium-driver with a fresh
# profile, the native program's frames to compare with, and a reader for its indexed PNGs.
import functools
import http.server
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains

SOURCE_DIR = os.environ.get('VELMORA_SOURCE_DIR',
                            os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..')))
BUILD_DIR = os.environ.get('VELMORA_BUILD_DIR', os.path.join(SOURCE_DIR, 'build'))
NATIVE_EXE = os.path.join(BUILD_DIR, 'velmora')


def WaitUntil(check, what, timeout=60, every=0.02):
    """Calls `check()` at once and then every `every` seconds until it is true; an
    AssertionError that names `what` when `timeout` seconds pass first."""
    deadline = time.monotonic() + timeout
    while not check():
        if time.monotonic() > deadline:
            raise AssertionError('waited %g s in vain for %s' % (timeout, what))
        time.sleep(every)


def BuildSite():
    """The static folder, built (or brought up to date) by the one build command; as it stands
    when VELMORA_WEB_SITE names it (ctest built it once for all the browser tests)."""
    if os.environ.get('VELMORA_WEB_SITE'):
        return os.environ['VELMORA_WEB_SITE']
    site = os.path.join(BUILD_DIR, 'web')
    subprocess.run(['bash', os.path.join(SOURCE_DIR, 'scripts', 'build-web.sh'), BUILD_DIR, site],
                   check=True, stdout=subprocess.DEVNULL)
    return site


def SiteFile(site, name):
    """The name the bundle gave `name` (velmora.wasm -> velmora.0123456789.wasm): the file of
    the folder with its stem, a ten-digit hash and its extension."""
    stem, ext = os.path.splitext(name)
    found = [f for f in os.listdir(site)
             if re.fullmatch(re.escape(stem) + r'\.[0-9a-f]{10}' + re.escape(ext), f)]
    if len(found) != 1:
        raise AssertionError('%s: %d files for %s' % (site, len(found), name))
    return found[0]


def Rebundle(site, edit):
    """Makes the folder `site` anew from the web build's staged files, as a new build of the
    page would, after `edit(stage_dir)` changed them."""
    work = os.path.join(BUILD_DIR, 'web-build')
    stage = tempfile.mkdtemp(prefix='velmora-stage-')
    try:
        shutil.copytree(os.path.join(work, 'stage'), stage, dirs_exist_ok=True)
        edit(stage)
        version = ProjectVersion()
        subprocess.run(['node', os.path.join(SOURCE_DIR, 'scripts', 'bundle-web.mjs'), stage, site,
                        version], check=True, stdout=subprocess.DEVNULL)
    finally:
        shutil.rmtree(stage, ignore_errors=True)


def ProjectVersion():
    """The project's version, as the native build's cache has it."""
    with open(os.path.join(BUILD_DIR, 'CMakeCache.txt')) as f:
        for line in f:
            if line.startswith('CMAKE_PROJECT_VERSION:STATIC='):
                return line.split('=', 1)[1].strip()
    raise AssertionError('no CMAKE_PROJECT_VERSION in ' + BUILD_DIR)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the folder as a static server with gzip_static does: a file's .gz beside it is
    sent compressed to a browser that takes gzip."""

    def log_message(self, *args):
        pass

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, 'index.html')
        gz = path + '.gz'
        if 'gzip' not in self.headers.get('Accept-Encoding', '') or not os.path.isfile(gz):
            return super().send_head()
        f = open(gz, 'rb')
        self.send_response(200)
        self.send_header('Content-Type', self.guess_type(path))
        self.send_header('Content-Encoding', 'gzip')
        self.send_header('Content-Length', str(os.fstat(f.fileno()).st_size))
        self.send_header('Vary', 'Accept-Encoding')
        self.end_headers()
        return f


class QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A browser that closes a connection it no longer needs is not an error of the page.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


class Server:
    """Serves `site` on 127.0.0.1 at a free port until stopped."""

    def __init__(self, site, port=0, handler_class=None):
        handler = functools.partial(handler_class or QuietHandler, directory=site)
        self.httpd = QuietServer(('127.0.0.1', port), handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.url = 'http://127.0.0.1:%d/index.html' % self.httpd.server_address[1]

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Browser:
    """Headless Chromium on a fresh profile, removed when closed."""

    def __init__(self, width=800, height=600, extra_args=(), profile=None):
        self.own_profile = profile is None
        self.profile = profile or tempfile.mkdtemp(prefix='velmora-chromium-')
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which('chromium') or '/usr/bin/chromium'
        for arg in ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                    '--disable-background-networking', '--disable-component-update',
                    '--disable-sync', '--user-data-dir=' + self.profile,
                    '--window-size=%d,%d' % (width, height)] + list(extra_args):
            options.add_argument(arg)
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')
        driver_path = shutil.which('chromedriver') or '/usr/bin/chromedriver'
        try:
            self.driver = webdriver.Chrome(service=Service(driver_path), options=options)
        except Exception:
            if self.own_profile:
                shutil.rmtree(self.profile, ignore_errors=True)
            raise
        self.driver.set_script_timeout(180)

    def close(self):
        try:
            self.driver.quit()
        finally:
            if self.own_profile:
                shutil.rmtree(self.profile, ignore_errors=True)

    def open(self, url, start=True):
        """Loads the page; then, unless `start` is false, passes the start screen with a real
        click (test mode has none)."""
        self.driver.get(url)
        self.wait_for('!!(window.Module && Module._VelmoraStat && Module.calledRun)')
        if start and self.js('return !document.getElementById("start").classList.contains("gone")'):
            self.click('start-button')

    def click(self, element_id):
        """A real mouse click on the element's middle."""
        element = self.driver.find_element('id', element_id)
        ActionChains(self.driver).move_to_element(element).click().perform()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_for(self, condition, timeout=60):
        """Waits until the page's JavaScript `condition` is true."""
        WaitUntil(lambda: self.js('return ' + condition), condition, timeout)

    def wait_until(self, check, what, timeout=60):
        """Waits until `check()` (a Python callable) is true."""
        WaitUntil(check, what, timeout, every=0.05)

    def settle(self):
        """Waits for the page's next two frames: what came before (a resize, a touch, full
        screen) has then been handled and laid out."""
        self.driver.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            'requestAnimationFrame(() => requestAnimationFrame(() => done()));')

    def cache_names(self):
        """The page's origin's caches (the service worker's), sorted."""
        return sorted(self.driver.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            'caches.keys().then(done, () => done([]));'))

    def cache_urls(self, name):
        """The URLs kept in the cache `name`, sorted."""
        return sorted(self.driver.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            'caches.open(arguments[0]).then((c) => c.keys())'
            '  .then((keys) => done(keys.map((r) => r.url)), () => done([]));', name))

    def keys(self, *keys):
        """Real key events, as a person types them."""
        ActionChains(self.driver).send_keys(*keys).perform()

    def type_line(self, text, enter):
        self.wait_for('Module.velmora.isTyping()')
        self.keys(text, enter)
        self.wait_for('!Module.velmora.isTyping() || Module.velmora.exitCode !== null')

    def run_to(self, frame):
        """Test mode: the show runs on to `frame`; then its indices and DAC as the page has them."""
        return self.driver.execute_async_script('''
            const done = arguments[arguments.length - 1];
            Module.velmora.test.runTo(arguments[0]).then((f) => done({
              frame: f, width: Module._VelmoraFrameWidth(),
              indices: btoa(String.fromCharCode(...Module.velmora.test.indices())),
              dac: Array.from(Module.velmora.test.dac())}));''', frame)

    def start_run_to(self, frame):
        self.js('window.pending = Module.velmora.test.runTo(arguments[0])', frame)


def ReadIndexedPng(path):
    """The indices and the palette (8-bit RGB) of an 8-bit indexed PNG."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path
    pos, idat, palette = 8, b'', b''
    width = height = 0
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
            assert depth == 8 and colour == 3, path
        elif kind == b'PLTE':
            palette = body
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(width):
            a = row[x - 1] if x else 0
            b, c = prev[x], prev[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row))
        prev = row
    palette = palette + bytes(768 - len(palette))
    return b''.join(rows), palette


def NativeFrames(out_dir, args):
    """Runs the native program headless with --frames into `out_dir` (and --trace)."""
    frames = os.path.join(out_dir, 'frames')
    trace = os.path.join(out_dir, 'trace.jsonl')
    os.makedirs(out_dir, exist_ok=True)
    subprocess.run([NATIVE_EXE, '--headless', '--frames', frames, '--trace', trace] + args,
                   check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=300)
    return frames, trace


def WasmImports(path):
    """The (module, name) pairs a WebAssembly binary imports."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:4] == b'\0asm', path

    def leb(pos):
        value = shift = 0
        while True:
            byte = data[pos]
            pos += 1
            value |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                return value, pos

    def name(pos):
        length, pos = leb(pos)
        return data[pos:pos + length].decode(), pos + length

    pos, imports = 8, []
    while pos < len(data):
        kind = data[pos]
        size, pos = leb(pos + 1)
        end = pos + size
        if kind == 2:
            count, pos = leb(pos)
            for _ in range(count):
                module, pos = name(pos)
                field, pos = name(pos)
                desc = data[pos]
                pos += 1
                if desc == 0:      # function: type index
                    _, pos = leb(pos)
                elif desc == 1:    # table: element type, limits
                    flags, pos = leb(pos + 1)
                    _, pos = leb(pos)
                    if flags & 1:
                        _, pos = leb(pos)
                elif desc == 2:    # memory: limits
                    flags, pos = leb(pos)
                    _, pos = leb(pos)
                    if flags & 1:
                        _, pos = leb(pos)
                else:              # global: type, mutability
                    pos += 2
                imports.append((module, field))
        pos = end
    return imports
