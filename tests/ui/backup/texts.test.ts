import { describe, expect, it } from 'vitest';
import { backupFactsText, backupTimeText, folderOf, restoredFileName, sizeText } from '../../../ui/backup/texts';

const UTC = { locale: 'en-GB', timeZone: 'UTC' };

describe('the texts of a backup', () => {
  it.each([
    [0, '0 bytes'],
    [1, '1 byte'],
    [999, '999 bytes'],
    [1000, '1.0 kB'],
    [48_240, '48.2 kB'],
    [999_949, '999.9 kB'],
    [20_971_520, '21.0 MB']
  ])('gives %i bytes as "%s"', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it('tells when a backup was made by its recorded time, else by the local time of its name', () => {
    expect(backupTimeText({ file: '2026-12-18 10.41.07.quor', at: '2026-12-18T09:41:07.118Z', size: 0 }, UTC)).toBe(
      '18 Dec 2026, 09:41:07'
    );
    const named = { file: '2026-12-18 09.41.07 (2).quor', size: 0 };
    expect(backupTimeText(named, { locale: 'en-GB' })).toBe('18 Dec 2026, 09:41:07');
    expect(backupTimeText({ file: 'notes.quor', size: 0 })).toBe('notes.quor');
  });

  it('says what a backup holds, as far as it is known', () => {
    expect(backupFactsText({ file: '', size: 4_200_000, chapters: 12, words: 34_000 }, { locale: 'en' })).toBe(
      '12 chapters · 34,000 words · 4.2 MB'
    );
    expect(backupFactsText({ file: '', size: 812, chapters: 1, words: 0 }, { locale: 'en' })).toBe('1 chapter · 0 words · 812 bytes');
    expect(backupFactsText({ file: '', size: 812 })).toBe('812 bytes');
  });

  it.each([
    ['/home/a/Novel.quor', '2026-12-18 09.41.07.quor', 'Novel (restored 2026-12-18 09.41).quor'],
    ['/home/a/Act I: Fire.QUOR', '2026-01-02 23.05.59 (3).quor', 'Act I: Fire (restored 2026-01-02 23.05).quor'],
    ['C:\\Users\\a\\Saga.quor', 'notes.quor', 'Saga (restored backup).quor']
  ])('proposes a restored copy of %s from %s as "%s"', (path, file, name) => {
    expect(restoredFileName(path, { file, size: 0 })).toBe(name);
  });

  it.each([
    ['/home/a/Novel.quor', '/home/a'],
    ['/Novel.quor', '/'],
    ['C:\\Users\\a\\Saga.quor', 'C:\\Users\\a'],
    ['Novel.quor', '']
  ])('proposes it in the folder of %s: "%s"', (path, folder) => {
    expect(folderOf(path)).toBe(folder);
  });
});
