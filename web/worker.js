// The worker: reads each file into the WebAssembly module's memory and runs
// the converter on it, or the repair or the merge of takes when the page
// asks for it, one job at a time. createCassdecModule comes from
// the module's loader, which the build puts before this.

let module = createCassdecModule();
let queue = Promise.resolve();

// Calls `call` with the name as a C string in the module's memory.
function withName(m, name, call) {
  const size = m.lengthBytesUTF8(name) + 1;
  const pointer = m._malloc(size);
  if (pointer === 0) throw new Error('no memory for the file name');
  try {
    m.stringToUTF8(name, pointer, size);
    return call(pointer);
  } finally {
    m._free(pointer);
  }
}

// Reads the file into `pointer`, telling `tell` how far it got (a share).
async function readInto(m, file, pointer, tell) {
  const reader = file.stream().getReader();
  let offset = 0;
  let told = -Infinity;  // the first chunk is always told
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (offset + value.length > file.size) throw new Error('the file grew while it was read');
    m.HEAPU8.set(value, pointer + offset);
    offset += value.length;
    const now = performance.now();
    if (now - told > 100) {
      told = now;
      tell(offset / file.size);
    }
  }
  if (offset !== file.size) throw new Error('the file shrank while it was read');
  tell(1);
}

// Tells the page how far the reading of job `id`'s file got.
function tellPage(id) {
  return (progress) => self.postMessage({ id, progress });
}

async function readHead(m, file) {
  const length = Math.min(file.size, m._cassdec_head_size());
  return new Uint8Array(await file.slice(0, length).arrayBuffer());
}

// Leaves the row of the file in the module: from its first bytes when
// cassdec would refuse it, from all of them otherwise.
async function convert(m, id, file) {
  const named = (call) => withName(m, file.name, call);
  let head;
  try {
    head = await readHead(m, file);
  } catch {
    return named((name) => m._cassdec_unreadable(name));
  }
  const headPointer = m._malloc(head.length + 1);
  if (headPointer === 0) return named((name) => m._cassdec_out_of_memory(name));
  m.HEAPU8.set(head, headPointer);
  const admitted = named((name) => m._cassdec_admit(name, headPointer, head.length, file.size));
  m._free(headPointer);
  if (!admitted) return;
  const bytes = await readWhole(m, file, tellPage(id));
  if (bytes === null) return named((name) => m._cassdec_out_of_memory(name));
  if (bytes === undefined) return named((name) => m._cassdec_unreadable(name));
  named((name) => m._cassdec_analyse(name, bytes, file.size));  // takes the bytes over
}

// The whole file in the module's memory, from malloc: null when there is no
// room, undefined when the browser could not read it. `tell` hears how far
// the reading got.
async function readWhole(m, file, tell) {
  const bytes = m._malloc(file.size);
  if (bytes === 0) return null;
  try {
    await readInto(m, file, bytes, tell);
    return bytes;
  } catch {
    m._free(bytes);
    return undefined;
  }
}

// The repair of the file: its copy and the copy's image, as the module made
// them.
async function repair(m, id, file) {
  const bytes = await readWhole(m, file, tellPage(id));
  if (bytes === null) throw new Error('no memory for the file');
  if (bytes === undefined) throw new Error('the browser could not read the file');
  withName(m, file.name, (name) => m._cassdec_repair(name, bytes, file.size));  // takes the bytes over
  const row = JSON.parse(m.UTF8ToString(m._cassdec_repair_row()));
  let wav = null;
  let image = null;
  if (row.copy !== null) {
    const pointer = m._cassdec_repaired_wav();
    wav = m.HEAPU8.slice(pointer, pointer + m._cassdec_repaired_wav_size());
    const size = row.copy.analysis.result.image_bytes;
    if (size !== null) {
      const at = m._cassdec_repaired_image();
      image = m.HEAPU8.slice(at, at + size);
    }
  }
  self.postMessage({ id, repair: row, wav, image }, [wav, image].filter((b) => b).map((b) => b.buffer));
}

// The merge of the takes, in order: the merged recording and its image, as
// the module made them. Each take is read into the module and handed over
// before the next is read; the first that cannot be a take ends the reading.
async function merge(m, id, files) {
  withName(m, files[0].name, (name) => m._cassdec_merge_start(name));
  for (const [index, file] of files.entries()) {
    const bytes = await readWhole(m, file, (part) => self.postMessage({ id, progress: (index + part) / files.length }));
    if (bytes === null) throw new Error(`no memory for ${file.name}`);
    if (bytes === undefined) throw new Error(`the browser could not read ${file.name}`);
    const read = withName(m, file.name, (name) => m._cassdec_merge_take(name, bytes, file.size));  // takes the bytes over
    if (!read) break;
  }
  self.postMessage({ id, progress: 1 });
  m._cassdec_merge();
  const row = JSON.parse(m.UTF8ToString(m._cassdec_merge_row()));
  let wav = null;
  let image = null;
  if (row.copy !== null) {
    const pointer = m._cassdec_merged_wav();
    wav = m.HEAPU8.slice(pointer, pointer + m._cassdec_merged_wav_size());
    const size = row.copy.analysis.result.image_bytes;
    if (size !== null) {
      const at = m._cassdec_merged_image();
      image = m.HEAPU8.slice(at, at + size);
    }
  }
  self.postMessage({ id, merge: row, wav, image }, [wav, image].filter((b) => b).map((b) => b.buffer));
}

// A copy of the image at `pointer` of the row's size; null for a row
// without one.
function imageOf(m, row, pointer) {
  const size = row.analysis.result.image_bytes;
  return size === null ? null : m.HEAPU8.slice(pointer, pointer + size);
}

// The file's row and image; for a file of several programs, each program's
// row and image too, with its slice of the file as a file of its own, which
// the browser reads from the file as it needs it.
function post(m, id, file) {
  const row = JSON.parse(m.UTF8ToString(m._cassdec_row()));
  const programs = [];
  for (let n = 0; n < m._cassdec_program_count(); ++n) {
    const programRow = JSON.parse(m.UTF8ToString(m._cassdec_program_row(n)));
    const { name, first, end, wav_header: header } = row.slices[n];
    const slice = new File([new Uint8Array(header), file.slice(first, end)], name, { type: 'audio/wav' });
    programs.push({ row: programRow, image: imageOf(m, programRow, m._cassdec_program_image(n)), slice });
  }
  const image = imageOf(m, row, m._cassdec_image());
  const images = [image, ...programs.map((program) => program.image)].filter((bytes) => bytes);
  self.postMessage({ id, row, image, programs }, images.map((bytes) => bytes.buffer));
}

async function run({ id, file, repair: repairs, merge: takes }) {
  try {
    const m = await module;
    if (takes) {
      await merge(m, id, takes);
    } else if (repairs) {
      await repair(m, id, file);
    } else {
      await convert(m, id, file);
      post(m, id, file);
    }
  } catch (error) {
    // The module stopped (out of memory, most likely): start a fresh one
    // for the next file.
    module = createCassdecModule();
    const what = takes ? 'The merge stopped on these takes' : `${repairs ? 'The repair' : 'The converter'} stopped on this file`;
    self.postMessage({ id, failure: `${what}: ${error}` });
  }
}

self.onmessage = (event) => {
  queue = queue.then(() => run(event.data));
};
