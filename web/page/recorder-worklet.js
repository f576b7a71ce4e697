// The recorder's reader through an AudioWorklet: the input's first channel,
// passed to the page in batches of about 93 ms. A render quantum with no
// input is told as such, not as silence.
//
// A module of its own, which the page loads from its own folder (the
// policy's 'self'). A page opened from the disk has no origin to load it
// from and reads through a ScriptProcessorNode instead (record.js).
'use strict';

class CassdecRecorder extends AudioWorkletProcessor {
  constructor() {
    super();
    this.batch = new Float32Array(4096);
    this.filled = 0;
    this.stopped = false;
    this.port.onmessage = () => {
      this.flush();
      this.stopped = true;
      this.port.postMessage({ done: true });
    };
  }

  flush() {
    if (this.filled === 0) return;
    const samples = this.batch.slice(0, this.filled);
    this.port.postMessage({ samples }, [samples.buffer]);
    this.filled = 0;
  }

  process(inputs) {
    if (this.stopped) return false;
    const channel = inputs[0] && inputs[0][0];
    if (!channel) {
      this.flush();
      this.port.postMessage({ nothing: 128 });
      return true;
    }
    if (this.filled + channel.length > this.batch.length) this.flush();
    this.batch.set(channel, this.filled);
    this.filled += channel.length;
    return true;
  }
}

registerProcessor('cassdec-recorder', CassdecRecorder);
