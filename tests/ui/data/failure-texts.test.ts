import { describe, expect, it } from 'vitest';
import { FileFailure, failureReason, naming } from '../../../ui/data/failure-texts';

describe('failureReason', () => {
  it.each([
    ['failed to write file at path: /d/b.epub with error: No space left on device', 'no space left on the disk (No space left on device)'],
    ['database or disk is full', 'no space left on the disk (database or disk is full)'],
    ['failed to write file at path: /d/b.epub with error: Permission denied', 'the folder or file is read-only (Permission denied)'],
    ['attempt to write a readonly database', 'the folder or file is read-only (attempt to write a readonly database)'],
    // SQLite could not make its journal beside the file.
    ['unable to open database file', 'the folder or file is read-only (unable to open database file)'],
    // The same text with a path names a file that cannot be reached, which is no read-only folder.
    ['unable to open database file: /gone/x.quor', 'unable to open database file: /gone/x.quor'],
    ['No such file or directory (os error 2)', 'the folder or file does not exist (No such file or directory (os error 2))'],
    ['no such table: chapters in: INSERT INTO chapters VALUES (1)', 'no such table: chapters'],
    ['forbidden path: /typed.epub', 'forbidden path: /typed.epub']
  ])('reads %j as %j', (text, reason) => {
    expect(failureReason(text)).toBe(reason);
    expect(failureReason(new Error(text))).toBe(reason);
  });
});

describe('naming', () => {
  it('names the file and the action, and keeps the failure as the cause', async () => {
    const cause = 'failed to write file at path: /home/me/Book.epub with error: No space left on device';
    const failure = await naming('written', '/home/me/Book.epub', () => Promise.reject(cause)).catch((error: unknown) => error);
    expect(failure).toEqual(new FileFailure('written', '/home/me/Book.epub', cause));
    expect((failure as FileFailure).message).toBe('\u201cBook.epub\u201d could not be written: no space left on the disk (No space left on device).');
    expect((failure as FileFailure).cause).toBe(cause);
  });

  it('keeps the innermost file named when failures nest', async () => {
    const inner = new FileFailure('read', '/in/book.epub', 'Permission denied');
    const failure = await naming('imported', '/in/book.epub', () => Promise.reject(inner)).catch((error: unknown) => error);
    expect(failure).toBe(inner);
  });
});
