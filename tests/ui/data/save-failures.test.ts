import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { failedSaves, forgetSaveFailures, onSaveFailureRun, type SaveArea } from '../../../ui/data/save-failures.svelte';
import { saveSettings } from '../../../ui/data/settings.svelte';
import { workspaceApi } from '../../../ui/data/workspace';
import { saveExportMetadata, saveScopedMetadata } from '../../../ui/export/metadata.svelte';
import { newWorkspacePath, useHost } from './support';

useHost();

const READ_ONLY = 'attempt to write a readonly database';

const immutable: string[] = [];

/**
 * A new workspace file made immutable, then opened: SQLite opens it read-only. Null where
 * chattr is not allowed (it needs root, as the window's read-only test does).
 */
async function openImmutableWorkspace(): Promise<string | null> {
  const path = newWorkspacePath('immutable');
  await workspaceApi.newWorkspace(path, 'Locked');
  try {
    execFileSync('chattr', ['+i', path], { stdio: 'ignore' });
  } catch {
    console.warn('SKIPPED: chattr +i needs root');
    return null;
  }
  immutable.push(path);
  await workspaceApi.openWorkspace(path);
  return path;
}

afterEach(() => {
  for (const path of immutable.splice(0)) execFileSync('chattr', ['-i', path]);
  forgetSaveFailures();
  vi.restoreAllMocks();
});

describe('the read-only probe', () => {
  it('finds a writable workspace writable and leaves every byte of it as it was', async () => {
    const path = newWorkspacePath('writable');
    await workspaceApi.newWorkspace(path, 'Open');
    const before = readFileSync(path);
    expect(await workspaceApi.isReadOnly()).toBe(false);
    expect(readFileSync(path)).toEqual(before);
  });

  it('finds a workspace SQLite could only open for reading read-only', async (context) => {
    const path = await openImmutableWorkspace();
    if (path === null) return context.skip();
    expect(await workspaceApi.isReadOnly()).toBe(true);
  });
});

describe('failed saves', () => {
  it.for<[SaveArea, () => Promise<void>, string]>([
    ['settings', saveSettings, '[settings] save failed:'],
    ['metadata', saveExportMetadata, '[export-metadata] save failed:'],
    ['metadata', () => saveScopedMetadata('export-metadata:series:series-1', { author: 'A' }), '[export-metadata] saveScoped failed:']
  ])('of the %s are logged as before, kept until a save succeeds, and announced once per run', async ([area, save, consoleText], context) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const path = await openImmutableWorkspace();
    if (path === null) return context.skip();
    const announced: [SaveArea, unknown][] = [];
    const stop = onSaveFailureRun((failed, error) => announced.push([failed, error]));
    try {
      await save();
      await save();
      expect(errors).toHaveBeenCalledWith(consoleText, READ_ONLY);
      expect(failedSaves).toEqual({ [area]: READ_ONLY });
      expect(announced).toEqual([[area, READ_ONLY]]);

      await workspaceApi.newWorkspace(newWorkspacePath('writable'), 'Writable');
      await save();
      expect(failedSaves).toEqual({});
      // A failure after a success begins a new run.
      await workspaceApi.openWorkspace(path);
      await save();
      expect(announced).toHaveLength(2);
    } finally {
      stop();
    }
  });
});
