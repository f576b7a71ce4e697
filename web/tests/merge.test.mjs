// The page's merge of takes of one tape against cassinfo --merge: offered
// where two or more recordings have one header (a recording in another
// format goes with them where they are the only tape on the page, its
// header unknown until it is converted), it
// gives the same merged recording byte for byte, the same table and the
// clean tape's image; takes of another tape are refused with cassinfo's
// words; and names are shown as text.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import * as h from './harness.mjs';

const shared = h.setUp();

// A tape of six blocks; each take has a dropout of 30 ms at `at` seconds:
// at 3.2 s it takes block 3, at 5.5 s block 5 and what follows it.
const tape = ['--sampled', '--layout', 'B', '--name', 'TAKES', '--body-size', '1536', '--seed', '3'];

function take(dir, name, at) {
  return h.cassgen(dir, name, ...tape, '--dropout', `${at},0.03`);
}

// The take as a sound card would have written it: 16-bit stereo, at 48 kHz
// or at 44.1 kHz. (The page resamples with its own resampler, cassinfo
// with libsoxr: their samples differ a little at 48 kHz.)
function wide(path, dir, name, rate = '48000') {
  return h.soxCopy(path, dir, name, ['-r', rate, '-b', '16', '-c', '2']);
}

const offers = (page) => page.locator('#merges article.merge');

async function offersShown(page) {
  return offers(page).evaluateAll((articles) => articles.map((a) => JSON.parse(a.dataset.takes)));
}

// Presses the offer's Merge from the keyboard and waits for what it shows.
async function mergeFromKeyboard(page) {
  const button = offers(page).locator('button.merge');
  await button.focus();
  await page.keyboard.press('Enter');
  await offers(page).locator('section.merged[data-verdict]').waitFor({ timeout: 120000 });
  return offers(page).locator('section.merged').evaluate((section) => ({
    verdict: section.dataset.verdict,
    verdictLine: section.querySelector('.verdict-line').textContent,
    doubt: section.querySelector('.doubt-line')?.textContent ?? null,
    takes: [...section.querySelectorAll('ol.takes > li')].map((li) => li.textContent),
    places: [...section.querySelectorAll('table.places tbody tr')].map((tr) => [...tr.children].map((c) => c.textContent)),
    report: section.querySelector('pre.report')?.textContent ?? null,
    downloads: [...section.querySelectorAll('a[download]')].map((a) => a.getAttribute('download')),
    elements: [...section.closest('article').querySelectorAll('*')].map((e) => e.localName),
  }));
}

async function downloadFromOffer(page, fileName, dir) {
  const started = page.waitForEvent('download');
  await offers(page).locator(`a[download=${JSON.stringify(fileName)}]`).click();
  const file = await started;
  const path = join(dir, file.suggestedFilename());
  await file.saveAs(path);
  return { path, bytes: readFileSync(path) };
}

