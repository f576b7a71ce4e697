// The page against the native programs: the same lines as cassdec, the same
// image byte for byte, cassinfo's verdict, findings and picture, served on
// 127.0.0.1 and opened from the disk.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { runInNewContext } from 'node:vm';
import { describe, test } from 'node:test';
import * as h from './harness.mjs';

const shared = h.setUp();

const A = (() => {
  const sandbox = {};
  runInNewContext(`${readFileSync(join(h.pageDir, 'advice.js'), 'utf8')}\nthis.A = cassdecAdvice;`, sandbox);
  return sandbox.A;
})();

// Recordings that convert and recordings that fail, each with its name on the page.
function recordings() {
  const d = shared.work.dir;
  return [
    h.copy(`${h.examples}/demo.wav`, d, 'demo.wav'),
    h.cassgen(d, 'game.wav', '--layout', 'O', '--name', 'GAME', '--start', '0x0400', '--body-size', '4863'),
    h.cassgen(d, 'data.wav', '--layout', 'DATA', '--body-size', '700'),
    h.cassgen(d, 'sampled.wav', '--sampled', '--layout', 'B', '--name', 'SAMPLED', '--body-size', '1024',
      '--drift', '0.2', '--jitter', '0.5', '--seed', '7'),
    h.cassgen(d, 'high bytes.wav', '--layout', 'O', '--name', '\u00c9T\u00c9 \u00ff', '--body-size', '300'),
    h.cassgen(d, 'other type.wav', '--layout', 'B', '--type', 'X', '--name', 'NOBODY'),
    h.cassgen(d, 'short body.wav', '--layout', 'O', '--name', 'SHORT', '--body-size', '0', '--tail-bits', '4'),
    h.cassgen(d, 'fast deck.wav', '--sampled', '--speed', '1.3', '--name', 'FAST', '--body-size', '512'),
    h.cassgen(d, 'noisy.wav', '--sampled', '--noise', '40', '--amplitude', '50', '--name', 'NOISY', '--body-size', '512'),
    h.cassgen(d, 'hiss after.wav', '--sampled', '--hiss-seconds', '3', '--name', 'HISS', '--body-size', '256'),
    h.cassgen(d, 'cut.wav', '--sampled', '--layout', 'B', '--name', 'CUT', '--body-size', '1024', '--dropout', '1.5,0.2'),
    h.copy(`${h.examples}/damaged.wav`, d, 'damaged.wav'),
    h.otherFormat(d, 'stereo48k16.wav', { rate: 48000, bits: 16, channels: 2 }),
    h.copy(`${h.examples}/demo.wav`, d, 'twice.named.wav'),
  ];
}

// The verdicts the recordings above get, each at least once.
const everyVerdict = ['converts', 'fails', 'suspect'];

// How a row is laid out: its first three children, what its lead offers
// and the links after it, and its "For the command line".
function leadOf(page, name) {
  return h.rowOf(page, name).evaluate((row) => {
    const lead = row.querySelector(':scope > .next');
    const after = [...row.querySelectorAll('a[download]')].filter((a) => !lead.contains(a));
    return {
      first: [...row.children].slice(0, 3).map((e) => (e.localName === 'h2' ? 'h2' : e.className)),
      action: lead.dataset.action,
      leadButton: lead.querySelector('button.repair')?.getAttribute('aria-label') ?? null,
      leadDownloads: [...lead.querySelectorAll('a[download]')].map((a) => a.getAttribute('download')),
      laterDownloads: after.map((a) => a.textContent),
      commandLine: [...row.querySelectorAll(':scope > details.command-line')].map((d) =>
        ({ summary: d.querySelector('summary').textContent, open: d.open })),
    };
  });
}

