/** Small chapter contents shaped like what the editor stores. */
import type { ChapterContent } from '../../../../ui/data/types';

export const text = (t: string, format = 0) => ({ detail: 0, format, mode: 'normal', style: '', text: t, type: 'text', version: 1 });
export const tab = () => ({ detail: 2, format: 0, mode: 'normal', style: '', text: '\t', type: 'tab', version: 1 });
export const br = () => ({ type: 'linebreak', version: 1 });

export const paragraph = (children: unknown[], format = '') => ({
  children,
  direction: null,
  format,
  indent: 0,
  type: 'paragraph',
  version: 1,
  textFormat: 0,
  textStyle: ''
});

export const heading = (children: unknown[], tag?: string) => ({
  children,
  direction: null,
  format: '',
  indent: 0,
  type: 'heading',
  version: 1,
  ...(tag === undefined ? {} : { tag })
});

// Typed as stored content, though a test may put malformed blocks in it on purpose.
export const content = (...blocks: unknown[]) =>
  ({ root: { children: blocks, direction: null, format: '', indent: 0, type: 'root', version: 1 } }) as unknown as ChapterContent;

/** A chapter with every construct the exporters render: heading, tab, bold, italic, both, line break, scene break. */
export const RICH_CHAPTER = content(
  heading([text('Morning')], 'h2'),
  paragraph([tab(), text('It was '), text('bold', 1), text(' and '), text('slanted', 2), text(' and '), text('both', 3), text('.')]),
  paragraph([text('First line'), br(), text('second line')]),
  paragraph([text('* * *')], 'center'),
  paragraph([tab(), text('After the break.')])
);

/** Names and text that break naive XML writers. */
export const HOSTILE = 'Tom & "Jerry" <b>\'s</b> \u0001\u0008\u000b\u001f\uffff\ud800 \u05e9\u05dc\u05d5\u05dd \u202e emoji \u{1f600}';

/** A block of every kind the editor stores: headings h1 to h6, a tab-led paragraph with bold and italic, a line break, a scene break, an empty paragraph. */
export const EVERY_BLOCK_CHAPTER = content(
  ...['One', 'Two', 'Three', 'Four', 'Five', 'Six'].map((t, i) => heading([text(t)], `h${i + 1}`)),
  paragraph([tab(), text('Plain '), text('bold', 1), text(' and '), text('slanted', 2)]),
  paragraph([text('First line'), br(), text('second line')]),
  paragraph([text('* * *')], 'center'),
  paragraph([])
);
