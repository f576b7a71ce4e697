// The recorder's arithmetic, run on its own in Node: the samples Chromium
// gives come back as the 8-bit or 16-bit values they were, the WAV it
// writes is cassgen's file byte for byte, and the checks flag a lost chunk
// or a run of silence put in by the browser, and nothing in a whole tape.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { runInNewContext } from 'node:vm';
import { after, describe, test } from 'node:test';
import * as h from './harness.mjs';

const R = (() => {
  const sandbox = {};
  runInNewContext(`${readFileSync(join(h.pageDir, 'recording.js'), 'utf8')}\nthis.R = cassdecRecording;`, sandbox);
  return sandbox.R;
})();

const work = h.scratch();
after(() => work.remove());

// The 8-bit value v as Chromium hands it to the page: a 32-bit float,
// scaled by 1/127 above the centre and 1/128 below.
function chromiumFloat(v) {
  return Math.fround(v > 128 ? (v - 128) / 127 : (v - 128) / 128);
}

// A recording's samples as the browser gives them, in chunks of 441 with
// their timestamps in microseconds.
function* chunks(floats, rate = 44100, size = 441) {
  for (let at = 0; at < floats.length; at += size) {
    yield { samples: floats.subarray(at, at + size), timestamp: 1000 + (at * 1e6) / rate };
  }
}

function tapeFloats(...args) {
  const bytes = readFileSync(h.cassgen(work.dir, `tape${args.join('')}.wav`, ...args)).subarray(44);
  return Float32Array.from(bytes, chromiumFloat);
}

function notesOf(stream, rate = 44100) {
  const checks = R.checks(rate);
  for (const { samples, timestamp } of stream) checks.chunk(samples, timestamp);
  return [...checks.finish()];  // an array of this realm, for deepEqual
}

describe('the samples', () => {
  test('every 8-bit value comes back whole, and every 16-bit one', () => {
    for (let v = 0; v < 256; v++) assert.equal(R.eightBit(chromiumFloat(v)), v, `8-bit ${v}`);
    for (let v = -32768; v < 32768; v++) {
      const got = R.sixteenBit(Math.fround(v / 32768));
      if (got !== v) assert.equal(got, v, `16-bit ${v}`);
    }
    // Beyond full scale (a resampler overshoots): clamped, not wrapped.
    assert.deepEqual([R.eightBit(1.02), R.eightBit(-1.02), R.sixteenBit(1.02), R.sixteenBit(-1.02)], [255, 0, 32767, -32768]);
  });

  test('the 8-bit WAV of a tape is cassgen\'s file, byte for byte; the 16-bit one holds its samples', () => {
    const file = readFileSync(h.cassgen(work.dir, 'wav.wav', '--sampled', '--name', 'WAV', '--body-size', '100'));
    const samples = Uint8Array.from(file.subarray(44));
    const parts = [samples.subarray(0, 1000), samples.subarray(1000)];
    assert.ok(Buffer.from(R.wav(parts, 44100, 8)).equals(file));
    const wide = Buffer.from(R.wav([Int16Array.of(-32768, -1, 0, 1, 32767)], 48000, 16));
    assert.deepEqual([wide.toString('latin1', 0, 4), wide.readUInt32LE(4), wide.toString('latin1', 8, 16)],
      ['RIFF', wide.length - 8, 'WAVEfmt ']);
    assert.deepEqual([1, 2, 3, 4, 5, 6].map((i) => [0, 20, 22, 24, 28, 32, 34][i]).map((at, i) =>
      (i === 2 || i === 3 ? wide.readUInt32LE(at) : wide.readUInt16LE(at))), [1, 1, 48000, 96000, 2, 16]);
    assert.equal(wide.readUInt32LE(40), 10);
    assert.deepEqual([0, 1, 2, 3, 4].map((i) => wide.readInt16LE(44 + 2 * i)), [-32768, -1, 0, 1, 32767]);
  });

  test('the recording is named for its local date and time, with nothing a file name cannot hold', () => {
    assert.equal(R.fileName(new Date(2026, 0, 2, 3, 4, 5)), 'recording-2026-01-02-030405.wav');
    assert.equal(R.fileName(new Date(1999, 11, 31, 23, 59, 59)), 'recording-1999-12-31-235959.wav');
  });
});

