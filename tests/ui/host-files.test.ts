import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AUTOMATION_ANSWER_DIALOG, hostCommand } from '../../ui/host/commands';
import { invoke } from '../../ui/host/core';
import { open, save } from '../../ui/host/dialog';
import { exists, readFile, writeFile } from '../../ui/host/fs';
import { type Bridge, startBridge } from './support/bridge';

let bridge: Bridge;
const folder = mkdtempSync(join(tmpdir(), 'quor-host-files-'));

beforeAll(async () => {
  bridge = await startBridge();
});

afterAll(async () => {
  await bridge.stop();
  rmSync(folder, { recursive: true, force: true });
});

const answerNextDialog = (answer: string | null) => invoke(AUTOMATION_ANSWER_DIALOG, { answer });

const EVERY_BYTE = Uint8Array.from({ length: 256 }, (_, i) => i);

describe('files picked in the dialogs', () => {
  it('write and read back every byte value under a name with spaces, quotes, % and accents', async () => {
    const path = join(folder, `Nöte "1" 100% ü&?#.quor`);
    await answerNextDialog(path);
    expect(await save({ defaultPath: 'x.quor' })).toBe(path);
    expect(await exists(path)).toBe(false);
    await writeFile(path, EVERY_BYTE);
    expect(new Uint8Array(readFileSync(path))).toEqual(EVERY_BYTE);
    expect(await readFile(path)).toEqual(EVERY_BYTE);
  });

  it('refuse a path that no dialog answered, and one whose dialog was cancelled', async () => {
    const typed = join(folder, 'typed.quor');
    expect(await readFile(typed).catch((e: unknown) => e)).toBe(`forbidden path: ${typed}`);
    await answerNextDialog(null);
    expect(await open({ filters: [{ name: 'Quor', extensions: ['quor'] }] })).toBeNull();
    expect(await writeFile(typed, EVERY_BYTE).catch((e: unknown) => e)).toBe(`forbidden path: ${typed}`);
  });

  it('leave the log out of the page’s reach', async () => {
    expect(await invoke(hostCommand<{ level: number; message: string }, null>('log:log'), { level: 3, message: 'from the page' }).catch((e: unknown) => e)).toBe(
      'Command log:log not allowed by ACL'
    );
  });
});
