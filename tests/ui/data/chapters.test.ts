import { describe, expect, it } from 'vitest';
import {
  HISTORY_LIMIT,
  getMetadata,
  listChapterHistory,
  loadAllChapters,
  loadBookChapters,
  loadChapter,
  loadSnapshot,
  restoreSnapshot,
  snapshotChapter
} from '../../../ui/data/chapters';
import { dbQuery, dbRun } from '../../../ui/data/commands';
import { countWords } from '../../../ui/data/content';
import { contentEpoch } from '../../../ui/data/epoch';
import { addBook, addChapter, addSeries, createWorkspace, deleteChapter, moveChapter } from '../../../ui/data/tree';
import type { ChapterContent, ContentBlockNode, ContentInlineNode } from '../../../ui/data/types';
import { workspaceApi } from '../../../ui/data/workspace';
import { newWorkspacePath, pause, rejection, useHost } from './support';

const log = useHost();
const { saveChapterContent, setMetadata } = workspaceApi;

const ADDRESS = ['series-1', 'book-1', 'chapter-1'] as const;

function text(value: string, format = 0): ContentInlineNode {
  return { detail: 0, format, mode: 'normal', style: '', text: value, type: 'text', version: 1 };
}
function tab(): ContentInlineNode {
  return { detail: 2, format: 0, mode: 'normal', style: '', text: '\t', type: 'tab', version: 1 };
}
function paragraph(children: ContentInlineNode[], format: '' | 'center' = ''): ContentBlockNode {
  return { children, direction: null, format, indent: 0, type: 'paragraph', version: 1, textFormat: 0, textStyle: '' };
}
function heading(children: ContentInlineNode[]): ContentBlockNode {
  return { children, direction: null, format: '', indent: 0, type: 'heading', version: 1, tag: 'h2' };
}
function content(...blocks: ContentBlockNode[]): ChapterContent {
  return { root: { children: blocks, direction: null, format: '', indent: 0, type: 'root', version: 1 } };
}

const DARK_NIGHT = content(
  paragraph([text('It was a dark night.')]),
  paragraph([text('* * *')], 'center'),
  heading([text('Two')])
);

async function storedText(slug = 'chapter-1'): Promise<unknown> {
  return (await dbQuery('SELECT content FROM chapters WHERE slug = ?', [slug]))[0]?.[0];
}

/** Saves `count` distinct versions with a snapshot after each, time stamps a few ms apart. */
async function saveVersions(count: number): Promise<void> {
  for (let i = 1; i <= count; i += 1) {
    await saveChapterContent(...ADDRESS, content(paragraph([text(`version ${i}`)])));
    await snapshotChapter(...ADDRESS);
    await pause(3);
  }
}

describe('loadChapter and saveChapterContent', () => {
  it('answers content null for a chapter never saved', async () => {
    await createWorkspace(newWorkspacePath());
    expect(await loadChapter(...ADDRESS)).toEqual({ name: 'Chapter 1', slug: 'chapter-1', content: null });
  });

  it('stores compact JSON in the key order given and loads it back equal', async () => {
    await createWorkspace(newWorkspacePath());
    const saved = content(paragraph([tab(), text('Bold', 1), text(' and "quoted"\n\u00e9\u{1F409}')]));
    log.clear();
    await saveChapterContent(...ADDRESS, saved);
    expect(log.sent).toHaveLength(1);
    expect(log.sent[0].args.params).toEqual([JSON.stringify(saved), 'chapter-1', 'series-1', 'book-1']);
    expect(await storedText()).toBe(JSON.stringify(saved));
    expect(await storedText()).toContain('{"root":{"children":[{"children":[{"detail":2,');
    expect((await loadChapter(...ADDRESS)).content).toEqual(saved);
  });

  it('writes only the addressed chapter, and an unknown address changes nothing', async () => {
    await createWorkspace(newWorkspacePath());
    await addSeries('Other');
    await addChapter('series-1', 'book-1', 'Two');
    await saveChapterContent(...ADDRESS, DARK_NIGHT);
    await saveChapterContent('series-1', 'book-1', 'nope', DARK_NIGHT);
    await saveChapterContent('nope', 'book-1', 'chapter-1', DARK_NIGHT);
    expect(await dbQuery('SELECT COUNT(*) FROM chapters WHERE content != ?', ['null'])).toEqual([[1]]);
    expect(await storedText('two')).toBe('null');
  });

  it('throws the chapter message for a missing chapter', async () => {
    await createWorkspace(newWorkspacePath());
    expect(await rejection(loadChapter('series-1', 'book-1', 'gone'))).toEqual(new Error("chapter 'gone' not found"));
    expect(await rejection(loadChapter('gone', 'book-1', 'chapter-1'))).toEqual(
      new Error("chapter 'chapter-1' not found")
    );
  });

  it('stores null as the text null, and refuses a missing content value', async () => {
    await createWorkspace(newWorkspacePath());
    await saveChapterContent(...ADDRESS, DARK_NIGHT);
    await saveChapterContent(...ADDRESS, null);
    expect(await storedText()).toBe('null');
    const missing = undefined as unknown as ChapterContent;
    expect(await rejection(saveChapterContent(...ADDRESS, missing))).toMatch(/NOT NULL constraint failed: chapters\.content/);
    expect(await storedText()).toBe('null');
  });

  it('rejects a load of stored text that is not JSON and leaves the text as it was', async () => {
    await createWorkspace(newWorkspacePath());
    const broken = '{"root": {"children": [ <cut off';
    await dbRun('UPDATE chapters SET content = ?', [broken]);
    expect(await rejection(loadChapter(...ADDRESS))).toBeInstanceOf(SyntaxError);
    expect(await rejection(loadBookChapters('series-1', 'book-1'))).toBeInstanceOf(SyntaxError);
    expect(await rejection(loadAllChapters())).toBeInstanceOf(SyntaxError);
    expect(await storedText()).toBe(broken);
  });
});