describe('the checks for lost and made-up samples', () => {
  const layouts = [['--layout', 'B'], ['--layout', 'O'], ['--layout', 'DATA'], ['--hiss-seconds', '1'],
    ['--dropout', '1.5,0.2'], ['--noise', '40', '--amplitude', '50']];
  const tapes = layouts.map((args) => tapeFloats('--sampled', '--name', 'CHECK', '--body-size', '800', ...args));

  test('a whole tape, with silence before and after, gives no note', () => {
    for (const [i, floats] of tapes.entries()) {
      const padded = new Float32Array(floats.length + 2 * 44100);
      padded.set(floats, 44100);
      assert.deepEqual(notesOf(chunks(padded)), [], `${layouts[i].join(' ')}`);
    }
  });

  test('a timestamp that jitters gives no note; one that jumps a chunk names the samples lost', () => {
    const floats = tapes[0];
    const jitter = [...chunks(floats)].map((c, i) => ({ ...c, timestamp: c.timestamp + (i % 3) * 100 }));
    assert.deepEqual(notesOf(jitter), []);
    const lost = [...chunks(floats)].filter((c, i) => i !== 100);
    assert.deepEqual(notesOf(lost), ['About 441 samples were lost at 1.00 s: the browser skipped them.']);
    const twice = [...chunks(floats)];
    twice.splice(50, 0, twice[50]);
    assert.deepEqual(notesOf(twice), ['About 441 samples arrived twice at 0.51 s.']);
  });

  test('a run of exact silence inside the signal is named, wherever it falls; a short one is not', () => {
    for (const [i, floats] of tapes.entries()) {
      // (Not in the dropout, 1.5 s to 1.7 s: a run there has no signal
      // beside it to tell it from the tape's own quiet.)
      for (const [at, length] of [[44100, 441], [100000, 128], [90017, 441]]) {
        const broken = new Float32Array(floats.length + length);
        broken.set(floats.subarray(0, at));
        broken.set(floats.subarray(at), at + length);
        const notes = notesOf(chunks(broken));
        assert.equal(notes.length, 1, `${layouts[i].join(' ')}, ${length} at ${at}: ${notes}`);
        // The run counts the zeros put in and any of the tape's own exact
        // centre values beside them.
        const [, counted, seconds] = /^(\d+) samples of exact silence at ([\d.]+) s/.exec(notes[0]);
        assert.ok(Number(counted) >= length && Number(counted) < length + 8, notes[0]);
        assert.ok(Math.abs(Number(seconds) - at / 44100) < 0.01, notes[0]);
      }
      const short = new Float32Array(floats.length + 8);
      short.set(floats.subarray(0, 50000));
      short.set(floats.subarray(50000), 50008);
      assert.deepEqual(notesOf(chunks(short)), [], 'eight zeros are the tape\'s own');
    }
  });

  test('input the browser had none for is counted', () => {
    const checks = R.checks(44100);
    checks.chunk(tapes[0].subarray(0, 441), null);
    checks.nothing(128);
    checks.nothing(128);
    assert.deepEqual([...checks.finish()], ['The input gave nothing for 256 samples: the browser filled them with silence.']);
  });
});

test('the level in words', () => {
  assert.deepEqual([[0, false], [0.099, false], [0.1, false], [0.9, false], [0.9, true]].map(([peak, clipped]) =>
    R.levelWords(peak, clipped)), ['too quiet: turn the volume up', 'too quiet: turn the volume up', 'good', 'good',
    'clipping: turn the volume down']);
  assert.deepEqual([1, -1, 0.999, chromiumFloat(255), chromiumFloat(0), chromiumFloat(254)].map(R.isClipped),
    [true, true, false, true, true, false]);
});