test('two takes damaged in other blocks, one 16-bit stereo, merge to the clean tape\'s image as cassinfo merges them', async () => {
  const dir = mkdtempSync(join(shared.work.dir, 'takes-'));
  const clean = h.cassgen(dir, 'clean.wav', ...tape);
  // A name that a page must not take for markup.
  const first = take(dir, 'take <i onmouseover="window.pwned=1">1.wav', 3.2);
  const raw = take(dir, 'raw.wav', 5.5);
  const second = wide(raw, dir, 'take 2.wav', '44100');
  const right = h.cassdec(clean, dir).image;
  assert.ok(!h.cassdec(first, dir).image.equals(right), 'the first take alone gives a wrong image');
  assert.ok(!h.cassdec(raw, dir).image.equals(right), 'so does the second');
  const native = h.cassinfoMerge([first, second]);
  assert.equal(native.merge.verdict, 'converts');
  const firstName = first.split('/').pop();
  const stem = firstName.replace(/\.wav$/, '');
  const { context, page, errors } = await h.open(shared.browser, h.fileUrl);
  try {
    await h.give(page, [first, second], [firstName, 'take 2.wav']);
    assert.deepEqual(await offersShown(page), [[firstName, 'take 2.wav']]);
    assert.equal(await offers(page).locator('h2 .name').textContent(), 'Takes of TAKES');
    const shown = await mergeFromKeyboard(page);
    assert.equal(shown.verdict, 'converts', shown.verdictLine);
    assert.equal(shown.verdictLine, native.merge.verdict_line);
    assert.deepEqual(shown.downloads, [`${stem}.merged.bin`, `${stem}.merged.wav`], 'the image first');
    assert.deepEqual(shown.takes, native.merge.takes.map((t) => `${t.file}, ${t.read}`));
    assert.match(shown.takes[1], /converted to unsigned 8-bit, mono, 44,100 Hz$/);
    // The table: each block, the take it came from (by its number and
    // name) and why, as cassinfo tells it; both takes give some.
    assert.deepEqual(shown.places, native.merge.places.map((p) => [p.name, `${p.take}: ${native.merge.takes[p.take - 1].file}`, p.why]));
    assert.deepEqual(shown.places.map((p) => p[0]), ['header', ...[1, 2, 3, 4, 5, 6].map((n) => `block ${n}`)]);
    assert.deepEqual(new Set(native.merge.places.map((p) => p.take)), new Set([1, 2]));
    assert.equal(shown.doubt, 'Every part is read cleanly by at least one take.');
    const saved = mkdtempSync(join(dir, 'saved-'));
    const image = await downloadFromOffer(page, `${stem}.merged.bin`, saved);
    const wav = await downloadFromOffer(page, `${stem}.merged.wav`, saved);
    assert.ok(image.bytes.equals(right), 'the image is the clean tape\'s');
    assert.ok(wav.bytes.equals(native.wav), 'the recording is cassinfo --merge\'s, byte for byte');
    const converted = h.cassdec(wav.path, dir);
    assert.ok(converted.image.equals(right), 'cassdec converts the recording to the same image');
    assert.equal(shown.report, converted.printed, 'the lines cassdec prints');
    assert.deepEqual(shown.elements.filter((e) => !['h2', 'h3', 'span', 'p', 'button', 'section', 'a', 'ol', 'li', 'table',
      'thead', 'tbody', 'tr', 'th', 'td', 'pre'].includes(e)), []);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a take of another tape, in another format, is refused as cassinfo refuses it, its name shown as text', async () => {
  const dir = mkdtempSync(join(shared.work.dir, 'other-'));
  const first = take(dir, 'first.wav', 3.2);
  const otherRaw = h.cassgen(dir, 'other-raw.wav', '--sampled', '--layout', 'B', '--name', 'OTHER', '--body-size', '1536');
  const other = wide(otherRaw, dir, '<img src=x onerror="window.pwned=1">.wav');
  const otherName = other.split('/').pop();
  const native = h.cassinfoMerge([first, other]);
  assert.equal(native.merge.written, false);
  assert.match(native.merge.error, /^the takes are not of one tape: /);
  const { context, page, errors } = await h.open(shared.browser, shared.server.url);
  try {
    await h.give(page, [first, other], ['first.wav', otherName]);
    // Its header is unknown until it is converted: it may be a take.
    assert.deepEqual(await offersShown(page), [['first.wav', otherName]]);
    const shown = await mergeFromKeyboard(page);
    assert.equal(shown.verdict, 'fails');
    assert.equal(shown.verdictLine, `Nothing merged: ${native.merge.error}`);
    assert.ok(shown.verdictLine.includes(otherName), 'the take is named');
    assert.deepEqual(shown.downloads, []);
    assert.deepEqual(shown.places, []);
    assert.deepEqual(shown.elements.filter((e) => e === 'img'), [], 'the name made no image');
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('no merge is offered for one recording, nor for recordings of two tapes, nor one in another format among them; a second take brings it', async () => {
  const dir = mkdtempSync(join(shared.work.dir, 'offers-'));
  const first = take(dir, 'first.wav', 3.2);
  const other = h.cassgen(dir, 'other.wav', '--sampled', '--layout', 'B', '--name', 'OTHER', '--body-size', '1536');
  const again = h.cassgen(dir, 'again.wav', ...tape, '--speed', '1.05');
  const wideOne = wide(first, dir, 'wide.wav');
  const { context, page } = await h.open(shared.browser, shared.server.url);
  try {
    await h.give(page, [first], ['first.wav']);
    assert.deepEqual(await offersShown(page), [], 'one recording');
    assert.equal(await page.locator('#merges').isHidden(), true);
    await h.give(page, [other], ['other.wav']);
    assert.deepEqual(await offersShown(page), [], 'two tapes');
    // Among takes of two tapes, one in another format may be of either.
    await h.give(page, [wideOne], ['wide.wav']);
    assert.deepEqual(await offersShown(page), [], 'two tapes and one unknown');
    await h.give(page, [again], ['again.wav']);
    assert.deepEqual(await offersShown(page), [['first.wav', 'again.wav']],
      'two takes of TAKES, and not OTHER, nor the one in another format');
    assert.equal(await offers(page).locator('button.merge').getAttribute('aria-label'), 'Merge first.wav and again.wav');
    // A take given again replaces its row, and the offer stays one.
    await h.give(page, [again], ['again.wav']);
    assert.deepEqual(await offersShown(page), [['first.wav', 'again.wav']]);
  } finally {
    await context.close();
  }
});

test('two takes of a side of two programs: a merge for each program\'s rows, none for the sides', async () => {
  const dir = mkdtempSync(join(shared.work.dir, 'sides-'));
  const one = h.cassgen(dir, 'one.wav', '--sampled', '--layout', 'B', '--name', 'ONE', '--body-size', '700');
  const two = h.cassgen(dir, 'two.wav', '--sampled', '--layout', 'O', '--name', 'TWO', '--body-size', '1000');
  const parts = [{ path: one, gap: 'silence', seconds: 1 }, { path: two, gap: 'silence', seconds: 1 }];
  const first = h.side(dir, 'a.wav', parts);
  const second = h.side(dir, 'b.wav', parts);
  const programs = (path) => h.cassinfo(path).programs.map((p) => p.file);
  const [a1, a2] = programs(first);
  const [b1, b2] = programs(second);
  const { context, page } = await h.open(shared.browser, shared.server.url);
  try {
    await h.give(page, [first, second], ['a.wav', 'b.wav', a1, a2, b1, b2]);
    assert.deepEqual(await offersShown(page), [[a1, b1], [a2, b2]]);
    const button = offers(page).first().locator('button.merge');
    await button.focus();
    await page.keyboard.press('Enter');
    const merged = offers(page).first().locator('section.merged[data-verdict]');
    await merged.waitFor({ timeout: 120000 });
    assert.equal(await merged.getAttribute('data-verdict'), 'converts');
    const saved = mkdtempSync(join(dir, 'saved-'));
    const stem = a1.replace(/\.wav$/, '');
    const started = page.waitForEvent('download');
    await offers(page).first().locator(`a[download=${JSON.stringify(`${stem}.merged.bin`)}]`).click();
    const file = await started;
    await file.saveAs(join(saved, 'image.bin'));
    assert.ok(readFileSync(join(saved, 'image.bin')).equals(h.cassdec(one, dir).image), 'the first program\'s image');
  } finally {
    await context.close();
  }
});
