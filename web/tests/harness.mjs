// What the page's tests share: the page served on 127.0.0.1 or opened from
// the disk in Debian's chromium, recordings made by cassgen, and what the
// native cassdec and cassinfo make of them.
import { execFileSync, spawnSync } from 'node:child_process';
import { accessSync, constants, copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { basename, delimiter, dirname, extname, join, normalize, sep } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run these tests through the web preset's ctest`);
  return value;
}

export const pageDir = required('CASSDEC_PAGE');
export const examples = required('CASSDEC_EXAMPLES');
const tools = { cassdec: required('CASSDEC'), cassgen: required('CASSGEN'), cassinfo: required('CASSINFO') };

// The browser: CHROMIUM if set, else the first chromium on PATH.
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'chromium-headless-shell']) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH; set CHROMIUM to the browser to use');
}

// `args`: more of the browser's flags, such as those of the fake capture
// device (captureFrom).
export async function launch(args = []) {
  return chromium.launch({
    executablePath: findChromium(),
    args: [
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-gpu',
      ...args,
    ],
  });
}

// The flags that give the browser a capture device playing the WAV file at
// `path` once, from its start when the page opens the device. The device
// drops its first 20 to 60 ms.
export function captureFrom(path) {
  return ['--use-fake-device-for-media-stream', `--use-file-for-fake-audio-capture=${path}%noloop`];
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

// Serves the page's folder on 127.0.0.1, as any static server would.
export async function serve() {
  const server = createServer((request, response) => {
    const path = normalize(join(pageDir, decodeURIComponent(new URL(request.url, 'http://x').pathname)));
    const file = path.endsWith(sep) ? join(path, 'index.html') : path;
    if (!file.startsWith(pageDir + sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      response.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

export const fileUrl = pathToFileURL(join(pageDir, 'index.html')).href;

export function scratch() {
  const dir = mkdtempSync(join(tmpdir(), 'cassdec-web-'));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

export function cassgen(dir, name, ...args) {
  const path = join(dir, name);
  execFileSync(tools.cassgen, [...args, path]);
  return path;
}

export function copy(from, dir, name) {
  const path = join(dir, name);
  copyFileSync(from, path);
  return path;
}

// What cassdec makes of a copy of the recording, run in a folder of its own:
// everything it prints (each byte as the character of its value), its exit
// status and the image it writes.
export function cassdec(path, dir) {
  const work = mkdtempSync(join(dir, 'cassdec-'));
  copy(path, work, 'in.wav');
  const run = spawnSync(tools.cassdec, ['in.wav'], { cwd: work });
  let image = null;
  try {
    image = readFileSync(join(work, 'in.bin'));
  } catch {
    // no image
  }
  const printed = Buffer.concat([run.stdout, run.stderr]).toString('latin1');
  return { printed, status: run.status, image };
}

// What cassinfo's JSON says of the recording, run in its folder as the
// page names it: by its name alone.
export function cassinfo(path) {
  const run = spawnSync(tools.cassinfo, ['--json', basename(path)], { cwd: dirname(path) });
  return JSON.parse(run.stdout.toString('utf8'));
}

// What cassinfo --repair --json says of its repair of the recording, run in
// its folder as the page names it.
export function cassinfoRepair(path) {
  const run = spawnSync(tools.cassinfo, ['--repair', '--json', basename(path)], { cwd: dirname(path) });
  return JSON.parse(run.stdout.toString('utf8')).repair;
}

// What cassinfo --merge --json says of its merge of the takes, run in the
// first one's folder (where all of them are) as the page names them, and
// the merged recording it wrote there, or null.
export function cassinfoMerge(paths) {
  const dir = dirname(paths[0]);
  const run = spawnSync(tools.cassinfo, ['--merge', '--json', ...paths.map((path) => basename(path))], { cwd: dir });
  const merge = JSON.parse(run.stdout.toString('utf8')).merge;
  return { merge, wav: merge.written ? readFileSync(join(dir, merge.file)) : null };
}

// What cassinfo --svg draws of it: the picture's width and height.
export function pictureSize(path, dir) {
  const work = mkdtempSync(join(dir, 'cassinfo-'));
  copy(path, work, 'in.wav');
  spawnSync(tools.cassinfo, ['--svg', 'in.wav'], { cwd: work });
  const svg = readFileSync(join(work, 'in.svg'), 'utf8');
  const width = Number(/<svg[^>]*\swidth="(\d+)"/.exec(svg)[1]);
  const height = Number(/<svg[^>]*\sheight="(\d+)"/.exec(svg)[1]);
  return { width, height };
}

// A copy of cassgen's recording at `path` with `before` and `after` seconds
// of silence around it, as a deck plays a tape after Record is pressed.
export function withSilence(path, dir, name, before, after) {
  const bytes = readFileSync(path);
  const samples = bytes.subarray(44);
  const body = Buffer.concat([Buffer.alloc(Math.round(before * 44100), 128), samples,
    Buffer.alloc(Math.round(after * 44100), 128)]);
  const header = Buffer.from(bytes.subarray(0, 44));
  header.writeUInt32LE(36 + body.length, 4);
  header.writeUInt32LE(body.length, 40);
  const out = join(dir, name);
  writeFileSync(out, Buffer.concat([header, body]));
  return out;
}

// `samples` as a mono 44,100 Hz 8-bit WAV file `dir/name`.
export function wavFile(dir, name, samples) {
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + samples.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(44100, 24);
  header.writeUInt32LE(44100, 28);
  header.writeUInt16LE(1, 32);
  header.writeUInt16LE(8, 34);
  header.write('data', 36);
  header.writeUInt32LE(samples.length, 40);
  const path = join(dir, name);
  writeFileSync(path, Buffer.concat([header, samples]));
  return path;
}

// A side of cassgen's recordings one after another, as a deck records
// them: each part's recording (`path`), then its gap, `seconds` of
// `silence` or of `noise` (samples scattered a few from the centre, which
// read as cycles too short for a bit).
export function side(dir, name, parts) {
  const chunks = [];
  let seed = 1;
  for (const { path, gap, seconds } of parts) {
    chunks.push(readFileSync(path).subarray(44));
    const samples = Buffer.alloc(Math.round(seconds * 44100), 128);
    if (gap === 'noise') {
      for (let i = 0; i < samples.length; ++i) {
        seed = (seed * 48271) % 2147483647;
        samples[i] = 108 + (seed % 40);
      }
    }
    chunks.push(samples);
  }
  return wavFile(dir, name, Buffer.concat(chunks));
}

// What cassinfo --split writes of the recording, run in its folder as the
// page names it: each program's slice beside it, at the path returned, in
// order.
export function cassinfoSplit(path) {
  const run = spawnSync(tools.cassinfo, ['--split', '--json', basename(path)], { cwd: dirname(path) });
  return JSON.parse(run.stdout.toString('utf8')).programs.map((program) => join(dirname(path), program.file));
}

// A WAV header announcing another format, and a second of silence.
export function otherFormat(dir, name, { rate, bits, channels }) {
  const bytes = (rate * bits * channels) / 8;
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + bytes, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(bytes, 28);
  header.writeUInt16LE((bits * channels) / 8, 32);
  header.writeUInt16LE(bits, 34);
  header.write('data', 36);
  header.writeUInt32LE(bytes, 40);
  const path = join(dir, name);
  writeFileSync(path, Buffer.concat([header, Buffer.alloc(bytes)]));
  return path;
}

// What the tests of one file share: a scratch folder, the browser and the
// server, there from before the first test to after the last.
export function setUp() {
  const shared = { work: scratch() };
  before(async () => {
    shared.browser = await launch();
    shared.server = await serve();
  });
  after(async () => {
    await shared.browser?.close();
    shared.server?.close();
    shared.work.remove();
  });
  return shared;
}

// Opens the page, with every request it asks for (even one its policy then
// refuses), every request that failed and every console error noted; with
// the `permissions` granted, and `initScript` run before the page's own.
export async function open(browser, url, { permissions = [], initScript } = {}) {
  const context = await browser.newContext({ acceptDownloads: true });
  if (permissions.length > 0) await context.grantPermissions(permissions);
  if (initScript) await context.addInitScript(initScript);
  const requests = [];
  const failed = new Map();  // url -> why
  const errors = [];
  context.on('request', (request) => requests.push(request.url()));
  context.on('requestfailed', (request) => failed.set(request.url(), request.failure()?.errorText));
  const page = await context.newPage();
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(url);
  return { context, page, requests, failed, errors };
}

function attributeValue(text) {
  return JSON.stringify(text);  // a CSS string: quotes and backslashes escaped
}

export function rowOf(page, name) {
  return page.locator(`[data-file=${attributeValue(name)}]`);
}

// Gives the page the files through its file input (none: they were given)
// and waits for their rows.
export async function give(page, paths, names) {
  if (paths.length > 0) await page.locator('input[type=file]#files').setInputFiles(paths);
  for (const name of names) await rowOf(page, name).and(page.locator('[data-verdict]')).waitFor({ timeout: 120000 });
}

// What one row shows: the findings' messages as the page words them, with
// the commands kept under "For the command line".
export async function shown(page, name) {
  return rowOf(page, name).evaluate((row) => {
    const picture = row.querySelector('img.picture');
    return {
      verdict: row.dataset.verdict,
      name: row.querySelector('.name').textContent,
      report: row.querySelector('pre.report')?.textContent ?? null,
      verdictLine: row.querySelector('.verdict-line')?.textContent ?? null,
      findings: [...row.querySelectorAll('ul.findings > li')].map((li) => ({
        code: li.dataset.code,
        damage: li.classList.contains('damage'),
        message: li.querySelector('.message').textContent,
        commands: [...row.querySelectorAll(`details.command-line li[data-finding="${li.dataset.finding}"] code.command`)]
          .map((code) => code.textContent),
      })),
      downloads: [...row.querySelectorAll('a[download]')].map((a) => a.getAttribute('download')),
      picture: picture && {
        src: picture.getAttribute('src'),
        width: picture.naturalWidth,
        height: picture.naturalHeight,
        complete: picture.complete,
      },
      elements: [...row.querySelectorAll('*')].map((e) => e.localName),
    };
  });
}

// The bytes of a row's download.
export async function download(page, name) {
  const [file] = await Promise.all([page.waitForEvent('download'), rowOf(page, name).locator('a[download]').click()]);
  return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
}

// A copy of the recording at `path` made by sox with its `effects` and
// output options (e.g. `['-r', '48000', '-b', '16', '-c', '2']`), as a
// user's sound card or editor would have written it.
export function soxCopy(path, dir, name, options, effects = []) {
  const out = join(dir, name);
  execFileSync('sox', ['-R', '-D', path, ...options, out, ...effects]);
  return out;
}

// Presses the repair button of a row from the keyboard and waits for what
// the repair shows.
export async function repairFromKeyboard(page, name) {
  const button = rowOf(page, name).locator('button.repair');
  await button.focus();
  await page.keyboard.press('Enter');
  await rowOf(page, name).locator('section.repair[data-verdict]').waitFor({ timeout: 120000 });
}

// What a row's repair shows.
export async function repairShown(page, name) {
  return rowOf(page, name).locator('section.repair').evaluate((section) => ({
    verdict: section.dataset.verdict,
    verdictLine: section.querySelector('.verdict-line')?.textContent ?? null,
    steps: [...section.querySelectorAll('ol.steps > li')].map((li) => li.textContent),
    report: section.querySelector('pre.report')?.textContent ?? null,
    sox: section.querySelector('code.command')?.textContent ?? null,
    downloads: [...section.querySelectorAll('a[download]')].map((a) => a.getAttribute('download')),
  }));
}

// The bytes of a row's download of that name, saved as `dir/name`.
export async function downloadNamed(page, name, fileName, dir) {
  const started = page.waitForEvent('download');
  await rowOf(page, name).locator(`a[download=${attributeValue(fileName)}]`).click();
  const file = await started;
  const path = join(dir, file.suggestedFilename());
  await file.saveAs(path);
  return { name: file.suggestedFilename(), path, bytes: readFileSync(path) };
}
