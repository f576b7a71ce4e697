// A recording of several programs, as a side of a cassette holds them: the
// page gives it its row, and each program a row of its own below, for its
// slice of the recording as cassinfo --split cuts it, with what cassdec
// makes of that slice alone (its verdict, its lines, its image) and the
// slice itself to download; Repair repairs the slice. A recording of one
// program keeps its one row.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import * as h from './harness.mjs';

const shared = h.setUp();

// A B program whose tape name holds what a page must not take for markup or
// a path, after noise; an O program, after silence; and a B program whose
// header a dropout took, so that its blocks are read as plain data.
function makeSide(dir) {
  const one = h.cassgen(dir, 'one.wav', '--layout', 'B', '--name', 'ONE<b>&/x', '--body-size', '700');
  const two = h.cassgen(dir, 'two.wav', '--layout', 'O', '--name', 'TWO', '--body-size', '1000');
  const lost = h.cassgen(dir, 'lost.wav', '--layout', 'B', '--name', 'LOST', '--body-size', '600',
    '--dropout', '0.03,0.5');
  const side = h.side(dir, 'side.wav', [
    { path: one, gap: 'noise', seconds: 1 },
    { path: two, gap: 'silence', seconds: 1 },
    { path: lost, gap: 'silence', seconds: 0.5 },
  ]);
  return { side, own: [one, two, lost] };
}

// The files of the rows on the page, in order, and what each heads.
async function rowsShown(page) {
  return page.locator('.row').evaluateAll((rows) => rows.map((row) => ({
    file: row.dataset.file,
    side: row.dataset.side ?? null,
    programs: row.dataset.programs ?? null,
  })));
}

// What the page's repair of a row shows, and its downloads' bytes.
async function repairedIn(page, name, dir) {
  await h.repairFromKeyboard(page, name);
  const shown = await h.repairShown(page, name);
  const saved = mkdtempSync(join(dir, 'repaired-'));
  const files = [];
  for (const download of shown.downloads) files.push((await h.downloadNamed(page, name, download, saved)).bytes);
  return { shown, files, saved };
}

test('each program of a side gets its own row: the verdict, lines and image of its slice, and the slice', async () => {
  const dir = mkdtempSync(join(shared.work.dir, 'side-'));
  const { side, own } = makeSide(dir);
  const info = h.cassinfo(side);
  assert.deepEqual(info.programs.map((p) => p.headed), [true, true, false], 'cassinfo finds the three programs');
  const names = info.programs.map((p) => p.file);
  const slices = h.cassinfoSplit(side);
  const { context, page, errors } = await h.open(shared.browser, h.fileUrl);
  try {
    await h.give(page, [side], names);
    assert.deepEqual(await rowsShown(page), [
      { file: 'side.wav', side: null, programs: '3' },
      ...names.map((file) => ({ file, side: 'side.wav', programs: null })),
    ], 'the side\'s row, then one row for each program, in order');
    // The side's own row is what cassdec makes of the whole recording, as
    // for any file, and says what follows it.
    const head = await h.shown(page, 'side.wav');
    const whole = h.cassdec(side, dir);
    assert.equal(head.verdict, info.verdict);
    assert.equal(head.report, whole.printed);
    assert.ok((await h.downloadNamed(page, 'side.wav', 'side.bin', dir)).bytes.equals(whole.image));
    assert.match(await h.rowOf(page, 'side.wav').locator('.programs-line').textContent(), /^side\.wav holds 3 programs/);

    for (const [index, program] of info.programs.entries()) {
      const name = program.file;
      const native = h.cassdec(slices[index], dir);
      const sliceInfo = h.cassinfo(slices[index]);
      const shown = await h.shown(page, name);
      assert.equal(shown.name, name);
      assert.equal(shown.verdict, sliceInfo.verdict, `${name}: the verdict on the slice`);
      assert.equal(shown.verdict, program.verdict, `${name}: the verdict cassinfo gives the program`);
      assert.equal(shown.verdictLine, sliceInfo.verdict_line);
      assert.equal(shown.report, native.printed, `${name}: the lines cassdec prints for the slice`);
      const stem = name.replace(/\.wav$/, '');
      assert.deepEqual(shown.downloads, [`${stem}.bin`, name], `${name}: the image, then the slice`);
      const image = await h.downloadNamed(page, name, `${stem}.bin`, dir);
      assert.ok(native.image && image.bytes.equals(native.image), `${name}: the image is cassdec's of the slice`);
      const wav = await h.downloadNamed(page, name, name, mkdtempSync(join(dir, 'saved-')));
      assert.ok(wav.bytes.equals(readFileSync(slices[index])), `${name}: the slice is the one cassinfo --split writes`);
      const repairs = await h.rowOf(page, name).locator('button.repair').count();
      assert.equal(repairs, program.verdict === 'converts' ? 0 : 1, `${name}: Repair where it does not convert`);
      if (program.headed) {
        assert.ok(image.bytes.equals(h.cassdec(own[index], dir).image), `${name}: the image is its program's alone`);
      }
      const place = await h.rowOf(page, name).locator('.program-line').textContent();
      assert.match(place, new RegExp(`^Program ${index + 1} of 3 on side\\.wav, from \\d\\d:\\d\\d\\.\\d{3} to `));
    }
    assert.equal(await page.locator('b').count(), 0, 'the tape\'s name is shown as text');

    // Repair repairs the slice: what it shows and offers is what the page's
    // repair of the slice given as a file of its own shows and offers.
    const lost = names[2];
    const repaired = await repairedIn(page, lost, dir);
    const alone = await h.open(shared.browser, h.fileUrl);
    try {
      await h.give(alone.page, [slices[2]], [lost]);
      const { shown, files } = await repairedIn(alone.page, lost, dir);
      assert.deepEqual({ shown, files }, { shown: repaired.shown, files: repaired.files }, 'the repair of the slice');
      assert.deepEqual(alone.errors, []);
    } finally {
      await alone.context.close();
    }
    if (repaired.shown.verdict !== 'fails') {
      // The copy gives native cassinfo the page's verdict, and native cassdec
      // the page's image.
      const copy = join(repaired.saved, `${lost.replace(/\.wav$/, '')}.repaired.wav`);
      assert.equal(h.cassinfo(copy).verdict, repaired.shown.verdict);
      assert.ok(h.cassdec(copy, dir).image.equals(repaired.files[0]));
    }

    // The side given again replaces its rows and those of its programs.
    await h.give(page, [side], []);
    await page.locator('[data-file="side.wav"][data-programs]').waitFor({ timeout: 120000 });
    assert.deepEqual((await rowsShown(page)).map((row) => row.file), ['side.wav', ...names]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a recording of one program keeps its one row', async () => {
  const dir = mkdtempSync(join(shared.work.dir, 'one-'));
  const { own } = makeSide(dir);
  const { context, page, errors } = await h.open(shared.browser, h.fileUrl);
  try {
    await h.give(page, [own[1]], ['two.wav']);
    assert.deepEqual(await rowsShown(page), [{ file: 'two.wav', side: null, programs: null }]);
    const shown = await h.shown(page, 'two.wav');
    const native = h.cassdec(own[1], dir);
    assert.equal(shown.report, native.printed);
    assert.deepEqual(shown.downloads, ['two.bin']);
    assert.ok((await h.download(page, 'two.wav')).bytes.equals(native.image));
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
