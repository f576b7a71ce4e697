// A whole side, about 120 MB: memory grows to hold it, the page stays
// responsive while the worker reads and converts it, and the progress bar
// moves. The result is cassdec's. A file that goes away before the worker
// reads it gets cassdec's answer to a file it cannot open.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { test } from 'node:test';
import * as h from './harness.mjs';

const shared = h.setUp();

test('a whole side converts in the page, which stays responsive and shows its progress; a file gone before it is read fails', async (t) => {
  const side = h.cassgen(shared.work.dir, 'side.wav', '--layout', 'B', '--name', 'FULLTAPE', '--body-size', '51200',
    '--sampled', '--hiss-seconds', '2400');
  const started = performance.now();
  const expected = h.cassdec(side, shared.work.dir);
  const native = performance.now() - started;
  const { context, page, errors } = await h.open(shared.browser, shared.server.url);
  try {
    // Notes each value the progress bar takes, and the longest the page's
    // own thread goes without running a timer.
    await page.evaluate(() => {
      window.progressValues = [];
      new MutationObserver((changes) => {
        for (const change of changes) {
          if (change.target.localName === 'progress') window.progressValues.push(change.target.getAttribute('value'));
        }
      }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['value'] });
      window.longestGap = 0;
      let last = performance.now();
      setInterval(() => {
        const now = performance.now();
        window.longestGap = Math.max(window.longestGap, now - last);
        last = now;
      }, 10);
    });
    // A file that is gone by the time the worker comes to it, behind the side.
    const doomed = h.copy(`${h.examples}/demo.wav`, shared.work.dir, 'gone.wav');
    const given = performance.now();
    await page.locator('input[type=file]#files').setInputFiles([side, doomed]);
    rmSync(doomed);
    await h.give(page, [], ['side.wav']);
    const inPage = performance.now() - given;
    const row = await h.shown(page, 'side.wav');
    assert.equal(row.report, expected.printed);
    assert.equal(row.verdict, 'converts');
    const file = await h.download(page, 'side.wav');
    assert.ok(file.bytes.equals(expected.image), 'the image is cassdec\'s, byte for byte');

    const values = await page.evaluate(() => window.progressValues);
    assert.ok(values.some((v) => v !== null && Number(v) > 0 && Number(v) < 1), `progress seen: ${values}`);
    const gap = await page.evaluate(() => window.longestGap);
    t.diagnostic(`side of ${(expected.image.length)} image bytes: native cassdec ${native.toFixed(0)} ms, ` +
      `page ${inPage.toFixed(0)} ms from the file given to its row; longest pause of the page's thread ${gap.toFixed(0)} ms`);
    assert.ok(gap < 1000, `the page's thread paused ${gap} ms`);
    await h.give(page, [], ['gone.wav']);
    const gone = await h.shown(page, 'gone.wav');
    assert.equal(gone.report, 'Unable to open gone.wav for reading\n');
    assert.equal(gone.verdict, 'fails');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
