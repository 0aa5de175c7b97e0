# The static folder as a host or a CDN takes it: names with their contents' hashes, references
# that resolve, the project's version in the page, the manifest and the worker's cache, .gz
# copies and the archive; then a first visit in headless Chromium (one request per file, the
# page installable, exactly the bundle kept) and the worker's ways with every other request, a
# network that connects and never answers, and a file the cache has lost.
import gzip
import hashlib
import base64
import json
import os
import re
import shutil
import socket
import struct
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
import browser  # noqa: E402

KEPT_NAMES = {'index.html', 'velmora.webmanifest', 'velmora-sw.js', 'LICENSE.txt',
              'THIRD-PARTY-NOTICES.txt'}
SILENCE_CONFIRMATION = 'X EPGW DL NCCOV BZCC RTCC XW NGQDZSD!'
HASHED = re.compile(r'[A-Za-z0-9_-]+(\.[a-z]+)?\.[0-9a-f]{10}\.[a-z]+')
site = version = None


def setUpModule():
    global site, version
    site = browser.BuildSite()
    version = browser.ProjectVersion()


def Files():
    """The folder's files, without the .gz copies."""
    return sorted(f for f in os.listdir(site) if not f.endswith('.gz'))


def Read(name):
    with open(os.path.join(site, name), 'rb') as f:
        return f.read()


def WorkerList():
    """The worker's cache name and its [name, integrity] list."""
    text = Read('velmora-sw.js').decode()
    cache = re.search(r"const kCache = '([^']+)';", text).group(1)
    files = json.loads(re.search(r'const kFiles = (\[.*?\n\]);', text, re.S).group(1))
    return cache, files


class FolderTest(unittest.TestCase):
    def test_every_name_but_the_entry_points_is_hashed_and_every_reference_resolves(self):
        files = Files()
        for name in files:
            if name not in KEPT_NAMES:
                self.assertRegex(name, '^' + HASHED.pattern + '$')
        # A quoted name of a file of the page's kind, in the page's own files, is in the folder.
        own = [f for f in files if f.endswith(('.html', '.js', '.webmanifest'))
               and not f.startswith('libopenmpt.')]
        referred = set()
        for name in own:
            for quoted in re.findall(r'''["'`](?:\./)?([\w.-]+\.(?:js|wasm|data|png|webmanifest))["'`]''',
                                     Read(name).decode()):
                referred.add(quoted)
                self.assertIn(quoted, files, 'in ' + name)
        for logical in ('velmora.wasm', 'velmora.data', 'libopenmpt.worklet.js', 'velmora-192.png'):
            self.assertIn(browser.SiteFile(site, logical), referred)

    def test_the_version_is_in_the_page_the_manifest_and_the_cache_name(self):
        page = Read('index.html').decode()
        self.assertIn('<meta name="version" content="%s">' % version, page)
        self.assertIn('Velmora %s' % version, page)
        self.assertNotIn('@VELMORA_', page)
        manifest = json.loads(Read('velmora.webmanifest'))
        self.assertEqual(manifest['version'], version)
        cache, _ = WorkerList()
        self.assertRegex(cache, '^velmora-web-' + re.escape(version) + '-[0-9a-f]{10}$')

    def test_the_manifest_has_icons_of_192_and_512_pixels(self):
        manifest = json.loads(Read('velmora.webmanifest'))
        sizes = {}
        for icon in manifest['icons']:
            data = Read(icon['src'])
            self.assertEqual(data[:8], b'\x89PNG\r\n\x1a\n')
            width, height = struct.unpack('>II', data[16:24])
            self.assertEqual(icon['sizes'], '%dx%d' % (width, height))
            sizes[width] = icon['src']
        self.assertIn(192, sizes)
        self.assertIn(512, sizes)

    def test_the_worker_keeps_exactly_the_folders_files_with_their_hashes(self):
        _, files = WorkerList()
        self.assertEqual([n for n, _ in files], [f for f in Files() if f != 'velmora-sw.js'])
        for name, integrity in files:
            digest = base64.b64encode(hashlib.sha256(Read(name)).digest()).decode()
            self.assertEqual(integrity, 'sha256-' + digest, name)

    def test_gz_copies_and_the_archive_beside_the_folder(self):
        for name in Files():
            if name.endswith('.png'):
                continue
            with gzip.open(os.path.join(site, name + '.gz')) as f:
                self.assertEqual(f.read(), Read(name), name)
        archive = os.path.join(os.path.dirname(site), 'velmora-web-%s.zip' % version)
        with zipfile.ZipFile(archive) as z:
            self.assertEqual(sorted(z.namelist()), sorted(os.listdir(site)))
            self.assertEqual(z.read('index.html'), Read('index.html'))
        self.assertIn(b'OpenMPT', Read('THIRD-PARTY-NOTICES.txt'))
        self.assertTrue(Read('LICENSE.txt').startswith(b'MIT License'))


class CountingServer(browser.Server):
    """The tests' static server, counting the requests for each path."""

    def __init__(self, root, port=0):
        counts = self.counts = {}

        class Counting(browser.QuietHandler):
            def send_head(self):
                path = urllib.parse.urlsplit(self.path).path.lstrip('/')
                counts[path] = counts.get(path, 0) + 1
                return super().send_head()
        super().__init__(root, port, Counting)


class SilentServer:
    """Takes connections on 127.0.0.1:`port` and never answers: a network that connects and
    then says nothing."""

    def __init__(self, port):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(('127.0.0.1', port))
        self.sock.listen(64)
        self.held = []
        self.thread = threading.Thread(target=self.accept, daemon=True)
        self.thread.start()

    def accept(self):
        while True:
            try:
                self.held.append(self.sock.accept()[0])
            except OSError:
                return

    def stop(self):
        self.sock.close()
        for conn in self.held:
            conn.close()