async function checkAgainstCassdec(page, paths) {
  const verdicts = new Set();
  const names = paths.map((path) => basename(path));
  await h.give(page, paths, names);
  for (const path of paths) {
    const name = basename(path);
    const expected = h.cassdec(path, shared.work.dir);
    const row = await h.shown(page, name);
    assert.equal(row.name, name);
    assert.equal(row.report, expected.printed, `${name}: the lines cassdec prints`);
    const info = h.cassinfo(path);
    assert.equal(row.verdict, info.verdict, `${name}: cassinfo's verdict`);
    assert.equal(row.verdict === 'fails', expected.status !== 0, `${name}: fails when cassdec does`);
    verdicts.add(row.verdict);
    assert.equal(row.verdictLine, info.verdict_line);
    const repairable = row.verdict !== 'converts' || info.findings.some((f) => f.code === 'format');
    assert.deepEqual(row.findings, info.findings.map(({ code, damage, message, commands }) =>
      ({ code, damage, message: A.pageMessage(message, repairable), commands })), `${name}: cassinfo's findings`);
    for (const { message } of row.findings) {
      assert.doesNotMatch(message, /--[a-z]|sox's|run cassdec/, `${name}: the page's words, not the command line's`);
    }
    assert.ok(row.picture?.src.startsWith('blob:'), `${name}: the picture is an image`);
    assert.deepEqual({ width: row.picture.width, height: row.picture.height }, h.pictureSize(path, shared.work.dir),
      `${name}: the picture drawn as cassinfo draws it`);
    const layout = await leadOf(page, name);
    const refused = info.findings.some((f) => f.code === 'format');
    assert.deepEqual(layout.first, ['h2', 'verdict-line', 'next'], `${name}: the row leads with what to do`);
    assert.equal(layout.action, row.verdict === 'converts' && !refused ? 'download' : 'repair', name);
    if (layout.action === 'download') {
      assert.deepEqual(layout.leadDownloads, [row.downloads[0]], `${name}: the image is the first thing offered`);
    } else {
      assert.equal(layout.leadButton, `Repair ${name}`, `${name}: Repair is the first thing offered`);
      assert.deepEqual(layout.leadDownloads, []);
      if (row.verdict === 'suspect') assert.equal(layout.laterDownloads.length, 1, `${name}: its image, after Repair`);
      for (const text of layout.laterDownloads) {
        assert.match(text, /, probably wrong \(\d+ bytes\)$/, `${name}: an image after Repair is labelled so`);
      }
    }
    assert.deepEqual(layout.commandLine, row.findings.some((f) => f.commands.length > 0)
      ? [{ summary: 'For the command line', open: false }] : [], `${name}: the commands, closed`);
    if (expected.image === null) {
      assert.deepEqual(row.downloads, [], `${name}: nothing to download`);
    } else {
      const file = await h.download(page, name);
      assert.equal(file.name, name.replace(/\.[^.]*$/, '') + '.bin');
      assert.ok(file.bytes.equals(expected.image), `${name}: the image is cassdec's, byte for byte`);
    }
  }
  assert.deepEqual([...verdicts].sort(), everyVerdict);
}

for (const [where, url] of [['served on 127.0.0.1', () => shared.server.url], ['opened from the disk', () => h.fileUrl]]) {
  describe(`the page ${where}`, () => {
    test('gives what cassdec prints and writes, for several files at once', async () => {
      const { context, page, requests, errors } = await h.open(shared.browser, url());
      try {
        await checkAgainstCassdec(page, recordings());
        assert.deepEqual(errors, [], 'no error on the console (a refused script or policy shows here)');
        const origin = new URL(url()).origin;
        const elsewhere = requests.filter((r) => !r.startsWith('blob:') && !r.startsWith('data:') &&
          (origin === 'null' ? !r.startsWith('file:') : new URL(r).origin !== origin));
        assert.deepEqual(elsewhere, [], 'no request leaves the page\'s origin');
      } finally {
        await context.close();
      }
    });
  });
}

test('a recording that fails shows its findings and its picture', async () => {
  const { context, page } = await h.open(shared.browser, shared.server.url);
  try {
    const silent = h.cassgen(shared.work.dir, 'quiet.wav', '--sampled', '--amplitude', '1', '--name', 'QUIET', '--body-size', '256');
    const damaged = h.copy(`${h.examples}/damaged.wav`, shared.work.dir, 'damaged.wav');
    await h.give(page, [silent, damaged], ['quiet.wav', 'damaged.wav']);
    for (const name of ['quiet.wav', 'damaged.wav']) {
      const row = await h.shown(page, name);
      assert.equal(row.verdict, 'fails');
      assert.ok(row.findings.some((f) => f.damage), `${name} has findings that bear on the image`);
      assert.ok(row.picture.complete && row.picture.width > 0, `${name}: the picture is shown`);
    }
    // The dropout shows as noise; the quiet recording as its level.
    assert.ok((await h.shown(page, 'damaged.wav')).findings.some((f) => f.code === 'noise'));
    assert.ok((await h.shown(page, 'quiet.wav')).findings.some((f) => f.code === 'level'));
  } finally {
    await context.close();
  }
});

test('a file that is no WAV asks for a WAV, and offers no Repair the page cannot make', async () => {
  const { context, page } = await h.open(shared.browser, shared.server.url);
  try {
    // The page reads WAV files alone; a 48 kHz stereo WAV it repairs.
    const flac = h.soxCopy(`${h.examples}/demo.wav`, shared.work.dir, 'demo.flac', ['-r', '48000', '-c', '2']);
    const wav = h.otherFormat(shared.work.dir, 'stereo.wav', { rate: 48000, bits: 16, channels: 2 });
    await h.give(page, [flac, wav], ['demo.flac', 'stereo.wav']);
    const layout = await leadOf(page, 'demo.flac');
    assert.equal(layout.action, 'save');
    assert.equal(layout.leadButton, null, 'no Repair for a file the page cannot read');
    const row = await h.shown(page, 'demo.flac');
    assert.equal(row.verdict, 'fails');
    const format = row.findings.find((f) => f.code === 'format');
    assert.equal(format.message, 'cassdec reads WAV alone, and this is a FLAC file: save it as WAV, which the page reads.');
    assert.equal((await leadOf(page, 'stereo.wav')).leadButton, 'Repair stereo.wav');
    assert.match((await h.shown(page, 'stereo.wav')).findings.find((f) => f.code === 'format').message,
      /: Repair converts it\.$/);
  } finally {
    await context.close();
  }
});

test('file names and tape names are shown as text and run nothing', async () => {
  const { context, page, errors } = await h.open(shared.browser, shared.server.url);
  try {
    const hostile = '<img src=x onerror="window.pwned=1">.wav';
    const files = [
      h.copy(`${h.examples}/demo.wav`, shared.work.dir, hostile),
      h.cassgen(shared.work.dir, 'markup.wav', '--layout', 'O', '--name', '<b>HI</b>', '--body-size', '64'),
      h.cassgen(shared.work.dir, 'script.wav', '--layout', 'O', '--name', '<script>', '--body-size', '64'),
    ];
    await h.give(page, files, [hostile, 'markup.wav', 'script.wav']);
    const row = await h.shown(page, hostile);
    assert.equal(row.name, hostile);
    assert.deepEqual(row.downloads, ['<img src=x onerror="window.pwned=1">.bin']);
    for (const name of [hostile, 'markup.wav', 'script.wav']) {
      const { elements } = await h.shown(page, name);
      assert.deepEqual(elements.filter((e) => !['h2', 'span', 'pre', 'img', 'p', 'a', 'ul', 'li', 'code', 'div', 'details',
        'summary'].includes(e)), []);
      assert.equal(elements.filter((e) => e === 'img').length, 1, `${name}: the picture is the only image`);
    }
    assert.match((await h.shown(page, 'markup.wav')).report, /Program name: {3}<b>HI<\/b> \n/);
    assert.match((await h.shown(page, 'script.wav')).report, /Program name: {3}<script> {2}\n/);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('files are chosen from the keyboard, several at once', async () => {
  const { context, page } = await h.open(shared.browser, shared.server.url);
  try {
    // Playwright catches the chooser only once the browser has been told to,
    // which takes a round trip: waiting from the moment Space is pressed
    // missed it about one time in forty.
    const opened = page.waitForEvent('filechooser');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'files');
    await page.keyboard.press('Space');
    const chooser = await opened;
    assert.ok(chooser.isMultiple());
    await chooser.setFiles([
      h.copy(`${h.examples}/demo.wav`, shared.work.dir, 'keyboard one.wav'),
      h.copy(`${h.examples}/damaged.wav`, shared.work.dir, 'keyboard two.wav'),
    ]);
    await h.give(page, [], ['keyboard one.wav', 'keyboard two.wav']);
    assert.equal((await h.shown(page, 'keyboard one.wav')).verdict, 'converts');
    assert.equal((await h.shown(page, 'keyboard two.wav')).verdict, 'fails');
  } finally {
    await context.close();
  }
});

test('files dropped on the page are converted, and the browser is kept from opening them', async () => {
  const { context, page } = await h.open(shared.browser, shared.server.url);
  try {
    const bytes = [...readFileSync(`${h.examples}/demo.wav`)];
    // A drag over the page and a drop, as the browser sends them; the page
    // must cancel both, or the browser would open the file in its place.
    const cancelled = await page.evaluate((data) => {
      const dropped = new DataTransfer();
      dropped.items.add(new File([new Uint8Array(data)], 'dropped.wav', { type: 'audio/wav' }));
      const zone = document.getElementById('drop');
      return ['dragover', 'drop'].map((type) => {
        const event = new DragEvent(type, { dataTransfer: dropped, bubbles: true, cancelable: true });
        zone.dispatchEvent(event);
        return event.defaultPrevented;
      });
    }, bytes);
    assert.deepEqual(cancelled, [true, true]);
    await h.give(page, [], ['dropped.wav']);
    const row = await h.shown(page, 'dropped.wav');
    assert.equal(row.verdict, 'converts');
    assert.equal(row.report, h.cassdec(`${h.examples}/demo.wav`, shared.work.dir).printed);
  } finally {
    await context.close();
  }
});

// The page's Content-Security-Policy, directive by directive, as its
// folder holds it.
function policy() {
  const html = readFileSync(join(h.pageDir, 'index.html'), 'utf8');
  const metas = [...html.matchAll(/<meta http-equiv="Content-Security-Policy" content="([^"]*)">/gi)];
  assert.equal(metas.length, 1, 'one policy');
  assert.equal((html.match(/Content-Security-Policy/gi) || []).length, 1, 'no other policy, nor one written otherwise');
  return Object.fromEntries(metas[0][1].split(';').map((d) => d.trim().split(/\s+/)).filter((d) => d[0])
    .map(([name, ...sources]) => [name, sources]));
}

test('the page\'s scripts come from its folder alone: no data:, blob: or \'unsafe-\' source in script-src', () => {
  const directives = policy();
  const scripts = directives['script-src'];
  for (const source of scripts) {
    assert.ok(!/^(data|blob):/i.test(source), `script-src allows ${source}`);
    assert.ok(!/^'unsafe-/i.test(source), `script-src allows ${source}`);
  }
  assert.deepEqual(scripts, ["'self'", "'wasm-unsafe-eval'"]);
  assert.ok(!('script-src-elem' in directives) && !('script-src-attr' in directives), 'nothing besides script-src');
  assert.deepEqual(directives['default-src'], ["'none'"]);
});

test('the page\'s policy refuses requests elsewhere, inline scripts and scripts from data: and blob:', async () => {
  const { context, page, requests, failed } = await h.open(shared.browser, shared.server.url);
  try {
    const outcome = await page.evaluate(async () => {
      const refused = [];
      const scripts = [];
      document.addEventListener('securitypolicyviolation', (event) => {
        refused.push(event.effectiveDirective);
        if (event.effectiveDirective === 'script-src-elem') scripts.push(event.blockedURI.replace(/:.*/, ''));
      });
      const fetched = await fetch('http://127.0.0.2:9/').then(() => 'fetched', () => 'refused');
      const image = new Image();
      image.src = 'http://127.0.0.2:9/x.png';
      document.body.insertAdjacentHTML('beforeend', '<img src="blob:x" onerror="window.inline = 1">');
      const script = document.createElement('script');
      script.textContent = 'window.inline = 2';
      document.body.append(script);
      // A script element put in the page runs nothing from data: or blob:.
      const blob = URL.createObjectURL(new Blob(['window.inline = 4'], { type: 'text/javascript' }));
      for (const src of ['data:text/javascript,window.inline%20%3D%203', blob]) {
        const loaded = document.createElement('script');
        loaded.src = src;
        document.body.append(loaded);
      }
      await new Promise((resolve) => setTimeout(resolve, 200));
      return { fetched, refused: [...new Set(refused)].sort(), scripts: [...new Set(scripts)].sort(), inline: window.inline };
    });
    assert.deepEqual(outcome, { fetched: 'refused', refused: ['connect-src', 'img-src', 'script-src-attr', 'script-src-elem'],
      scripts: ['blob', 'data', 'inline'], inline: undefined });
    for (const url of requests.filter((r) => r.includes('127.0.0.2'))) {
      assert.equal(failed.get(url), 'csp', `${url} was blocked before it was sent`);
    }
  } finally {
    await context.close();
  }
});
