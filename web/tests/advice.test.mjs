// The page's words for cassinfo's analysis, run on their own in Node: the
// first step of each kind of row, and the findings without the command
// line's options.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { runInNewContext } from 'node:vm';
import { test } from 'node:test';
import * as h from './harness.mjs';

const A = (() => {
  const sandbox = {};
  runInNewContext(`${readFileSync(join(h.pageDir, 'advice.js'), 'utf8')}\nthis.A = cassdecAdvice;`, sandbox);
  return sandbox.A;
})();

test('each kind of row leads with its step: the image to download, or Repair', () => {
  const finding = (code) => ({ code, message: '', commands: [] });
  const cases = [
    [{ verdict: 'converts', findings: [] }, 'download', /^Download the image/],
    [{ verdict: 'converts', findings: [finding('level')] }, 'download', /^Download the image/],
    [{ verdict: 'suspect', findings: [finding('noise')] }, 'repair', /probably wrong: press Repair/],
    [{ verdict: 'fails', findings: [finding('spacing')] }, 'repair', /no image .*press Repair/],
    [{ verdict: 'fails', findings: [finding('format')] }, 'repair', /does not read this format: press Repair, which converts it/],
  ];
  for (const [analysis, action, text] of cases) {
    const step = A.nextStep(analysis);
    assert.equal(step.action, action, JSON.stringify(analysis));
    assert.match(step.text, text);
  }
});

test('findings speak of the page: its picture and its Repair, not options and commands', () => {
  const cases = [
    ['431 cycles inside the data (in block 1) count 6 samples or fewer, too short for either bit: noise or a dropout ' +
      'added bits there, or split a cycle in two. See where with --svg or --list=cycles.', true,
    '431 cycles inside the data (in block 1) count 6 samples or fewer, too short for either bit: noise or a dropout ' +
      'added bits there, or split a cycle in two. The picture marks where.'],
    ['cassdec refuses 2 channels, 48000 Hz, 16 bits: convert it to unsigned 8-bit, mono, 44,100 Hz, then run cassdec ' +
      'on the copy.', true, 'cassdec refuses 2 channels, 48000 Hz, 16 bits: Repair converts it.'],
    ['80% of the samples where the signal is lie in the dead zone (118 to 138): the recording is too quiet. Raise its ' +
      'level, for example with sox\'s gain -n.', true,
    '80% of the samples where the signal is lie in the dead zone (118 to 138): the recording is too quiet. Raise its ' +
      'level: Repair does.'],
    ['70% of the samples outside the dead zone lie above the centre: the signal is off-centre. Remove the offset, for ' +
      'example with sox\'s highpass 10.', false,
    '70% of the samples outside the dead zone lie above the centre: the signal is off-centre. Remove the offset.'],
    ['Block 2 begins 9970 bits after the one before it.', true, 'Block 2 begins 9970 bits after the one before it.'],
  ];
  for (const [message, repairable, expected] of cases) assert.equal(A.pageMessage(message, repairable), expected);
});

test('the picture\'s list of findings speaks of the picture, and nothing else in it changes', () => {
  const svg = '<text x="1">2 00:01.701 noise (damage): split a cycle in two. See where with --svg or --list=cycles.</text>' +
    '<text x="2">see --svg</text>';
  assert.equal(A.pagePicture(svg), '<text x="1">2 00:01.701 noise (damage): split a cycle in two. The picture marks ' +
    'where.</text><text x="2">see --svg</text>');
});
