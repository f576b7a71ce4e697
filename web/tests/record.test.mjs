// Recording in the page, from Chromium's fake capture device playing a
// generated tape: the recording converts to the tape's image byte for byte,
// the level meter and the cycle histogram follow the tape while it plays,
// and a refused input says so.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import * as h from './harness.mjs';

const work = h.scratch();
after(() => work.remove());

const silenceBefore = 1.5;  // seconds: the device drops its first 20 to 60 ms
const silenceAfter = 4;

// A generated tape with silence before and after it; how long the tape
// itself lasts and the whole file.
function paddedTape(name, ...args) {
  const tape = h.cassgen(work.dir, `${name}.plain.wav`, '--sampled', ...args);
  const path = h.withSilence(tape, work.dir, `${name}.wav`, silenceBefore, silenceAfter);
  const rate = 44100;
  return { path, tape, seconds: (readFileSync(tape).length - 44) / rate, fileSeconds: (readFileSync(path).length - 44) / rate };
}

// Lines the recording up with the file the device played: the samples the
// device dropped at its start (less than none where the recording starts
// with more silence than the file), the runs of exact silence (the centre,
// 128) that are in the recording but not in the file, and the first
// recorded sample that is neither the file's next one nor in such a run
// (null when there is none).
function alignWithTape(got, played) {
  const firstSignal = got.findIndex((v) => v !== 128);
  const offset = played.findIndex((v) => v !== 128) - firstSignal;
  let shift = offset;  // got[i] is played[i + shift]
  const inserted = [];
  const matches = (from, shiftTo) => {
    const length = Math.min(512, got.length - from, played.length - from - shiftTo);
    return length > 0 && got.subarray(from, from + length).equals(played.subarray(from + shiftTo, from + shiftTo + length));
  };
  for (let i = 0; i < got.length; i++) {
    if (i + shift < 0 ? got[i] === 128 : i + shift < played.length && got[i] === played[i + shift]) continue;
    let start = i;
    while (start > 0 && got[start - 1] === 128) start--;
    let end = i;
    while (end < got.length && got[end] === 128) end++;
    let length = 1;
    while (length <= end - start && !matches(end, shift - length)) length++;
    if (length > end - start) return { offset, inserted, departure: i };
    inserted.push({ at: end - length, length });
    shift -= length;
    i = end - 1;
  }
  return { offset, inserted, departure: null };
}

// Notes, ten times a second while recording, the meter's value, its words
// and the histogram's peaks.
async function watchLevel(page) {
  await page.evaluate(() => {
    window.levels = [];
    setInterval(() => {
      const strip = document.getElementById('cycles');
      window.levels.push({ value: document.getElementById('level').value,
        words: document.getElementById('level-words').textContent, peaks: strip.dataset.peaks || '',
        label: strip.getAttribute('aria-label') });
    }, 100);
  });
}

// Presses Record, lets the device play for `seconds`, presses Stop and
// waits for the recording's row (not those of programs it may hold: samples
// lost can split one in two); returns its name and what the page said while
// it recorded.
async function record(page, seconds) {
  await page.locator('button#record').click();
  await page.locator('#recorder[data-state="recording"]').waitFor({ timeout: 10000 });
  const status = await page.locator('#record-status').textContent();
  await page.waitForTimeout(seconds * 1000);
  await page.locator('button#stop').click();
  const row = page.locator('[data-file^="recording-"][data-verdict]:not([data-side])');
  await row.waitFor({ timeout: 120000 });
  return { name: await row.getAttribute('data-file'), status };
}

function notesOf(page, name) {
  return h.rowOf(page, name).locator('ul.record-notes > li').allTextContents();
}

