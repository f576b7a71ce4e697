// Takes the README's pictures of the page, docs/web-page.png at 1280 px and
// docs/web-page-390.png at a phone's 390 px: three results (one that
// converts, one that fails, one in a format cassdec refuses, repaired) and
// a tape being recorded from the browser's fake capture device, in its
// leader.
// Run from the web preset's build, with the tests' settings:
//   CASSDEC_PAGE=build/web/web/page CASSDEC=build/web/native/cassdec \
//   CASSGEN=build/web/native/cassgen CASSINFO=build/web/native/cassinfo \
//   CASSDEC_EXAMPLES=examples node web/screenshot.mjs docs/web-page.png
import * as h from './tests/harness.mjs';

const out = process.argv[2];
const work = h.scratch();
const deck = h.withSilence(h.cassgen(work.dir, 'deck.wav', '--sampled', '--name', 'DECK', '--body-size', '4000'),
  work.dir, 'deck padded.wav', 0.5, 1);
const browser = await h.launch(h.captureFrom(deck));
try {
  for (const [width, path] of [[1280, out], [390, out.replace(/\.png$/, '-390.png')]]) {
    const { context, page } = await h.open(browser, h.fileUrl, { permissions: ['microphone'] });
    await page.setViewportSize({ width, height: 800 });
    const files = [
      h.copy(`${h.examples}/demo.wav`, work.dir, 'demo.wav'),
      h.copy(`${h.examples}/damaged.wav`, work.dir, 'damaged.wav'),
      h.soxCopy(h.cassgen(work.dir, 'side A.wav', '--sampled', '--layout', 'O', '--name', 'SIDE A', '--body-size', '900'),
        work.dir, 'side A 48k stereo.wav', ['-r', '48000', '-b', '16', '-c', '2']),
    ];
    await h.give(page, files, ['demo.wav', 'damaged.wav', 'side A 48k stereo.wav']);
    await h.repairFromKeyboard(page, 'side A 48k stereo.wav');
    await page.locator('button#record').click();
    await page.locator('#recorder[data-state="recording"]').waitFor();
    await page.waitForTimeout(2500);  // into the leader: the level and the cycles are up
    await page.screenshot({ path, fullPage: true });
    await context.close();
  }
} finally {
  await browser.close();
  work.remove();
}
