// What the recorder does with the samples, apart from the page: the WAV it
// writes, the checks that no sample went missing or was made up, the level
// and the lengths of the cycles. Samples arrive as the browser gives them,
// floats from -1 to 1.
'use strict';

const cassdecRecording = (() => {
  // The rate and format cassdec reads.
  const cassdecRate = 44100;

  // A sample as the 8-bit value it came from. Chromium turns 8-bit input v
  // into (v - 128) / 127 above the centre and (v - 128) / 128 below it, so
  // this gives every such sample back whole; anything finer is rounded.
  function eightBit(x) {
    const v = 128 + Math.round(x > 0 ? x * 127 : x * 128);
    return v < 0 ? 0 : v > 255 ? 255 : v;
  }

  // A sample as a 16-bit value, for a device at another rate: the copy the
  // repair reads.
  function sixteenBit(x) {
    const v = Math.round(x * 32768);
    return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
  }

  // A mono PCM WAV file of the sample chunks (Uint8Array for 8 bits,
  // Int16Array for 16) at `rate`.
  function wav(chunks, rate, bits) {
    const bytesPerSample = bits / 8;
    let length = 0;
    for (const chunk of chunks) length += chunk.length * bytesPerSample;
    const file = new Uint8Array(44 + length);
    const view = new DataView(file.buffer);
    const text = (at, s) => {
      for (let i = 0; i < s.length; i++) file[at + i] = s.charCodeAt(i);
    };
    text(0, 'RIFF');
    view.setUint32(4, 36 + length, true);
    text(8, 'WAVEfmt ');
    view.setUint32(16, 16, true);
    view.setUint16(20, 1, true);  // PCM
    view.setUint16(22, 1, true);  // mono
    view.setUint32(24, rate, true);
    view.setUint32(28, rate * bytesPerSample, true);
    view.setUint16(32, bytesPerSample, true);
    view.setUint16(34, bits, true);
    text(36, 'data');
    view.setUint32(40, length, true);
    let at = 44;
    for (const chunk of chunks) {
      if (bits === 8) {
        file.set(chunk, at);
      } else {
        for (let i = 0; i < chunk.length; i++) view.setInt16(at + 2 * i, chunk[i], true);
      }
      at += chunk.length * bytesPerSample;
    }
    return file;
  }

  // recording-YYYY-MM-DD-HHMMSS.wav, in local time.
  function fileName(date) {
    const two = (n) => String(n).padStart(2, '0');
    return `recording-${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}-` +
      `${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}.wav`;
  }

  function seconds(samples, rate) {
    return `${(samples / rate).toFixed(2)} s`;
  }

  // Watches the samples for any the browser lost or made up, chunk by chunk.
  // A chunk's timestamp (microseconds, when the browser gives one) must
  // follow the last chunk's by its length; a run of exact zeros with the
  // signal on both sides is not what a deck sends (its quietest stretch
  // still has noise in it), but what a browser puts in when its input ran
  // dry. The tape's own silences are not flagged: they do not start and end
  // at full swing.
  const slip = 3000;  // microseconds a timestamp may stray (a real clock jitters)
  const shortestRun = 32;
  const near = 64;  // samples from the run's ends to the signal
  const loud = 8 / 128;

  function checks(rate) {
    const notes = [];
    let count = 0;  // samples so far
    let expected = null;  // the next chunk's timestamp
    let lastLoud = -Infinity;
    let runStart = -1;
    let pending = null;  // a run that had the signal before it, waiting for the signal after
    let stretch = 0;  // samples the browser gave nothing for

    function chunk(samples, timestamp) {
      if (timestamp !== undefined && timestamp !== null) {
        if (expected !== null && Math.abs(timestamp - expected) > slip) {
          const missing = Math.round(((timestamp - expected) * rate) / 1e6);
          notes.push(missing > 0
            ? `About ${missing} samples were lost at ${seconds(count, rate)}: the browser skipped them.`
            : `About ${-missing} samples arrived twice at ${seconds(count, rate)}.`);
        }
        expected = timestamp + (samples.length * 1e6) / rate;
      }
      for (let j = 0; j < samples.length; j++) {
        const i = count + j;
        const x = samples[j];
        if (x === 0) {
          if (runStart < 0) runStart = i;
          continue;
        }
        if (runStart >= 0) {
          if (i - runStart >= shortestRun && runStart - lastLoud <= near) {
            pending = { start: runStart, end: i };
          }
          runStart = -1;
        }
        if (pending && i - pending.end > near) pending = null;
        if (x >= loud || x <= -loud) {
          if (pending) {
            notes.push(`${pending.end - pending.start} samples of exact silence at ${seconds(pending.start, rate)}, ` +
              'in the middle of the signal: the browser put them in, and the image after them may be wrong.');
            pending = null;
          }
          lastLoud = i;
        }
      }
      count += samples.length;
    }

    // `length` samples that the browser had no input for.
    function nothing(length) {
      stretch += length;
      count += length;
    }

    function finish() {
      if (stretch > 0) notes.push(`The input gave nothing for ${stretch} samples: the browser filled them with silence.`);
      return notes;
    }

    return { chunk, nothing, finish };
  }

  // The level in words: a peak under 0.1 (13 steps of 8 bits) leaves the
  // signal close to cassdec's dead zone; a sample at full scale is clipped.
  const quietPeak = 0.1;
  function levelWords(peak, clipped) {
    if (clipped) return 'clipping: turn the volume down';
    if (peak < quietPeak) return 'too quiet: turn the volume up';
    return 'good';
  }

  function isClipped(x) {
    return x >= 1 || x <= -1;
  }

  // The lengths of the cycles, from one upward crossing to the next, with
  // a little hysteresis about the centre, in samples at 44,100 Hz as the
  // row's picture counts them: a histogram of lengths 0 to 60, the last bin
  // holding the longer ones too.
  const hysteresis = 1.5 / 128;
  const bins = 61;

  function cycles(rate) {
    let high = false;
    let since = -1;  // samples since the last upward crossing, -1 before the first
    function feed(samples, histogram) {
      for (const x of samples) {
        if (since >= 0) since++;
        if (!high && x > hysteresis) {
          high = true;
          if (since > 0) histogram[Math.min(bins - 1, Math.round((since * cassdecRate) / rate))]++;
          since = 0;
        } else if (high && x < -hysteresis) {
          high = false;
        }
      }
    }
    return { feed };
  }

  // The lengths at the histogram's two tallest peaks (a bin taller than
  // its neighbours), tallest first.
  function peaks(histogram) {
    const found = [];
    for (let i = 1; i < histogram.length - 1; i++) {
      if (histogram[i] > 0 && histogram[i] >= histogram[i - 1] && histogram[i] > histogram[i + 1]) found.push(i);
    }
    found.sort((a, b) => histogram[b] - histogram[a]);
    return found.slice(0, 2);
  }

  return { cassdecRate, eightBit, sixteenBit, wav, fileName, checks, levelWords, isClipped, cycles, peaks, bins };
})();