describe('recording from a device at 44,100 Hz', () => {
  const tape = paddedTape('tape', '--layout', 'B', '--name', 'RECORDED', '--body-size', '600', '--seed', '5');
  let browser;
  const shared = {};
  before(async () => {
    browser = await h.launch(h.captureFrom(tape.path));
    shared.server = await h.serve();
  });
  after(async () => {
    await browser?.close();
    shared.server?.close();
  });

  test('converts to the tape\'s image, with the level and the cycles shown while it plays', async () => {
    const { context, page, errors } = await h.open(browser, h.fileUrl, { permissions: ['microphone'] });
    try {
      await watchLevel(page);
      const seconds = silenceBefore + tape.seconds + 1;
      assert.ok(seconds < tape.fileSeconds - 1, 'captured for shorter than the file');
      const { name, status } = await record(page, seconds);
      assert.match(name, /^recording-\d{4}-\d{2}-\d{2}-\d{6}\.wav$/);
      assert.equal(await page.locator('#recorder').getAttribute('data-path'), 'track-processor');
      assert.match(status, /^Recording at 44,100 Hz, reading the samples with MediaStreamTrackProcessor\./);
      assert.match(await page.locator('#record-status').textContent(), /^Recorded \d+\.\d s with MediaStreamTrackProcessor/);
      const row = await h.shown(page, name);
      assert.equal(row.verdict, 'converts', row.verdictLine);
      assert.deepEqual(await notesOf(page, name), [], 'nothing lost, nothing made up');
      const expected = h.cassdec(tape.path, work.dir);
      assert.equal(row.report, expected.printed, 'the lines cassdec prints for the file');
      assert.deepEqual(row.downloads, [name.replace(/\.wav$/, '.bin'), name]);
      const dir = mkdtempSync(join(work.dir, 'saved-'));
      const image = await h.downloadNamed(page, name, name.replace(/\.wav$/, '.bin'), dir);
      assert.ok(image.bytes.equals(expected.image), 'the image is the file\'s, byte for byte');
      const wav = await h.downloadNamed(page, name, name, dir);
      assert.equal(wav.bytes.readUInt16LE(34), 8, 'an 8-bit recording');
      assert.equal(wav.bytes.readUInt32LE(24), 44100);
      assert.ok(h.cassdec(wav.path, work.dir).image?.equals(expected.image), 'cassdec converts the recording itself');
      // Every sample is the file's, in order: the recording is a stretch of
      // the file from a little after its start.
      const played = readFileSync(tape.path).subarray(44);
      const got = wav.bytes.subarray(44);
      const firstSignal = got.findIndex((v) => v !== 128);
      const offset = played.findIndex((v) => v !== 128) - firstSignal;
      assert.ok(offset >= 0 && offset < 0.1 * 44100, `the device dropped ${offset} samples at the start`);
      assert.ok(got.equals(played.subarray(offset, offset + got.length)), 'the samples are the file\'s, in order');

      const levels = await page.evaluate(() => window.levels);
      const during = levels.filter((l) => l.value > 0);
      assert.ok(levels.some((l) => l.value === 0 && l.words.startsWith('too quiet')), 'quiet during the leading silence');
      assert.ok(during.some((l) => l.value > 0.8 && l.words === 'good'), `good while the tape plays: ${JSON.stringify(during)}`);
      assert.ok(levels.every((l) => !l.words.startsWith('clipping')), 'the tape does not reach full scale');
      // The tape's two kinds of cycle, an octave apart, show as the
      // histogram's two peaks.
      const withPeaks = levels.filter((l) => l.peaks.split(',').length === 2).map((l) => l.peaks.split(',').map(Number));
      assert.ok(withPeaks.some(([a, b]) => Math.abs(Math.max(a, b) / Math.min(a, b) - 2) < 0.2),
        `the histogram's peaks: ${JSON.stringify(withPeaks.slice(0, 5))}`);
      assert.ok(levels.some((l) => /^Cycle lengths in the last second: \d+ cycles, most at \d+ and \d+ samples$/.test(l.label)));
      assert.ok(levels.some((l) => l.label === 'Cycle lengths in the last second: none'), 'none in the leading silence');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  // Without MediaStreamTrackProcessor, as in browsers other than Chromium.
  const noProcessor = () => { delete globalThis.MediaStreamTrackProcessor; };

  // Where the page has an origin (served), its worklet's module comes from
  // its folder; from the disk, where it has none, a ScriptProcessorNode
  // needs no module.
  const readers = [
    { where: 'served', url: () => shared.server.url, path: 'worklet', reader: 'an AudioWorklet' },
    { where: 'opened from the disk', url: () => h.fileUrl, path: 'script-processor', reader: 'a ScriptProcessorNode' },
  ];
  for (const { where, url, path, reader } of readers) {
    test(`without MediaStreamTrackProcessor, the page ${where} reads through ${reader}, says so, and names ` +
      'every sample the browser put in', async (t) => {
      const { context, page, errors } = await h.open(browser, url(), { permissions: ['microphone'],
        initScript: noProcessor });
      try {
        const { name, status } = await record(page, silenceBefore + tape.seconds + 1);
        assert.equal(await page.locator('#recorder').getAttribute('data-path'), path);
        assert.match(status, new RegExp(`reading the samples with ${reader}\\.`));
        assert.match(await page.locator('#record-status').textContent(), new RegExp(`^Recorded \\d+\\.\\d s with ${reader}`));
        const notes = await notesOf(page, name);
        const row = await h.shown(page, name);
        const dir = mkdtempSync(join(work.dir, 'saved-'));
        const wav = await h.downloadNamed(page, name, name, dir);
        // The audio graph's input can run dry and be filled with silence:
        // the samples are the file's in order, but for such runs, and the
        // row names each of them.
        const { offset, inserted, departure } = alignWithTape(wav.bytes.subarray(44),
          readFileSync(tape.path).subarray(44));
        assert.equal(departure, null, `recorded sample ${departure} is not the file's`);
        assert.ok(Math.abs(offset) < 0.1 * 44100, `the device dropped ${offset} samples at the start`);
        const named = notes.filter((n) => /samples of exact silence at/.test(n));
        assert.deepEqual(named.map((n) => Number(/^(\d+) samples/.exec(n)[1])), inserted.map((run) => run.length),
          `each run put in is named: ${JSON.stringify(inserted)}, ${JSON.stringify(notes)}`);
        const expected = h.cassdec(tape.path, work.dir);
        if (inserted.length === 0) {
          assert.equal(row.verdict, 'converts', row.verdictLine);
          assert.deepEqual(notes, []);
          const image = await h.downloadNamed(page, name, name.replace(/\.wav$/, '.bin'), dir);
          assert.ok(image.bytes.equals(expected.image), 'the image is the file\'s, byte for byte');
        }
        t.diagnostic(`through ${reader}, ${where}: ${inserted.length} runs of silence put in ` +
          `(${JSON.stringify(inserted)}), verdict ${row.verdict}`);
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }

  test('a served page whose worklet will not start reads through a ScriptProcessorNode', async () => {
    const noWorklet = () => {
      delete globalThis.MediaStreamTrackProcessor;
      AudioWorklet.prototype.addModule = () => Promise.reject(new DOMException('refused', 'AbortError'));
    };
    const { context, page, errors } = await h.open(browser, shared.server.url, { permissions: ['microphone'],
      initScript: noWorklet });
    try {
      const { name, status } = await record(page, 0.5);
      assert.equal(await page.locator('#recorder').getAttribute('data-path'), 'script-processor');
      assert.match(status, /reading the samples with a ScriptProcessorNode\./);
      assert.ok((await h.shown(page, name)).downloads.includes(name), 'the recording\'s row, with its download');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test('through the ScriptProcessorNode, buffers the page was too busy to take are named where the recording ' +
    'leaves the file', async () => {
    const { context, page } = await h.open(browser, h.fileUrl, { permissions: ['microphone'], initScript: noProcessor });
    try {
      await page.locator('button#record').click();
      await page.locator('#recorder[data-state="recording"]').waitFor({ timeout: 10000 });
      await page.waitForTimeout((silenceBefore + tape.seconds / 2) * 1000);
      await page.evaluate(() => {
        const start = performance.now();
        while (performance.now() - start < 600) { /* the page's thread held, as by a long task */ }
      });
      await page.waitForTimeout((tape.seconds / 2 + 1) * 1000);
      await page.locator('button#stop').click();
      const row = page.locator('[data-file^="recording-"][data-verdict]:not([data-side])');
      await row.waitFor({ timeout: 120000 });
      const name = await row.getAttribute('data-file');
      const wav = await h.downloadNamed(page, name, name, mkdtempSync(join(work.dir, 'saved-')));
      const { departure } = alignWithTape(wav.bytes.subarray(44), readFileSync(tape.path).subarray(44));
      assert.notEqual(departure, null, 'the held thread cost samples');
      const notes = await notesOf(page, name);
      const lost = notes.map((n) => /^About \d+ samples were lost at (\d+\.\d+) s/.exec(n)).filter(Boolean)
        .map((m) => Number(m[1]));
      assert.ok(lost.some((at) => Math.abs(at - departure / 44100) < 0.1),
        `a loss named near ${(departure / 44100).toFixed(2)} s: ${JSON.stringify(notes)}`);
    } finally {
      await context.close();
    }
  });

  test('a device at 48,000 Hz gives a 16-bit recording that the repair converts to the tape\'s image', async (t) => {
    // The fake device plays at 44,100 Hz; the worklet's audio context, told
    // that the device runs at 48,000 Hz, resamples to that.
    const at48k = () => {
      delete globalThis.MediaStreamTrackProcessor;
      const settings = MediaStreamTrack.prototype.getSettings;
      MediaStreamTrack.prototype.getSettings = function () { return { ...settings.call(this), sampleRate: 48000 }; };
    };
    const { context, page } = await h.open(browser, shared.server.url, { permissions: ['microphone'], initScript: at48k });
    try {
      const { name } = await record(page, silenceBefore + tape.seconds + 1);
      const row = await h.shown(page, name);
      assert.equal(row.verdict, 'fails');
      assert.deepEqual(row.downloads, [name], 'the recording alone');
      const notes = await notesOf(page, name);
      assert.ok(notes.some((n) => /records at 48,000 Hz.*press Repair/.test(n)), `${notes}`);
      const dir = mkdtempSync(join(work.dir, 'saved-'));
      const wav = await h.downloadNamed(page, name, name, dir);
      assert.deepEqual([wav.bytes.readUInt32LE(24), wav.bytes.readUInt16LE(34), wav.bytes.readUInt16LE(22)], [48000, 16, 1]);
      await h.repairFromKeyboard(page, name);
      const repaired = await h.repairShown(page, name);
      const stem = name.replace(/\.wav$/, '');
      t.diagnostic(`at 48,000 Hz the repair ${repaired.verdict}; notes: ${JSON.stringify(notes)}`);
      if (repaired.verdict !== 'converts') {
        assert.ok(notes.some((n) => /exact silence|lost|nothing/.test(n)), `not converted, and explained: ${notes}`);
      } else {
        const image = await h.downloadNamed(page, name, `${stem}.repaired.bin`, dir);
        assert.ok(image.bytes.equals(h.cassdec(tape.path, work.dir).image), 'the image is the tape\'s');
      }
    } finally {
      await context.close();
    }
  });

  test('the input is asked for with the browser\'s processing off; what it keeps on, or does not report, is named ' +
    'while recording and in the row', async () => {
    const kept = () => {
      const ask = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
      navigator.mediaDevices.getUserMedia = (constraints) => {
        window.asked = constraints;
        return ask(constraints);
      };
      const settings = MediaStreamTrack.prototype.getSettings;
      MediaStreamTrack.prototype.getSettings = function () {
        const { noiseSuppression, ...rest } = settings.call(this);
        return { ...rest, autoGainControl: true };
      };
    };
    const { context, page } = await h.open(browser, h.fileUrl, { permissions: ['microphone'], initScript: kept });
    try {
      const { name, status } = await record(page, 0.5);
      const expected = ['The browser kept automatic gain control on, which changes the signal: the recording may not ' +
        'convert. Another browser may let the page turn it off.',
      'The browser does not say whether noise suppression is off.'];
      assert.deepEqual(await notesOf(page, name), expected);
      for (const note of expected) assert.ok(status.includes(note), `said while recording: ${note}`);
      const { audio } = await page.evaluate(() => window.asked);
      assert.deepEqual([audio.echoCancellation, audio.noiseSuppression, audio.autoGainControl], [false, false, false]);
    } finally {
      await context.close();
    }
  });

  test('a refused input says why, and nothing is recorded', async () => {
    const { context, page } = await h.open(browser, h.fileUrl);
    try {
      await page.locator('button#record').click();
      await page.locator('#recorder[data-state="refused"]').waitFor({ timeout: 10000 });
      assert.match(await page.locator('#record-status').textContent(),
        /did not let the page use the input: allow the microphone/);
      assert.equal(await page.locator('button#record').isEnabled(), true, 'Record can be pressed again');
      assert.equal(await page.locator('button#stop').isEnabled(), false);
      assert.equal(await page.locator('[data-file]').count(), 0);
    } finally {
      await context.close();
    }
  });
});