describe('history', () => {
  it('snapshots with the fixed statements and lists newest first with word counts', async () => {
    await createWorkspace(newWorkspacePath());
    await saveChapterContent(...ADDRESS, DARK_NIGHT);
    log.clear();
    await snapshotChapter(...ADDRESS);
    // The stored text is copied where it lies: it does not cross the channel.
    expect(log.lines()).toEqual([
      expect.stringMatching(/^db_query: SELECT c\.id FROM chapters c\nJOIN books b ON c\.book_id = b\.id\n/),
      expect.stringMatching(/^db_run: INSERT INTO chapter_history \(chapter_id, content\)\nSELECT id, coalesce\(\?, content\) FROM chapters WHERE id = \? AND coalesce\(\?, content\) IS NOT \([^]*\[null,1,null\]$/),
      `db_run: DELETE FROM chapter_history WHERE chapter_id = ? AND id NOT IN (\nSELECT id FROM chapter_history WHERE chapter_id = ? ORDER BY saved_at DESC, id DESC LIMIT ?\n) [1,1,15]`
    ]);
    expect(await dbQuery('SELECT content FROM chapter_history')).toEqual([[JSON.stringify(DARK_NIGHT)]]);
    await pause(3);
    await saveChapterContent(...ADDRESS, content(paragraph([text('Short.')])));
    await snapshotChapter(...ADDRESS);
    const history = await listChapterHistory(...ADDRESS);
    expect(history.map((entry) => entry.wordCount)).toEqual([1, 9]);
    expect(history[0].id).toBeGreaterThan(history[1].id);
    expect(history[0].savedAt > history[1].savedAt).toBe(true);
    expect(history[0].savedAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
  });

  it('copies the text null of a chapter never saved, counting 0 words', async () => {
    await createWorkspace(newWorkspacePath());
    await snapshotChapter(...ADDRESS);
    expect(await dbQuery('SELECT content FROM chapter_history')).toEqual([['null']]);
    expect((await listChapterHistory(...ADDRESS)).map((e) => e.wordCount)).toEqual([0]);
  });

  it(`keeps the newest ${HISTORY_LIMIT} snapshots, dropping the oldest at the 16th`, async () => {
    await createWorkspace(newWorkspacePath());
    await addChapter('series-1', 'book-1', 'Other');
    await snapshotChapter('series-1', 'book-1', 'other');
    await saveVersions(15);
    const before = await listChapterHistory(...ADDRESS);
    expect(before).toHaveLength(15);
    await saveVersions(1);
    const after = await listChapterHistory(...ADDRESS);
    expect(after).toHaveLength(15);
    expect(after.map((e) => e.id)).not.toContain(before[14].id);
    expect(after.slice(1).map((e) => e.id)).toEqual(before.slice(0, 14).map((e) => e.id));
    expect(await loadSnapshot(after[0].id)).toEqual(content(paragraph([text('version 1')])));
    // Another chapter's history is not pruned with this one.
    expect(await listChapterHistory('series-1', 'book-1', 'other')).toHaveLength(1);
  });

  it('keeps the snapshot just saved when the clock shows the same time for every save', async () => {
    await createWorkspace(newWorkspacePath());
    // A clock that stands still: every snapshot gets the same saved_at.
    await dbRun(
      "CREATE TRIGGER frozen_clock AFTER INSERT ON chapter_history BEGIN UPDATE chapter_history SET saved_at = '2025-03-01T09:15:42.118Z' WHERE id = NEW.id; END"
    );
    for (let i = 1; i <= HISTORY_LIMIT + 1; i += 1) {
      await saveChapterContent(...ADDRESS, content(paragraph([text(`version ${i}`)])));
      await snapshotChapter(...ADDRESS);
    }
    const kept = await dbQuery('SELECT content FROM chapter_history ORDER BY id');
    expect(kept.map(([stored]) => JSON.parse(stored as string))).toEqual(
      Array.from({ length: HISTORY_LIMIT }, (_, i) => content(paragraph([text(`version ${i + 2}`)])))
    );
  });

  it('lists snapshots saved at the same time newest first', async () => {
    await createWorkspace(newWorkspacePath());
    await dbRun(
      "CREATE TRIGGER frozen_clock AFTER INSERT ON chapter_history BEGIN UPDATE chapter_history SET saved_at = '2025-03-01T09:15:42.118Z' WHERE id = NEW.id; END"
    );
    await saveVersions(3);
    const listed = await listChapterHistory(...ADDRESS);
    expect(await Promise.all(listed.map((entry) => loadSnapshot(entry.id)))).toEqual(
      [3, 2, 1].map((n) => content(paragraph([text(`version ${n}`)])))
    );
  });

  it('adds no snapshot when the text equals the newest one, so the earlier versions stay', async () => {
    await createWorkspace(newWorkspacePath());
    await saveVersions(2);
    const before = await listChapterHistory(...ADDRESS);
    for (let i = 0; i < HISTORY_LIMIT; i += 1) await snapshotChapter(...ADDRESS);
    expect(await listChapterHistory(...ADDRESS)).toEqual(before);
    // Text equal to an older snapshot, but not to the newest, is a new version.
    await saveChapterContent(...ADDRESS, content(paragraph([text('version 1')])));
    await snapshotChapter(...ADDRESS);
    const after = await listChapterHistory(...ADDRESS);
    expect(after).toHaveLength(3);
    expect(await loadSnapshot(after[0].id)).toEqual(content(paragraph([text('version 1')])));
  });

  it('lists the word counts countWords gives, counted without the snapshots crossing the channel', async () => {
    await createWorkspace(newWorkspacePath());
    let deep = '{"text":"bottom"}';
    for (let i = 0; i < 100; i += 1) deep = `{"children":[${deep},{"text":"w"}]}`;
    // Stored texts as other writers might have left them, each a strict JSON text.
    const stored = [
      JSON.stringify(DARK_NIGHT),
      'null',
      '{"root":{"text":"a\\tb\\u00a0c\\u3000d\\u2028e\\u200bf\\u180eg \\ud83d\\ude00 \\ud800"}}',
      '{"root":{"text":"one two","text":"three","children":[{"text":"a b"},null,"loose",[{"text":"x"}]],"data":{"text":"y z"}}}',
      '{"r\\u006fot":{"children":[{"te\\u0078t":"Stra\u00dfe \u03a3\u03bf\u03c6\u03af\u03b1 \u4e2d\u6587"}]}}',
      '{"root":[{"text":"in a list"}]}',
      `{"root":${deep}}`
    ];
    for (const text of stored) {
      await dbRun('INSERT INTO chapter_history (chapter_id, content) VALUES (1, ?)', [text]);
    }
    log.clear();
    const listed = await listChapterHistory(...ADDRESS);
    expect(listed.map((entry) => entry.wordCount).reverse()).toEqual(stored.map((text) => countWords(JSON.parse(text))));
    expect(listed.map((entry) => entry.wordCount).reverse()).toEqual([9, 0, 7, 3, 3, 0, 101]);
    // Only the deep one, which the host leaves to the page, is read whole.
    expect(log.lines().filter((line) => line.startsWith('db_query: SELECT content'))).toHaveLength(1);
  });

  it('answers an empty list for a chapter without snapshots and throws for a missing chapter', async () => {
    await createWorkspace(newWorkspacePath());
    expect(await listChapterHistory(...ADDRESS)).toEqual([]);
    expect(await rejection(listChapterHistory('series-1', 'book-1', 'gone'))).toEqual(
      new Error("chapter 'gone' not found")
    );
    expect(await rejection(snapshotChapter('series-1', 'book-1', 'gone'))).toEqual(
      new Error("chapter 'gone' not found")
    );
  });

  it('throws the snapshot message for an unknown id, also once its chapter is deleted', async () => {
    await createWorkspace(newWorkspacePath());
    expect(await rejection(loadSnapshot(42))).toEqual(new Error('snapshot 42 not found'));
    await addChapter('series-1', 'book-1', 'Two');
    await snapshotChapter('series-1', 'book-1', 'two');
    const [{ id }] = await listChapterHistory('series-1', 'book-1', 'two');
    await deleteChapter('series-1', 'book-1', 'two');
    expect(await rejection(loadSnapshot(id))).toEqual(new Error(`snapshot ${id} not found`));
  });

  it('keeps the text a restore replaces as the newest snapshot, restorable in turn', async () => {
    await createWorkspace(newWorkspacePath());
    await saveVersions(3);
    const history = await listChapterHistory(...ADDRESS);
    const unsaved = content(paragraph([text('unsaved edit')]));
    await saveChapterContent(...ADDRESS, unsaved);
    await restoreSnapshot(...ADDRESS, history[2].id);
    expect((await loadChapter(...ADDRESS)).content).toEqual(content(paragraph([text('version 1')])));
    const after = await listChapterHistory(...ADDRESS);
    expect(after.slice(1)).toEqual(history);
    expect(await loadSnapshot(after[0].id)).toEqual(unsaved);
    await restoreSnapshot(...ADDRESS, after[0].id);
    expect((await loadChapter(...ADDRESS)).content).toEqual(unsaved);
    // Restoring brought back the text that was kept last time, which is in the history already.
    expect(await listChapterHistory(...ADDRESS)).toHaveLength(5);
  });

  it('adds no snapshot before a restore when the text is the newest snapshot already', async () => {
    await createWorkspace(newWorkspacePath());
    await saveVersions(2);
    const history = await listChapterHistory(...ADDRESS);
    await restoreSnapshot(...ADDRESS, history[1].id);
    expect(await listChapterHistory(...ADDRESS)).toEqual(history);
    expect((await loadChapter(...ADDRESS)).content).toEqual(content(paragraph([text('version 1')])));
  });

  it(`restores the oldest of ${HISTORY_LIMIT} snapshots although keeping the current text prunes it`, async () => {
    await createWorkspace(newWorkspacePath());
    await saveVersions(HISTORY_LIMIT);
    const history = await listChapterHistory(...ADDRESS);
    await saveChapterContent(...ADDRESS, content(paragraph([text('unsaved edit')])));
    await restoreSnapshot(...ADDRESS, history[HISTORY_LIMIT - 1].id);
    expect((await loadChapter(...ADDRESS)).content).toEqual(content(paragraph([text('version 1')])));
    const after = await listChapterHistory(...ADDRESS);
    expect(after).toHaveLength(HISTORY_LIMIT);
    expect(after.slice(1).map((entry) => entry.id)).toEqual(history.slice(0, -1).map((entry) => entry.id));
  });

  it('keeps no snapshot of its own when the restored text cannot be written', async () => {
    await createWorkspace(newWorkspacePath());
    await saveVersions(2);
    const history = await listChapterHistory(...ADDRESS);
    await saveChapterContent(...ADDRESS, content(paragraph([text('unsaved edit')])));
    await dbRun(
      "CREATE TRIGGER full_disk BEFORE UPDATE OF content ON chapters BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"
    );
    expect(await rejection(restoreSnapshot(...ADDRESS, history[1].id))).toBe('database or disk is full');
    expect((await loadChapter(...ADDRESS)).content).toEqual(content(paragraph([text('unsaved edit')])));
    expect(await listChapterHistory(...ADDRESS)).toEqual(history);
  });

  it('drops a save of text read before the restore, also one issued while the restore runs', async () => {
    await createWorkspace(newWorkspacePath());
    await saveVersions(2);
    const [, oldest] = await listChapterHistory(...ADDRESS);
    const readBefore = contentEpoch();
    const restoring = restoreSnapshot(...ADDRESS, oldest.id);
    const staleSave = saveChapterContent(...ADDRESS, content(paragraph([text('shown before')])), readBefore);
    await Promise.all([restoring, staleSave]);
    expect((await loadChapter(...ADDRESS)).content).toEqual(content(paragraph([text('version 1')])));
    // Text read after the restore is saved again.
    await saveChapterContent(...ADDRESS, content(paragraph([text('after')])), contentEpoch());
    expect((await loadChapter(...ADDRESS)).content).toEqual(content(paragraph([text('after')])));
  });

  it('restores a snapshot of another chapter, and a snapshot of null as null', async () => {
    await createWorkspace(newWorkspacePath());
    await addChapter('series-1', 'book-1', 'Two');
    await snapshotChapter('series-1', 'book-1', 'two');
    await saveChapterContent(...ADDRESS, DARK_NIGHT);
    const [{ id }] = await listChapterHistory('series-1', 'book-1', 'two');
    await restoreSnapshot(...ADDRESS, id);
    expect(await storedText()).toBe('null');
  });

  it('does not overwrite the chapter when the snapshot is missing or not JSON', async () => {
    await createWorkspace(newWorkspacePath());
    await saveChapterContent(...ADDRESS, DARK_NIGHT);
    await snapshotChapter(...ADDRESS);
    await dbRun("UPDATE chapter_history SET content = 'not json'");
    const [[id]] = await dbQuery('SELECT id FROM chapter_history');
    expect(await rejection(restoreSnapshot(...ADDRESS, id as number))).toBeInstanceOf(SyntaxError);
    expect(await rejection(restoreSnapshot(...ADDRESS, 999))).toEqual(new Error('snapshot 999 not found'));
    expect(await storedText()).toBe(JSON.stringify(DARK_NIGHT));
    expect(await dbQuery('SELECT content FROM chapter_history')).toEqual([['not json']]);
  });
});

describe('countWords', () => {
  it.each([
    ['null', null, 0],
    ['content without a root', { other: 1 }, 0],
    ['a number', 7, 0],
    ['an empty chapter', content(paragraph([])), 0],
    ['the paragraphs and heading of the example, the scene break included', DARK_NIGHT, 9],
    ['a word with a bold middle, split over three runs', content(paragraph([text('un'), text('believ', 1), text('able')])), 3],
    ['tabs and line breaks between words', content(paragraph([text('a\tb'), tab(), text('c\nd')])), 4],
    ['runs of blanks and no-break spaces', content(paragraph([text('  one \u00a0  two   ')])), 2],
    ['text under unexpected nodes and non-node children', { root: { children: [null, 3, { text: 'x', children: [{ text: 'y z' }] }] } }, 3]
  ])('counts %s', (_label, value, words) => {
    expect(countWords(value)).toBe(words);
  });

  it('walks deeply nested content without overflowing', () => {
    let node: Record<string, unknown> = { text: 'bottom' };
    for (let i = 0; i < 100_000; i += 1) node = { children: [node, { text: 'w' }] };
    expect(countWords({ root: node })).toBe(100_001);
  });
});

describe('metadata', () => {
  it('answers null for an absent key and keeps one row per key with the last value', async () => {
    await createWorkspace(newWorkspacePath());
    expect(await getMetadata('settings')).toBeNull();
    await setMetadata('settings', '{"editorFontSize":18}');
    await setMetadata('settings', '{"editorFontSize":24}');
    await setMetadata('export-metadata:book:series-1/book-1', '');
    expect(await getMetadata('settings')).toBe('{"editorFontSize":24}');
    expect(await getMetadata('export-metadata:book:series-1/book-1')).toBe('');
    expect(await dbQuery('SELECT COUNT(*) FROM metadata')).toEqual([[2]]);
  });

  it('refuses a null value', async () => {
    await createWorkspace(newWorkspacePath());
    expect(await rejection(setMetadata('k', null as unknown as string))).toMatch(/NOT NULL constraint failed/);
  });
});

describe('whole books and the whole workspace', () => {
  it('reads a book in position order and every chapter in tree order', async () => {
    await createWorkspace(newWorkspacePath());
    await addChapter('series-1', 'book-1', 'Two');
    await moveChapter('series-1', 'book-1', 'two', -1);
    await addBook('series-1', 'Empty');
    await deleteChapter('series-1', 'empty', 'chapter-1');
    await addSeries('Later');
    await saveChapterContent('series-1', 'book-1', 'two', DARK_NIGHT);
    expect(await loadBookChapters('series-1', 'book-1')).toEqual([
      { name: 'Two', slug: 'two', content: DARK_NIGHT },
      { name: 'Chapter 1', slug: 'chapter-1', content: null }
    ]);
    expect(await loadBookChapters('series-1', 'nope')).toEqual([]);
    expect(await loadAllChapters()).toEqual([
      { seriesSlug: 'series-1', bookSlug: 'book-1', chapterSlug: 'two', content: DARK_NIGHT },
      { seriesSlug: 'series-1', bookSlug: 'book-1', chapterSlug: 'chapter-1', content: null },
      { seriesSlug: 'later', bookSlug: 'book-1', chapterSlug: 'chapter-1', content: null }
    ]);
  });

  it('answers an empty list for a workspace without chapters', async () => {
    await createWorkspace(newWorkspacePath());
    await deleteChapter(...ADDRESS);
    expect(await loadAllChapters()).toEqual([]);
  });
});
