// Makes the browser version's static folder from the files the web build made: each file named
// by a hash of its contents and of everything it refers to (velmora-page.3f9c01d2a7.js), the
// references in the page, its modules, its manifest and the program rewritten to those names,
// the version filled into the page, the manifest and the service worker, the worker given the
// exact list of files to keep, and a .gz copy beside every file a server may send compressed.
// index.html, the manifest, the worker and the licence texts keep their names: they are what
// a visit asks for first and what a reader looks for.
// Usage: node scripts/bundle-web.mjs STAGE_DIR OUT_DIR VERSION   (run by web/CMakeLists.txt)
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [stage, out, version] = process.argv.slice(2);
if (!stage || !out || !version) {
  console.error('usage: bundle-web.mjs STAGE_DIR OUT_DIR VERSION');
  process.exit(2);
}

const kKeptNames = new Set(['index.html', 'velmora.webmanifest', 'velmora-sw.js', 'LICENSE.txt',
                            'THIRD-PARTY-NOTICES.txt']);
const kTextTypes = new Set(['.html', '.js', '.mjs', '.webmanifest', '.json', '.css', '.txt']);
// Already compressed: no .gz copy.
const kCompressedTypes = new Set(['.png']);
const kHashDigits = 10;

const names = fs.readdirSync(stage).filter((n) => fs.statSync(path.join(stage, n)).isFile()).sort();
const contents = new Map(names.map((n) => [n, fs.readFileSync(path.join(stage, n))]));
const isText = (name) => kTextTypes.has(path.extname(name));

// A name as the files quote it: 'name', "name", `name`, or with ./ in front.
const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const quoted = (name) => new RegExp('([\'"`])(\\./)?' + escape(name) + '\\1', 'g');
const patterns = new Map(names.map((n) => [n, quoted(n)]));

// The files each file refers to by name.
const refers = new Map();
for (const name of names) {
  const text = isText(name) ? contents.get(name).toString('utf8') : '';
  refers.set(name, names.filter((other) => {
    if (other === name) return false;
    patterns.get(other).lastIndex = 0;
    return patterns.get(other).test(text);
  }));
}

// A file's hash covers its own contents and those of every file it reaches through its
// references, so that a changed module renames every module that imports it, cycles and all.
const sha256 = (data) => createHash('sha256').update(data).digest();
function Reached(name, seen = new Set()) {
  if (seen.has(name)) return seen;
  seen.add(name);
  for (const other of refers.get(name)) Reached(other, seen);
  return seen;
}
const newName = new Map();
for (const name of names) {
  if (kKeptNames.has(name)) {
    newName.set(name, name);
    continue;
  }
  const hash = createHash('sha256');
  for (const n of [...Reached(name)].sort()) hash.update(n + '\0').update(sha256(contents.get(n)));
  const ext = path.extname(name);
  const digest = hash.digest('hex').slice(0, kHashDigits);
  newName.set(name, name.slice(0, name.length - ext.length) + '.' + digest + ext);
}

// The references rewritten, longest names first so that none is taken for part of another.
const byLength = [...names].sort((a, b) => b.length - a.length);
function Rewritten(name) {
  if (!isText(name)) return contents.get(name);
  let text = contents.get(name).toString('utf8');
  for (const other of byLength) {
    if (other === name || newName.get(other) === other) continue;
    text = text.replace(patterns.get(other), (m, quote, dot) => quote + (dot || '') +
                                                                newName.get(other) + quote);
  }
  return Buffer.from(text.replaceAll('@VELMORA_VERSION@', version), 'utf8');
}

// The folder anew: only a folder that this step made (or an empty one) is emptied.
if (fs.existsSync(out)) {
  const old = fs.readdirSync(out);
  if (old.length > 0 && !old.includes('velmora-sw.js')) {
    console.error(`bundle-web: ${out} is not a folder of the web build; not emptying it`);
    process.exit(1);
  }
  for (const n of old) fs.rmSync(path.join(out, n), { recursive: true, force: true });
}
fs.mkdirSync(out, { recursive: true });

const written = new Map();  // new name -> contents
for (const name of names) {
  if (name === 'velmora-sw.js') continue;
  written.set(newName.get(name), Rewritten(name));
}
// The worker: the files with their integrity values, under a cache named by the version and
// the whole list, so that each build whose files differ keeps its own.
const files = [...written.keys()].sort().map((n) => [n, 'sha256-' + sha256(written.get(n)).toString('base64')]);
const listDigest = sha256(JSON.stringify(files)).toString('hex').slice(0, kHashDigits);
const worker = Rewritten('velmora-sw.js').toString('utf8')
                   .replaceAll('@VELMORA_CACHE@', `velmora-web-${version}-${listDigest}`)
                   .replace('@VELMORA_FILES@', JSON.stringify(files, null, 1));
written.set('velmora-sw.js', Buffer.from(worker, 'utf8'));

for (const [name, data] of written) {
  fs.writeFileSync(path.join(out, name), data);
  if (!kCompressedTypes.has(path.extname(name))) {
    fs.writeFileSync(path.join(out, name + '.gz'), zlib.gzipSync(data, { level: 9 }));
  }
}
console.log(`bundle-web: ${written.size} files into ${out}`);
