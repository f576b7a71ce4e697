// The page from the keyboard and through the accessibility tree, on a
// phone's width and a desktop's: every control has its role and its name,
// Tab reaches them in the order they are read, what the page is doing is
// told in a live region, and nothing but the picture scrolls sideways.
import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import * as h from './harness.mjs';

const work = h.scratch();
after(() => work.remove());

// The names of what Tab reaches, in order, `count` presses from `from`.
async function tabOrder(page, from, count) {
  await page.locator(from).focus();
  const names = [];
  for (let i = 0; i < count; i++) {
    await page.keyboard.press('Tab');
    names.push(await page.evaluate(() => {
      const e = document.activeElement;
      return `${e.localName} ${e.getAttribute('aria-label') || e.textContent.trim()}`;
    }));
  }
  return names;
}

// What the live region says, each time it changes.
async function watchStatus(page) {
  await page.evaluate(() => {
    window.said = [];
    new MutationObserver(() => window.said.push(document.getElementById('progress').textContent))
      .observe(document.getElementById('progress'), { childList: true, characterData: true, subtree: true });
  });
}

// What is written in the failures' red outside a failing row or repair
// (whichever of the two is nearer), and whether a repair is still working.
function redOf(page) {
  return page.evaluate(() => {
    const red = getComputedStyle(document.querySelector('.row[data-verdict="fails"] > h2 .verdict')).color;
    const notFailing = [...document.querySelectorAll('body *')].filter((e) => e.childElementCount === 0 &&
      e.textContent.trim() !== '' && getComputedStyle(e).color === red &&
      e.closest('section.repair, .row')?.dataset.verdict !== 'fails').map((e) => e.textContent);
    return { notFailing, working: document.querySelector('section.repair:not([data-verdict])') !== null };
  });
}

