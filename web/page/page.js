// The page: takes WAV files from the file input or a drop, hands each to the
// worker that runs the converter, and shows what comes back; a file that
// does not convert can be handed back for the repair, and takes of one tape
// for the merge (merge.js). Everything the converter says arrives as text
// and is shown as text; the picture is shown as an image.
'use strict';

(() => {
  const input = document.getElementById('files');
  const drop = document.getElementById('drop');
  const results = document.getElementById('results');
  // The live region that tells what the page is doing and what came of it,
  // for a screen reader as for the eye; the rows themselves are not live.
  const progressStatus = document.getElementById('progress');
  const announce = (text) => { progressStatus.textContent = text; };

  // The worker's code is in this page already (cassdec-worker.js), so it
  // starts from a blob: a page opened from the disk may load no worker file.
  const workerSource = new Blob([`(${cassdecWorker})();`], { type: 'text/javascript' });
  const worker = new Worker(URL.createObjectURL(workerSource));

  const rows = new Map();  // job id -> the row's elements
  let nextId = 0;
  let nextRow = 0;

  // Sends the worker a job, whose answers go to `entry`.
  function post(entry, message) {
    const id = nextId++;
    rows.set(id, entry);
    worker.postMessage({ id, ...message });
  }

  const merges = cassdecMerges({ element, download, progressBar, replaceButton, announce, post });

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function forget(article) {
    for (const url of article.blobUrls || []) URL.revokeObjectURL(url);
    article.remove();
    merges.remove(article);
  }

  function blobUrl(article, parts, type) {
    const url = URL.createObjectURL(new Blob(parts, { type }));
    article.blobUrls.push(url);
    return url;
  }

  // A row for a file that is on its way: its name and a progress bar. A
  // file of the same name given again replaces the earlier row.
  function progressBar(label) {
    const progress = element('progress');
    progress.max = 1;
    progress.value = 0;
    progress.setAttribute('aria-label', label);
    return progress;
  }

  // A row of its own for the file `name`, titled by it, with `verdict` for
  // its verdict until it has one.
  function rowArticle(name, verdict) {
    const article = element('article', 'row');
    article.blobUrls = [];
    article.dataset.file = name;
    const title = element('h2');
    title.id = `row-${nextRow++}`;
    article.setAttribute('aria-labelledby', title.id);
    title.append(element('span', 'name', name), element('span', 'verdict', verdict));
    article.append(title);
    return { article, title };
  }

  // A recording made in the page also has its notes (what the recorder
  // found) and its own bytes to download. The rows of the programs of the
  // earlier file go with its row.
  function startRow(file, recording) {
    for (const other of results.querySelectorAll('.row')) {
      if (other.dataset.file === file.name || other.dataset.side === file.name) forget(other);
    }
    const { article, title } = rowArticle(file.name, 'reading');
    const progress = progressBar(`Progress of ${file.name}`);
    if (recording) {
      article.dataset.recorded = recording.notes.length > 0 ? 'with-notes' : 'clean';
      if (recording.notes.length > 0) {
        const notes = element('ul', 'record-notes');
        for (const note of recording.notes) notes.append(element('li', '', note));
        article.append(notes);
      }
    }
    article.append(progress);
    results.append(article);
    return { article, title, progress, file, recording, busy: 'converting', fileName: file.name };
  }

  // `bytes`: an array of them, or a file.
  function download(article, name, bytes, warning) {
    const size = bytes instanceof Blob ? bytes.size : bytes.length;
    const link = element('a', '', `Download ${name}${warning ? `, ${warning}` : ''} (${size} bytes)`);
    link.download = name;
    link.href = blobUrl(article, [bytes], 'application/octet-stream');
    return link;
  }

  // A button that repairs the file in the worker, for a row that does not
  // convert; the repair's section replaces it. While the repair runs it
  // stays focusable (a disabled button would drop the keyboard's focus),
  // and takes no second click.
  function repairButton(entry) {
    const button = element('button', 'repair', 'Repair');
    button.type = 'button';
    button.setAttribute('aria-label', `Repair ${entry.file.name}`);
    button.addEventListener('click', () => {
      if (button.getAttribute('aria-disabled') === 'true') return;
      button.setAttribute('aria-disabled', 'true');
      button.textContent = 'Repairing';
      const section = element('section', 'repair');
      const title = element('h3');
      title.append('Repair: ', element('span', 'verdict', 'reading'));
      const progress = progressBar(`Progress of the repair of ${entry.file.name}`);
      section.append(title, progress);
      button.after(section);
      const id = nextId++;
      rows.set(id, { article: entry.article, section, button, title, progress, busy: 'repairing',
        fileName: entry.file.name });
      announce(`Reading ${entry.file.name} for the repair`);
      worker.postMessage({ id, file: entry.file, repair: true });
    });
    return button;
  }

  // The verdict on the repair's copy, and its image and the copy to
  // download; then what the repair did and the lines cassdec prints for the
  // copy; or why there is no copy.
  function showRepair(entry, repair, wav, image) {
    const { article, section, button, title, progress } = entry;
    progress.remove();
    replaceButton(button, section);
    const copy = repair.copy;
    const verdict = copy ? copy.analysis.verdict : 'fails';
    section.dataset.verdict = verdict;
    title.querySelector('.verdict').textContent = copy ? verdict : 'nothing helps';
    if (!copy) {
      section.append(element('p', 'verdict-line', `Nothing written: ${repair.error}`));
      return;
    }
    section.append(element('p', 'verdict-line', copy.analysis.verdict_line));
    const downloads = element('p', 'downloads');
    if (image) {
      downloads.append(download(article, copy.image_name, image, verdict === 'converts' ? '' : 'probably wrong'), ' ');
    }
    downloads.append(download(article, repair.file, wav));
    section.append(downloads);
    if (repair.steps.length > 0) {
      const steps = element('ol', 'steps');
      for (const step of repair.steps) steps.append(element('li', '', step));
      section.append(steps);
    }
    const lines = [...copy.analysis.result.stdout, ...copy.analysis.result.stderr];
    section.append(element('pre', 'report', lines.map((line) => `${line}\n`).join('')));
    if (repair.sox) {
      const details = commandLine();
      details.append(element('p', 'sox-intro', 'The same copy made with sox:'),
        element('code', 'command', shellLine(repair.sox)));
      section.append(details);
    }
  }

  // What the command line does of what the page does, closed until asked for.
  function commandLine() {
    const details = element('details', 'command-line');
    details.append(element('summary', '', 'For the command line'));
    return details;
  }

  // A command's words as one line for a POSIX shell, as cassinfo --repair
  // writes it: each word with more than letters, digits and "_=+.,:%-" in
  // single quotes.
  function shellLine(words) {
    return words.map((word) => (/^[A-Za-z0-9_=+.,:%-]+$/.test(word) ? word : `'${word.replaceAll("'", "'\\''")}'`)).join(' ');
  }

  // The section takes the keyboard's focus from the button it replaces.
  function replaceButton(button, section) {
    const focused = document.activeElement === button;
    button.remove();
    if (focused) {
      section.tabIndex = -1;
      section.focus();
    }
  }

  // Each finding: its message in the page's words, marked when it bears on
  // the image.
  function findingsList(findings, repairable) {
    const list = element('ul', 'findings');
    findings.forEach((finding, index) => {
      const item = element('li', finding.damage ? 'damage' : 'advice');
      item.dataset.code = finding.code;
      item.dataset.finding = String(index);
      item.append(element('span', 'code', finding.code), ' ',
        element('span', 'message', cassdecAdvice.pageMessage(finding.message, repairable)));
      list.append(item);
    });
    return list;
  }

  // The commands that mend the findings, each under its finding's code.
  function findingCommands(findings) {
    const details = commandLine();
    const list = element('ul', 'commands');
    findings.forEach((finding, index) => {
      if (finding.commands.length === 0) return;
      const item = element('li');
      item.dataset.finding = String(index);
      item.append(element('span', 'code', finding.code), ' ', cassdecAdvice.pageMessage(finding.message, false));
      for (const command of finding.commands) item.append(element('code', 'command', command));
      list.append(item);
    });
    details.append(list);
    return list.childElementCount > 0 ? details : null;
  }

  // The row of a file the converter went through. It leads with what to
  // do: download the image, or repair. What it says of the file is
  // cassinfo's analysis (its JSON): the verdict and its reason, the lines
  // cassdec prints, the findings; then the picture, a suspect image, and
  // the command lines, closed. A program's row offers its slice to
  // download where a recording made in the page offers the recording.
  function showRow(entry, row, image) {
    const { article, title, progress } = entry;
    const analysis = row.analysis;
    if (progress) progress.remove();
    title.querySelector('.verdict').textContent = analysis.verdict;
    article.dataset.verdict = analysis.verdict;
    const step = cassdecAdvice.nextStep(analysis);
    const lead = element('div', 'next');
    lead.dataset.action = step.action;
    lead.append(element('p', 'next-text', step.text));
    const recorded = entry.slice ? download(article, entry.file.name, entry.file)
      : entry.recording && download(article, entry.file.name, entry.recording.bytes);
    if (step.action === 'download') {
      const downloads = element('p', 'downloads');
      downloads.append(download(article, row.image_name, image));
      if (recorded) downloads.append(' ', recorded);
      lead.append(downloads);
    } else if (step.action === 'repair') {
      lead.append(repairButton(entry));
    }
    title.after(element('p', 'verdict-line', analysis.verdict_line), lead);
    const lines = [...analysis.result.stdout, ...analysis.result.stderr];
    article.append(element('pre', 'report', lines.map((line) => `${line}\n`).join('')));
    const repairable = step.action === 'repair';
    if (analysis.findings.length > 0) article.append(findingsList(analysis.findings, repairable));
    // On a narrow screen the frame scrolls, and the browser lets Tab reach it.
    const frame = element('div', 'picture-frame');
    frame.setAttribute('role', 'group');
    frame.setAttribute('aria-label', `The picture of ${article.dataset.file}`);
    const picture = element('img', 'picture');
    picture.alt = `Picture of ${article.dataset.file}: its cycle counts, and how it reads over time`;
    picture.src = blobUrl(article, [cassdecAdvice.pagePicture(row.svg)], 'image/svg+xml');
    frame.append(picture);
    article.append(frame);
    if (step.action === 'repair' && (image || recorded)) {
      const downloads = element('p', 'downloads');
      if (image) downloads.append(download(article, row.image_name, image, 'probably wrong'));
      if (image && recorded) downloads.append(' ');
      if (recorded) downloads.append(recorded);
      article.append(downloads);
    }
    const commands = findingCommands(analysis.findings);
    if (commands) article.append(commands);
    merges.add(article, entry.file, row);
  }

  // A file of several programs: its row, as any file's, says how many it
  // holds; below it comes a row for each program, for its slice of the file
  // as a file of its own: the slice's verdict, cassdec's lines, picture and
  // image, the slice itself to download, and Repair, which repairs the
  // slice. The file's own row stays whole, for a program that damage split
  // in two reads, and is repaired, as one.
  function showPrograms(entry, slices, programs) {
    const { article, file } = entry;
    const count = programs.length;
    article.dataset.programs = String(count);
    article.querySelector(':scope > .next').after(element('p', 'programs-line', `${file.name} holds ${count} ` +
      'programs, one after another: each has a row of its own below, for its stretch of the recording, which ' +
      'converts to that program alone.'));
    let last = article;
    programs.forEach((program, index) => {
      const place = slices[index];
      const shown = rowArticle(program.slice.name, program.row.analysis.verdict);
      shown.article.dataset.side = file.name;
      last.after(shown.article);
      last = shown.article;
      showRow({ ...shown, file: program.slice, slice: true }, program.row, program.image);
      shown.title.after(element('p', 'program-line',
        `Program ${index + 1} of ${count} on ${file.name}, from ${place.from} to ${place.to}`));
    });
  }

  function showFailure(entry, message) {
    entry.progress.remove();
    if (entry.button) replaceButton(entry.button, entry.section);
    entry.title.querySelector('.verdict').textContent = 'fails';
    (entry.section || entry.article).dataset.verdict = 'fails';
    (entry.section || entry.article).append(element('p', 'verdict-line', message));
  }

  worker.onmessage = (event) => {
    const message = event.data;
    const entry = rows.get(message.id);
    if (!entry) return;
    if (message.progress !== undefined) {
      entry.progress.value = message.progress;
      if (message.progress >= 1) {
        entry.progress.removeAttribute('value');  // reading is done; converting
        entry.title.querySelector('.verdict').textContent = entry.busy;
        announce(`${{ repairing: 'Repairing', merging: 'Merging' }[entry.busy] ?? 'Converting'} ${entry.fileName}`);
      }
      return;
    }
    rows.delete(message.id);
    if (message.failure !== undefined) {
      showFailure(entry, message.failure);
      announce(`${{ repairing: 'The repair of ', merging: 'The merge of ' }[entry.busy] ?? ''}${entry.fileName}: fails. ` +
        message.failure);
    } else if (message.merge !== undefined) {
      entry.done(message);
    } else if (message.repair !== undefined) {
      showRepair(entry, message.repair, message.wav, message.image);
      announce(`The repair of ${entry.fileName}: ` +
        `${message.repair.copy ? message.repair.copy.analysis.verdict : 'nothing helps'}.`);
    } else {
      showRow(entry, message.row, message.image);
      const { programs } = message;
      if (programs.length > 0) showPrograms(entry, message.row.slices, programs);
      announce(`${entry.fileName}: ${message.row.analysis.verdict}. ${cassdecAdvice.nextStep(message.row.analysis).text}` +
        (programs.length > 0 ? ` It holds ${programs.length} programs: ` +
          `${programs.map((p) => `${p.slice.name}, ${p.row.analysis.verdict}`).join('; ')}.` : ''));
    }
  };

  function take(files, recording) {
    if (files.length > 0) announce(`Reading ${[...files].map((file) => file.name).join(', ')}`);
    for (const file of files) {
      const id = nextId++;
      rows.set(id, startRow(file, recording));
      worker.postMessage({ id, file });
    }
  }

  cassdecRecorder((file, recording) => take([file], recording));

  input.addEventListener('change', () => {
    take(input.files);
    input.value = '';  // the same file can be chosen again
  });

  // Files dropped anywhere on the page; nothing dropped is opened by the browser.
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) drop.classList.remove('over');
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    if (event.dataTransfer) take(event.dataTransfer.files);
  });
})();
