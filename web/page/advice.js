// What the page makes of cassinfo's analysis for the person in front of it:
// the first thing to do with a row, and the findings in the page's words,
// not the command line's (the picture rather than --svg, Repair rather than
// a sox command, which the page keeps for "For the command line").
'use strict';

const cassdecAdvice = (() => {
  // The row's first step: download the image, or repair. A file in a
  // format cassdec refuses is converted by the repair.
  function nextStep(analysis) {
    const format = analysis.findings.find((f) => f.code === 'format');
    if (format && notWav.test(format.message)) {
      return { action: 'save', text: 'cassdec and this page read WAV files alone: save the recording as WAV (any rate, ' +
        'channels and bits) in a sound program, then give the WAV file here.' };
    }
    if (format) {
      return { action: 'repair', text: 'cassdec does not read this format: press Repair, which converts it.' };
    }
    if (analysis.verdict === 'converts') return { action: 'download', text: 'Download the image:' };
    if (analysis.verdict === 'suspect') {
      return { action: 'repair', text: 'cassdec writes an image, but it is probably wrong: press Repair for a copy ' +
        'of the recording that converts cleanly.' };
    }
    return { action: 'repair', text: 'cassdec writes no image from this recording: press Repair to look for a copy ' +
      'that converts.' };
  }

  // A file that is no WAV at all: the page's repair reads WAV files alone.
  const notWav = /^cassdec reads WAV alone, and this is /;

  // Each rule: what the command line's words look like, and the page's.
  // `repairable` is whether the row offers Repair.
  const rules = [
    [/ See where with --svg(?: or --list=\w+)?\./g, () => ' The picture marks where.'],
    [/^(cassdec reads WAV alone, and this is [^:]*): convert it to [^:]*?, then run cassdec on the copy; [^;]*$/,
      (repairable, what) => `${what}: save it as WAV, which the page reads.`],
    [/: convert it to [^:]*?, then run cassdec on the copy(?:; cassinfo --repair converts it too)?\./g,
      () => ': Repair converts it.'],
    [/, for example with sox's [^.]*\./g, (repairable) => (repairable ? ': Repair does.' : '.')],
    [/; cassinfo --repair tries it\./g, (repairable) => (repairable ? '; Repair tries it.' : '.')],
  ];

  function pageMessage(message, repairable) {
    let text = message;
    for (const [pattern, words] of rules) text = text.replace(pattern, (match, ...groups) => words(repairable, ...groups));
    return text;
  }

  // The picture lists the findings too, as the command line draws it: its
  // text is put in the page's words where it speaks of the picture itself.
  function pagePicture(svg) {
    return svg.replace(rules[0][0], () => ' The picture marks where.');
  }

  return { nextStep, pageMessage, pagePicture };
})();
