// The page's repair against the native programs: the copy it offers is the
// file that cassinfo gives the page's verdict and from which cassdec writes
// the page's image, byte for byte; and the image is the undamaged tape's.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import * as h from './harness.mjs';

const shared = h.setUp();

const tape = ['--sampled', '--layout', 'B', '--name', 'REPAIR', '--body-size', '768', '--seed', '3'];

// Gives the page the damaged recording, repairs it from the keyboard and
// checks the copy and its image against cassinfo and cassdec.
async function repairsToTheTape(page, damaged, clean) {
  const dir = mkdtempSync(join(shared.work.dir, 'saved-'));
  const name = damaged.split('/').pop();
  const stem = name.replace(/\.wav$/, '');
  await h.give(page, [damaged], [name]);
  assert.notEqual((await h.shown(page, name)).verdict, 'converts');
  await h.repairFromKeyboard(page, name);
  assert.equal(await page.evaluate(() => document.activeElement.matches('section.repair')), true,
    'the keyboard\'s focus moves from the button to what the repair shows');
  const shown = await h.repairShown(page, name);
  assert.equal(shown.verdict, 'converts', `${name}: ${shown.verdictLine}`);
  assert.deepEqual(shown.downloads, [`${stem}.repaired.bin`, `${stem}.repaired.wav`], 'the image first');
  assert.ok(shown.steps.length > 0, 'the steps are shown');
  assert.match(shown.sox, /^sox /);
  const wav = await h.downloadNamed(page, name, `${stem}.repaired.wav`, dir);
  const image = await h.downloadNamed(page, name, `${stem}.repaired.bin`, dir);
  const info = h.cassinfo(wav.path);
  assert.equal(info.verdict, shown.verdict, 'cassinfo on the copy gives the page\'s verdict');
  assert.equal(info.verdict_line, shown.verdictLine);
  const native = h.cassdec(wav.path, shared.work.dir);
  assert.equal(shown.report, native.printed, 'the lines cassdec prints for the copy');
  assert.ok(native.image?.equals(image.bytes), 'cassdec writes the page\'s image from the copy');
  assert.ok(image.bytes.equals(h.cassdec(clean, shared.work.dir).image), 'the image is the undamaged tape\'s');
}

test('a 48 kHz 16-bit stereo file is repaired in the page', async () => {
  const { context, page, errors } = await h.open(shared.browser, h.fileUrl);
  try {
    const clean = h.cassgen(shared.work.dir, 'clean.wav', ...tape);
    const stereo = h.soxCopy(clean, shared.work.dir, 'stereo 48k.wav', ['-r', '48000', '-b', '16', '-c', '2']);
    // Tab reaches the button after the file input and the Record button
    // (Stop is disabled until a recording starts).
    await h.give(page, [stereo], ['stereo 48k.wav']);
    await page.locator('input[type=file]#files').focus();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'record');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'repair');
    await repairsToTheTape(page, stereo, clean);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a damaged 44.1 kHz recording is repaired: too quiet, and 20% fast', async () => {
  const { context, page } = await h.open(shared.browser, shared.server.url);
  try {
    const clean = h.cassgen(shared.work.dir, 'clean.wav', ...tape);
    const quiet = h.soxCopy(clean, shared.work.dir, 'quiet.wav', ['-t', 'wav', '-e', 'unsigned', '-b', '8'], ['vol', '0.02']);
    await repairsToTheTape(page, quiet, clean);
    const fast = h.cassgen(shared.work.dir, 'fast.wav', ...tape, '--speed', '1.2');
    await repairsToTheTape(page, fast, clean);
  } finally {
    await context.close();
  }
});

test('a recording that nothing repairs says so and offers nothing', async () => {
  const { context, page } = await h.open(shared.browser, shared.server.url);
  try {
    const silent = h.otherFormat(shared.work.dir, 'silence48k.wav', { rate: 48000, bits: 16, channels: 2 });
    await h.give(page, [silent], ['silence48k.wav']);
    await h.repairFromKeyboard(page, 'silence48k.wav');
    const shown = await h.repairShown(page, 'silence48k.wav');
    assert.equal(shown.verdict, 'fails');
    assert.match(shown.verdictLine, /^Nothing written: ./);
    assert.deepEqual(shown.downloads, []);
    assert.deepEqual((await h.shown(page, 'silence48k.wav')).downloads, [], 'nothing to download in the row');
    assert.equal(await h.rowOf(page, 'silence48k.wav').locator('button.repair').count(), 0);
  } finally {
    await context.close();
  }
});
