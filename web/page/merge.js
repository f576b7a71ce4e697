// The merges of takes of one tape: where two or more recordings on the page
// have the same header (the same type, name, start and length, as the
// module tells it), a Merge offer for them, above the rows; a recording in
// another format, whose header is read once it is converted, goes with
// them where they are the only tape on the page. Merge hands the takes to the worker, which merges them as
// cassinfo --merge does, and the offer then shows what came of it: the
// verdict, the merged image and recording to download, and for each block
// the take it came from and why. Everything comes as text and is shown as
// text.
'use strict';

// `page`: what the page lends: element(tag, className, text),
// download(article, name, bytes, warning), progressBar(label),
// replaceButton(button, section), announce(text), and
// post(entry, message), which sends a job to the worker and hands its
// answer to the entry's `done`.
function cassdecMerges(page) {
  const { element, download } = page;
  const offers = document.getElementById('merges');
  const takes = new Map();  // a row's article -> { file, tape, name }
  const shown = new Map();  // the takes' names, joined -> the offer's article

  // Each group of takes that a merge is offered for: the recordings with
  // one header, in the page's order. A recording in another format goes
  // with the takes of the one tape on the page, or with the others in other
  // formats where no header is known; among takes of several tapes there
  // is no telling which it is of.
  function groups() {
    const order = [...document.querySelectorAll('#results .row')];
    const all = [...takes.entries()].sort(([a], [b]) => order.indexOf(a) - order.indexOf(b)).map(([, t]) => t);
    const tapes = [...new Set(all.map((t) => t.tape).filter((tape) => tape !== null))];
    const found = tapes.length <= 1 ? [all] : tapes.map((tape) => all.filter((t) => t.tape === tape));
    return found.filter((group) => group.length >= 2);
  }

  function keyOf(group) {
    return JSON.stringify(group.map((t) => t.file.name));
  }

  // A list of names as text: "a.wav, b.wav and c.wav".
  function names(group) {
    const all = group.map((t) => t.file.name);
    return all.length <= 2 ? all.join(' and ') : `${all.slice(0, -1).join(', ')} and ${all.at(-1)}`;
  }

  function offerArticle(group) {
    const article = element('article', 'merge');
    article.blobUrls = [];
    article.dataset.takes = keyOf(group);
    const title = element('h2');
    const tapeName = group.find((t) => t.name !== null)?.name;
    title.append(element('span', 'name', tapeName !== undefined ? `Takes of ${tapeName.trimEnd()}` : 'Takes in other formats'),
      element('span', 'verdict', `${group.length} takes`));
    article.append(title, element('p', 'merge-line', `${names(group)} look like takes of one tape. Merge takes each ` +
      'block from a take that reads it cleanly and makes one recording of them, which converts to the merged image.'));
    const button = element('button', 'merge', 'Merge');
    button.type = 'button';
    button.setAttribute('aria-label', `Merge ${names(group)}`);
    button.addEventListener('click', () => start(article, button, group));
    article.append(button);
    return article;
  }

  function start(article, button, group) {
    if (button.getAttribute('aria-disabled') === 'true') return;
    button.setAttribute('aria-disabled', 'true');
    button.textContent = 'Merging';
    const section = element('section', 'merged');
    const title = element('h3');
    title.append('Merge: ', element('span', 'verdict', 'reading'));
    const progress = page.progressBar(`Progress of the merge of ${names(group)}`);
    section.append(title, progress);
    button.after(section);
    page.announce(`Reading ${names(group)} for the merge`);
    page.post({ article, section, button, title, progress, busy: 'merging', fileName: names(group),
      done: (message) => showMerge({ article, section, button, title, progress }, group, message) },
    { merge: group.map((t) => t.file) });
  }

  // The merge's table: each place, the take it came from and why.
  function placesTable(merge) {
    const table = element('table', 'places');
    const head = element('tr');
    for (const text of ['Block', 'Take', 'Why']) {
      const cell = element('th', '', text);
      cell.scope = 'col';
      head.append(cell);
    }
    table.append(element('thead'), element('tbody'));
    table.tHead.append(head);
    for (const place of merge.places) {
      const row = element('tr');
      row.dataset.place = String(place.number);
      const take = place.take === null ? 'none' : `${place.take}: ${merge.takes[place.take - 1].file}`;
      row.append(element('th', '', place.name), element('td', 'take', take), element('td', 'why', place.why));
      row.firstChild.scope = 'row';
      if (merge.in_doubt.includes(place.number)) row.className = 'in-doubt';
      table.tBodies[0].append(row);
    }
    return table;
  }

  function showMerge({ article, section, button, title, progress }, group, { merge, wav, image }) {
    progress.remove();
    page.replaceButton(button, section);
    const copy = merge.copy;
    const verdict = copy ? copy.analysis.verdict : 'fails';
    section.dataset.verdict = verdict;
    title.querySelector('.verdict').textContent = copy ? verdict : 'not merged';
    const read = element('ol', 'takes');
    for (const take of merge.takes) {
      if (take.read !== undefined) read.append(element('li', '', `${take.file}, ${take.read}`));
    }
    if (!copy) {
      section.append(element('p', 'verdict-line', `Nothing merged: ${merge.error}`));
      if (read.childElementCount > 0) section.append(read);
      page.announce(`The merge of ${names(group)}: nothing merged. ${merge.error}`);
      return;
    }
    section.append(element('p', 'verdict-line', copy.analysis.verdict_line));
    const downloads = element('p', 'downloads');
    if (image) {
      downloads.append(download(article, copy.image_name, image, verdict === 'converts' ? '' : 'probably wrong'), ' ');
    }
    downloads.append(download(article, merge.file, wav));
    section.append(downloads, read);
    const doubt = merge.places.filter((p) => merge.in_doubt.includes(p.number)).map((p) => p.name);
    section.append(element('p', 'doubt-line', doubt.length === 0 ? 'Every part is read cleanly by at least one take.'
      : `No take settles ${doubt.join(', ')}.`));
    section.append(placesTable(merge));
    const lines = [...copy.analysis.result.stdout, ...copy.analysis.result.stderr];
    section.append(element('pre', 'report', lines.map((line) => `${line}\n`).join('')));
    page.announce(`The merge of ${names(group)}: ${copy.analysis.verdict_line}`);
  }

  // The offers made again from the takes on the page: an offer whose takes
  // are still the same stays as it is, with what its merge showed.
  function update() {
    const wanted = new Map(groups().map((group) => [keyOf(group), group]));
    for (const [key, article] of shown) {
      if (wanted.has(key)) continue;
      for (const url of article.blobUrls) URL.revokeObjectURL(url);
      article.remove();
      shown.delete(key);
    }
    for (const [key, group] of wanted) {
      if (!shown.has(key)) shown.set(key, offerArticle(group));
      offers.append(shown.get(key));  // in the order of the groups
    }
    offers.hidden = shown.size === 0;
  }

  return {
    // The row of `article`, for `file`, is shown: its recording may be a take.
    add(article, file, row) {
      if (row.take === null) return;
      const header = row.analysis.header;
      takes.set(article, { file, tape: row.take.tape, name: header && header.signature ? header.name : null });
      update();
    },
    remove(article) {
      if (takes.delete(article)) update();
    },
  };
}
