// The recorder: samples the input device (a cassette deck on the line or
// microphone input) with the browser's processing off, shows the level and
// the cycles while the tape plays, and hands the page a WAV file when it
// stops, as if it had been dropped.
'use strict';

// `take(file, recording)` gives the page the file and what the recorder
// says of it: its bytes to download and its notes.
function cassdecRecorder(take) {
  const R = cassdecRecording;
  const recordButton = document.getElementById('record');
  const stopButton = document.getElementById('stop');
  const meter = document.getElementById('level');
  const words = document.getElementById('level-words');
  const strip = document.getElementById('cycles');
  const status = document.getElementById('record-status');
  const recorder = document.getElementById('recorder');

  const processing = ['echoCancellation', 'noiseSuppression', 'autoGainControl'];
  const processingNames = {
    echoCancellation: 'echo cancellation',
    noiseSuppression: 'noise suppression',
    autoGainControl: 'automatic gain control',
  };
  const constraints = { channelCount: 1, echoCancellation: false, noiseSuppression: false, autoGainControl: false };

  let session = null;

  function say(...lines) {
    status.replaceChildren(...lines.map((line) => {
      const p = document.createElement('p');
      p.textContent = line;
      return p;
    }));
  }

  function refusal(error) {
    if (error && (error.name === 'NotAllowedError' || error.name === 'SecurityError')) {
      return 'The browser did not let the page use the input: allow the microphone for this page ' +
        '(the icon in the address bar, or the site settings), then press Record again.';
    }
    if (error && (error.name === 'NotFoundError' || error.name === 'OverconstrainedError')) {
      return 'The browser found no input device: plug the deck into the line or microphone input, then press Record again.';
    }
    return `The browser could not open the input: ${error}`;
  }

  // What the browser kept of the processing the page turned off.
  function processingNotes(settings) {
    const kept = processing.filter((name) => settings[name] === true);
    const unknown = processing.filter((name) => settings[name] === undefined);
    const notes = [];
    if (kept.length > 0) {
      notes.push(`The browser kept ${kept.map((n) => processingNames[n]).join(', ')} on, which changes the signal: ` +
        'the recording may not convert. Another browser may let the page turn it off.');
    }
    if (unknown.length > 0) {
      notes.push(`The browser does not say whether ${unknown.map((n) => processingNames[n]).join(', ')} is off.`);
    }
    return notes;
  }

  // The level meter and the histogram of cycle lengths, drawn ten times a
  // second from what arrived since; the histogram holds the last second. A
  // tape that plays well shows two narrow peaks, one length twice the other.
  function display(rate) {
    let peak = 0;
    let clipped = false;
    const recent = [];
    let current = new Uint32Array(R.bins);
    const cycles = R.cycles(rate);
    // Drawn at the size it is shown, so that its writing stays readable on
    // a narrow screen.
    if (strip.clientWidth > 0) strip.width = strip.clientWidth;
    const context = strip.getContext('2d');
    function feed(samples) {
      for (const x of samples) {
        const a = x < 0 ? -x : x;
        if (a > peak) peak = a;
        if (R.isClipped(x)) clipped = true;
      }
      cycles.feed(samples, current);
    }
    function draw() {
      meter.value = Math.min(peak, 1);
      words.textContent = R.levelWords(peak, clipped);
      meter.setAttribute('aria-valuetext', `${Math.round(Math.min(peak, 1) * 100)}%, ${words.textContent}`);
      recorder.dataset.level = clipped ? 'clipping' : peak < 0.1 ? 'quiet' : 'good';
      peak = 0;
      clipped = false;
      recent.push(current);
      if (recent.length > 10) recent.shift();
      current = new Uint32Array(R.bins);
      const histogram = new Uint32Array(R.bins);
      for (const part of recent) for (let i = 0; i < R.bins; i++) histogram[i] += part[i];
      const total = histogram.reduce((a, b) => a + b, 0);
      const tallest = Math.max(1, ...histogram);
      const { width, height } = strip;
      context.clearRect(0, 0, width, height);
      const bar = width / R.bins;
      context.fillStyle = '#1a5fb4';
      for (let i = 0; i < R.bins; i++) {
        const h = (histogram[i] / tallest) * (height - 12);
        context.fillRect(i * bar + 1, height - 12 - h, bar - 2, h);
      }
      context.fillStyle = '#5a5a5a';
      context.font = '10px sans-serif';
      // Every tenth length, the first and the last kept inside the strip.
      for (let count = 0; count < R.bins; count += 10) {
        const last = count === R.bins - 1;
        context.textAlign = count === 0 ? 'left' : last ? 'right' : 'center';
        context.fillText(last ? `${count}+` : String(count), count === 0 ? 1 : last ? width - 1 : (count + 0.5) * bar,
          height - 1);
      }
      const found = R.peaks(histogram);
      strip.dataset.cycles = String(total);
      strip.dataset.peaks = found.join(',');
      strip.setAttribute('aria-label', total === 0
        ? 'Cycle lengths in the last second: none'
        : `Cycle lengths in the last second: ${total} cycles, most at ${found.join(' and ')} samples`);
    }
    const timer = setInterval(draw, 100);
    return { feed, stop: () => clearInterval(timer) };
  }

  // Reads the track through MediaStreamTrackProcessor: chunks with their
  // rate and timestamps, straight from the capture.
  function readWithProcessor(track, onChunk) {
    const reader = new MediaStreamTrackProcessor({ track }).readable.getReader();
    const finished = (async () => {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        const samples = new Float32Array(value.numberOfFrames);
        value.copyTo(samples, { planeIndex: 0, format: 'f32-planar' });
        onChunk(samples, value.sampleRate, value.timestamp);
        value.close();
      }
    })();
    return { stop: async () => { await reader.cancel(); await finished.catch(() => {}); } };
  }

  // An audio context at the device's rate, asking for playback latency,
  // which keeps its input from running dry.
  function audioContext(rate) {
    return new AudioContext({ latencyHint: 'playback', ...(rate ? { sampleRate: rate } : {}) });
  }

  // Reads it through an AudioWorklet, whose module the page loads from its
  // own folder (recorder-worklet.js).
  async function readWithWorklet(stream, rate, onChunk, onNothing) {
    const context = audioContext(rate);
    try {
      await context.audioWorklet.addModule('recorder-worklet.js');
    } catch (error) {
      await context.close();
      throw error;
    }
    const source = context.createMediaStreamSource(stream);
    const node = new AudioWorkletNode(context, 'cassdec-recorder', { numberOfOutputs: 0, channelCount: 1,
      channelCountMode: 'explicit', channelInterpretation: 'discrete' });
    let done;
    const finished = new Promise((resolve) => { done = resolve; });
    node.port.onmessage = (event) => {
      const message = event.data;
      if (message.samples) onChunk(message.samples, context.sampleRate, null);
      else if (message.nothing) onNothing(message.nothing);
      else if (message.done) done();
    };
    source.connect(node);
    return {
      stop: async () => {
        node.port.postMessage('stop');
        await Promise.race([finished, new Promise((resolve) => setTimeout(resolve, 1000))]);
        source.disconnect();
        await context.close();
      },
    };
  }

  // Reads it through a ScriptProcessorNode, which needs no module: a page
  // opened from the disk has no origin to load one from. Its buffers of
  // 4096 samples (93 ms at 44,100 Hz) come on the page's own thread, each
  // with the time it stands for in the audio context: a buffer that the
  // browser dropped because the page was busy shows as a gap there.
  async function readWithScriptProcessor(stream, rate, onChunk) {
    const context = audioContext(rate);
    let source;
    let node;
    try {
      source = context.createMediaStreamSource(stream);
      node = context.createScriptProcessor(4096, 1, 1);
    } catch (error) {
      await context.close();
      throw error;
    }
    node.onaudioprocess = (event) => {
      onChunk(event.inputBuffer.getChannelData(0).slice(), context.sampleRate, event.playbackTime * 1e6);
    };
    source.connect(node);
    // The node runs only while it leads to the output; it writes nothing
    // to it, so that what plays is silence.
    node.connect(context.destination);
    return {
      stop: async () => {
        node.onaudioprocess = null;
        source.disconnect();
        node.disconnect();
        await context.close();
      },
    };
  }

  // Without MediaStreamTrackProcessor: the worklet where the page has an
  // origin to load its module from (served over http or https), else, or
  // where the worklet would not start, the ScriptProcessorNode.
  async function readWithWebAudio(stream, rate, onChunk, onNothing) {
    if (window.origin !== 'null') {
      try {
        return { reader: await readWithWorklet(stream, rate, onChunk, onNothing), path: 'an AudioWorklet',
          name: 'worklet' };
      } catch {
        // the ScriptProcessorNode below
      }
    }
    return { reader: await readWithScriptProcessor(stream, rate, onChunk), path: 'a ScriptProcessorNode',
      name: 'script-processor' };
  }

  async function start() {
    if (session) return;
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      say('This browser gives the page no input device. It does so for a page opened from the disk, ' +
        'from https or from 127.0.0.1.');
      return;
    }
    recordButton.disabled = true;
    say('Asking for the input device...');
    let stream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: constraints });
    } catch (error) {
      recordButton.disabled = false;
      recorder.dataset.state = 'refused';
      say(refusal(error));
      return;
    }
    const track = stream.getAudioTracks()[0];
    const settings = track.getSettings();
    const notes = processingNotes(settings);
    const begun = new Date();
    const s = { stream, track, notes, begun, chunks: [], rate: null, bits: null, frames: 0 };
    let shown = null;
    let checked = null;
    function onChunk(samples, rate, timestamp) {
      if (s.rate === null) {
        s.rate = rate;
        s.bits = rate === R.cassdecRate ? 8 : 16;
        shown = display(rate);
        checked = R.checks(rate);
      } else if (rate !== s.rate) {
        s.rateChanged = true;  // told at the end; the chunk is left out
        return;
      }
      shown.feed(samples);
      checked.chunk(samples, timestamp);
      const out = s.bits === 8 ? new Uint8Array(samples.length) : new Int16Array(samples.length);
      const convert = s.bits === 8 ? R.eightBit : R.sixteenBit;
      for (let i = 0; i < samples.length; i++) out[i] = convert(samples[i]);
      s.chunks.push(out);
      s.frames += samples.length;
    }
    function onNothing(length) {
      if (checked) checked.nothing(length);
    }
    let path;
    try {
      if (typeof MediaStreamTrackProcessor === 'function') {
        s.reader = readWithProcessor(track, onChunk);
        path = 'MediaStreamTrackProcessor';
        recorder.dataset.path = 'track-processor';
      } else {
        const read = await readWithWebAudio(stream, settings.sampleRate, onChunk, onNothing);
        s.reader = read.reader;
        path = read.path;
        recorder.dataset.path = read.name;
      }
    } catch (error) {
      track.stop();
      recordButton.disabled = false;
      recorder.dataset.state = 'unsupported';
      say('This browser has no MediaStreamTrackProcessor and would not read the input through its audio graph, ' +
        `so the page cannot record here: ${error}. Record with another program, or in Chromium, ` +
        'and drop the file above.');
      return;
    }
    s.finish = () => {
      shown?.stop();
      return checked ? checked.finish() : [];
    };
    s.path = path;
    session = s;
    // A device unplugged, or its permission taken back, ends the track.
    track.addEventListener('ended', stop);
    recorder.dataset.state = 'recording';
    stopButton.disabled = false;
    stopButton.focus();
    const rateText = settings.sampleRate ? `${settings.sampleRate.toLocaleString('en')} Hz` : 'the device\'s rate';
    say(`Recording at ${rateText}, reading the samples with ${path}. Start the tape, set the deck's volume ` +
      'so that the level reads good during the leader\'s tone, then press Stop at the end of the program.', ...notes);
  }

  async function stop() {
    const s = session;
    if (!s) return;
    session = null;
    stopButton.disabled = true;
    await s.reader.stop();
    s.track.stop();
    const notes = [...s.notes, ...s.finish()];
    if (s.rateChanged) notes.push('The device changed its rate while recording: what it gave at the new rate is left out.');
    recordButton.disabled = false;
    recordButton.focus();
    recorder.dataset.state = 'stopped';
    meter.value = 0;
    meter.removeAttribute('aria-valuetext');
    words.textContent = '';
    if (s.rate === null) {
      say('The input gave no samples: nothing was recorded.');
      return;
    }
    const bytes = R.wav(s.chunks, s.rate, s.bits);
    const name = R.fileName(s.begun);
    if (s.bits !== 8) {
      notes.push(`The input device records at ${s.rate.toLocaleString('en')} Hz, which cassdec does not read: ` +
        'press Repair for a copy that it does.');
    }
    say(`Recorded ${(s.frames / s.rate).toFixed(1)} s with ${s.path}: its row is below.`);
    take(new File([bytes], name, { type: 'audio/wav' }), { bytes, notes });
  }

  recordButton.addEventListener('click', start);
  stopButton.addEventListener('click', stop);
}