class VisitTest(unittest.TestCase):
    def setUp(self):
        self.server = CountingServer(site)
        self.addCleanup(lambda: self.server and self.server.stop())
        self.browser = browser.Browser(800, 600)
        self.addCleanup(self.browser.close)
        self.base = self.server.url.rsplit('/', 1)[0] + '/'
        self.cache, self.files = WorkerList()

    def first_visit(self):
        """The page opened on a fresh profile with music, played until the worker has kept
        every file."""
        self.browser.open(self.server.url + '?sound=gus')
        self.browser.wait_for('Module.velmora.audioDriftMs() !== null', timeout=60)
        self.browser.wait_for('navigator.serviceWorker.controller !== null', timeout=30)
        want = sorted(self.base + name for name, _ in self.files)
        self.browser.wait_until(lambda: self.browser.cache_names() == [self.cache]
                                and self.browser.cache_urls(self.cache) == want, 'the cache')

    def fetch(self, url, timeout_s=40):
        """fetch(url) on the page: [status or null, seconds taken]."""
        return self.browser.driver.execute_async_script('''
            const done = arguments[arguments.length - 1];
            const start = performance.now();
            fetch(arguments[0]).then((r) => done([r.status, (performance.now() - start) / 1000]),
                                     () => done([null, (performance.now() - start) / 1000]));''',
                                                        url)

    def test_a_first_visit_asks_once_for_each_file_and_the_page_is_installable(self):
        self.first_visit()
        counts = dict(self.server.counts)
        # The icons are also fetched by the browser itself, outside the page and its worker
        # (the tab's icon, the installability check's): each is asked for, the rest once.
        icons = [name for name, _ in self.files if name.endswith('.png')]
        for icon in icons:
            self.assertGreaterEqual(counts.pop(icon, 0), 1, icon)
        expected = {name: 1 for name, _ in self.files if name not in icons}
        expected['velmora-sw.js'] = 1
        self.assertEqual(counts, expected, json.dumps(counts, indent=1, sort_keys=True))
        errors = self.browser.driver.execute_cdp_cmd('Page.getInstallabilityErrors', {})
        self.assertEqual(errors.get('installabilityErrors'), [])
        # The next visit asks the server for nothing but the worker's update check.
        self.server.counts.clear()
        self.browser.open(self.server.url + '?sound=gus')
        self.browser.wait_for('Module.velmora.audioDriftMs() !== null', timeout=60)
        again = {k: v for k, v in self.server.counts.items() if not k.endswith('.png')}
        self.assertLessEqual(set(again), {'velmora-sw.js'}, again)
        self.assertLessEqual(again.get('velmora-sw.js', 0), 1)

    def test_other_requests_pass_through_and_a_silent_network_leaves_the_page_playing(self):
        self.first_visit()
        # Another application's files, and names the bundle does not have: the server's answer
        # as it is, none of it kept.
        for path, answer in (('other-app/data.json', 404), ('other-app/index.html', 404),
                             ('velmora.wasm', 404), ('index.html.gz', 200)):
            before = self.server.counts.get(path, 0)
            status, _ = self.fetch(self.base + path)
            self.assertEqual(status, answer, path)
            self.assertEqual(self.server.counts.get(path, 0), before + 1, path)
        self.assertEqual(self.browser.cache_names(), [self.cache])
        self.assertEqual(self.browser.cache_urls(self.cache),
                         sorted(self.base + name for name, _ in self.files))
        # The server connects and never answers: the page comes from the cache, at once.
        port = self.server.port
        self.server.stop()
        self.server = None
        silent = SilentServer(port)
        self.addCleanup(silent.stop)
        start = time.time()
        self.browser.open(self.base + 'index.html?sound=none', start=False)
        self.assertLess(time.time() - start, 20)
        # A file the cache has lost: the network is asked, and given up on in time.
        lost = self.base + 'LICENSE.txt'
        self.assertTrue(self.browser.driver.execute_async_script('''
            const done = arguments[arguments.length - 1];
            caches.open(arguments[0]).then((c) => c.delete(arguments[1])).then(done);''',
                                                                 self.cache, lost))
        status, seconds = self.fetch(lost)
        self.assertIsNone(status)
        self.assertLess(seconds, 20)


class SubfolderTest(unittest.TestCase):
    """The folder under another name inside a site (https://host/demos/velmora/): every address
    is relative, and the worker keeps that folder alone."""

    def test_the_folder_plays_and_is_kept_from_a_subfolder(self):
        parent = tempfile.mkdtemp(prefix='velmora-host-')
        self.addCleanup(shutil.rmtree, parent, True)
        shutil.copytree(site, os.path.join(parent, 'demos', 'velmora'))
        server = browser.Server(parent)
        self.addCleanup(server.stop)
        b = browser.Browser(800, 600)
        self.addCleanup(b.close)
        base = 'http://127.0.0.1:%d/demos/velmora/' % server.port
        b.open(base + '?sound=none&typed=' + urllib.parse.quote(SILENCE_CONFIRMATION))
        b.wait_for('Module.velmora.player.showStarted', timeout=60)
        b.wait_for('navigator.serviceWorker.controller !== null', timeout=30)
        cache, files = WorkerList()
        want = sorted(base + name for name, _ in files)
        b.wait_until(lambda: b.cache_names() == [cache] and b.cache_urls(cache) == want,
                     'the cache')


if __name__ == '__main__':
    unittest.main(verbosity=2)