describe('the page from the keyboard and the accessibility tree', () => {
  const tape = h.cassgen(work.dir, 'deck.wav', '--sampled', '--name', 'DECK', '--body-size', '200');
  const deck = h.withSilence(tape, work.dir, 'deck padded.wav', 0.5, 3);
  const deckSeconds = (statSync(tape).size - 44) / 44100;
  let browser;
  before(async () => { browser = await h.launch(h.captureFrom(deck)); });
  after(async () => { await browser?.close(); });

  for (const width of [390, 1280]) {
    test(`at ${width} px`, async () => {
      const { context, page, errors } = await h.open(browser, h.fileUrl, { permissions: ['microphone'] });
      try {
        await page.setViewportSize({ width, height: 900 });
        // The controls by role and name, before anything is given.
        assert.equal(await page.getByRole('heading', { level: 1, name: 'cassdec' }).count(), 1);
        assert.equal(await page.getByLabel('Drop WAV files here, or choose them:').count(), 1);
        assert.equal(await page.getByRole('button', { name: 'Record' }).isEnabled(), true);
        assert.equal(await page.getByRole('button', { name: 'Stop' }).isDisabled(), true);
        assert.equal(await page.getByRole('meter', { name: 'Level' }).count(), 1);
        assert.equal(await page.getByRole('img', { name: 'Cycle lengths in the last second: none' }).count(), 1);
        assert.equal(await page.getByRole('status').count(), 2, 'the recorder\'s and the files\'');
        assert.equal(await page.getByRole('region', { name: 'Results' }).count(), 1);

        await watchStatus(page);
        await h.give(page, [h.copy(`${h.examples}/damaged.wav`, work.dir, 'damaged.wav'),
          h.copy(`${h.examples}/demo.wav`, work.dir, 'demo.wav'),
          h.otherFormat(work.dir, 'stereo.wav', { rate: 48000, bits: 16, channels: 2 })],
        ['damaged.wav', 'demo.wav', 'stereo.wav']);
        const said = await page.evaluate(() => window.said);
        for (const line of ['Reading damaged.wav, demo.wav, stereo.wav', 'Converting demo.wav', 'damaged.wav: fails. cassdec writes no image ' +
          'from this recording: press Repair to look for a copy that converts.',
        'demo.wav: converts. Download the image:']) {
          assert.ok(said.includes(line), `told: ${line} (${JSON.stringify(said)})`);
        }
        // Each row is an article named by its heading, which leads with its step.
        const damaged = page.getByRole('article', { name: 'damaged.wav fails' });
        assert.equal(await damaged.getByRole('button', { name: 'Repair damaged.wav' }).count(), 1);
        const demo = page.getByRole('article', { name: 'demo.wav converts' });
        assert.equal(await demo.getByRole('link', { name: 'Download demo.bin (768 bytes)' }).count(), 1);
        assert.equal(await damaged.getByRole('img', { name: /^Picture of damaged\.wav/ }).count(), 1);

        // Tab goes from the file input to Record (Stop is off), to each row's
        // first step and to its command lines, past (on a phone) each
        // picture, which scrolls there.
        const picture = (name) => (width < 480 ? [`div The picture of ${name}`] : []);
        const order = ['button Record', 'button Repair damaged.wav', ...picture('damaged.wav'),
          'a Download demo.bin (768 bytes)', ...picture('demo.wav'), 'button Repair stereo.wav', ...picture('stereo.wav'),
          'summary For the command line'];
        assert.deepEqual(await tabOrder(page, '#files', order.length), order);
        // The command lines open from the keyboard.
        const commands = page.locator('[data-file="stereo.wav"] details.command-line code.command').first();
        assert.equal(await commands.isVisible(), false, 'closed at first');
        await page.keyboard.press('Enter');
        assert.equal(await commands.isVisible(), true);
        assert.match(await commands.textContent(), /^(sox|ffmpeg) /);

        // Nothing but the picture scrolls sideways; on a phone the picture is
        // at its own size, and scrolls in its frame.
        const sizes = await page.evaluate(() => {
          const frame = document.querySelector('[data-file="damaged.wav"] .picture-frame');
          const picture = frame.querySelector('img');
          return { page: document.documentElement.scrollWidth, frame: frame.clientWidth, scroll: frame.scrollWidth,
            shown: picture.getBoundingClientRect().width, natural: picture.naturalWidth };
        });
        assert.ok(sizes.page <= width, `the page is ${sizes.page} px wide`);
        if (width < 480) {
          assert.equal(sizes.shown, sizes.natural, 'the picture at its own size');
          assert.ok(sizes.scroll > sizes.frame, 'and its frame scrolls');
        } else {
          assert.ok(sizes.shown <= sizes.frame, 'the picture fits');
        }

        // The repair from the keyboard: told while it runs and when it is done.
        await damaged.getByRole('button', { name: 'Repair damaged.wav' }).focus();
        await page.keyboard.press('Enter');
        const busy = await redOf(page);
        await page.locator('[data-file="damaged.wav"] section.repair[data-verdict]').waitFor({ timeout: 120000 });
        assert.ok(busy.working, 'looked while the repair was still working');
        assert.deepEqual(busy.notFailing, [], 'nothing in progress is red');
        assert.deepEqual((await redOf(page)).notFailing, [], 'red only where something failed');
        const repairSaid = await page.evaluate(() => window.said);
        assert.ok(repairSaid.some((line) => /^(Reading damaged\.wav for the repair|Repairing damaged\.wav)$/.test(line)));
        assert.match(repairSaid.at(-1), /^The repair of damaged\.wav: /);

        // Recording from the keyboard: Stop takes the focus, the meter and the
        // histogram's name follow the tape, and Record takes it back.
        await page.getByRole('button', { name: 'Record' }).focus();
        await page.keyboard.press('Enter');
        await page.locator('#recorder[data-state="recording"]').waitFor({ timeout: 10000 });
        const started = Date.now();
        assert.equal(await page.evaluate(() => document.activeElement.id), 'stop');
        await page.getByRole('img', { name: /^Cycle lengths in the last second: \d+ cycles/ }).waitFor({ timeout: 10000 });
        assert.match(await page.getByRole('status').first().textContent(), /^Recording at 44,100 Hz/);
        const meter = page.getByRole('meter', { name: 'Level' });
        await page.waitForFunction(() => document.getElementById('level').value > 0.5);
        assert.match(await meter.getAttribute('aria-valuetext'), /^\d+%, good$/, 'the level in words too');
        await page.waitForTimeout((0.5 + deckSeconds + 0.5) * 1000 - (Date.now() - started));
        await page.keyboard.press('Enter');
        await page.locator('[data-file^="recording-"][data-verdict]:not([data-side])').waitFor({ timeout: 120000 });
        assert.equal(await page.evaluate(() => document.activeElement.id), 'record');
        assert.match(await page.locator('#progress').textContent(), /^recording-[\d-]+\.wav: converts\. Download the image:$/);
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }
});
