import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  DEFAULT_SETTINGS,
  loadSettings,
  saveSettings,
  scheduleSettingsSave,
  SETTINGS_KEY,
  settingsStore
} from '../../../ui/data/settings.svelte';
import { openDatabase } from '../../../ui/data/schema';
import { workspaceApi } from '../../../ui/data/workspace';
import { newWorkspacePath, useHost } from './support';

const log = useHost();

/** The settings texts written since the log was cleared. */
function settingsWrites(): string[] {
  return log.sent
    .filter(({ command, args }) => command === 'db_run' && (args.params as unknown[])?.[0] === SETTINGS_KEY)
    .map(({ args }) => (args.params as string[])[1]);
}

/** A new workspace whose stored settings are `stored` (nothing stored when undefined). */
async function workspaceWith(stored?: string): Promise<string> {
  const path = newWorkspacePath('settings');
  await workspaceApi.newWorkspace(path, 'W');
  if (stored !== undefined) await workspaceApi.setMetadata(SETTINGS_KEY, stored);
  return path;
}

function resetStore(): void {
  for (const key of Object.keys(settingsStore)) delete settingsStore[key];
  Object.assign(settingsStore, DEFAULT_SETTINGS);
}

beforeEach(() => {
  resetStore();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('loadSettings', () => {
  it.each([
    ['only a font size', '{"editorFontSize":24}', { ...DEFAULT_SETTINGS, editorFontSize: 24 }],
    ['the text null', 'null', DEFAULT_SETTINGS],
    ['a key the defaults lack', '{"spellCheck":true,"ruler":"cm"}', { ...DEFAULT_SETTINGS, spellCheck: true, ruler: 'cm' }]
  ])('fills the store from %s, defaults for the rest', async (_label, stored, expected) => {
    Object.assign(settingsStore, { editorFontSize: 30, typewriterMode: true });
    await workspaceWith(stored);
    await loadSettings();
    expect({ ...settingsStore }).toEqual(expected);
  });

  it.each([
    ['no stored settings', undefined],
    ['the empty text', '']
  ])('leaves the store as it is for %s', async (_label, stored) => {
    Object.assign(settingsStore, { editorFontSize: 30 });
    await workspaceWith(stored);
    await loadSettings();
    expect({ ...settingsStore }).toEqual({ ...DEFAULT_SETTINGS, editorFontSize: 30 });
  });

  it('logs a stored value that is not JSON and keeps the store', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    Object.assign(settingsStore, { editorFontSize: 21 });
    await workspaceWith('{font: 24');
    await loadSettings();
    expect(errors).toHaveBeenCalledWith('[settings] load failed:', expect.any(SyntaxError));
    expect(settingsStore.editorFontSize).toBe(21);
  });

  it('carries the values of A (24) and B (14) into C, which has none, and writes them there', async () => {
    const a = await workspaceWith('{"editorFontSize":24}');
    const b = await workspaceWith('{"editorFontSize":14}');
    const c = await workspaceWith();
    await workspaceApi.openWorkspace(a);
    await loadSettings();
    expect(settingsStore.editorFontSize).toBe(24);
    await workspaceApi.openWorkspace(b);
    await loadSettings();
    expect(settingsStore.editorFontSize).toBe(14);
    await workspaceApi.openWorkspace(c);
    await loadSettings();
    expect(settingsStore.editorFontSize).toBe(14);

    settingsStore.typewriterMode = true;
    scheduleSettingsSave();
    vi.advanceTimersByTime(500);
    expect(JSON.parse((await workspaceApi.getMetadata(SETTINGS_KEY)) ?? 'null')).toEqual({
      ...DEFAULT_SETTINGS,
      editorFontSize: 14,
      typewriterMode: true
    });
  });
});

describe('saving', () => {
  it('writes once, 500 ms after the last of three changes, with the final values', async () => {
    await workspaceWith();
    log.clear();
    for (const size of [19, 20, 21]) {
      settingsStore.editorFontSize = size;
      scheduleSettingsSave();
      vi.advanceTimersByTime(200);
    }
    vi.advanceTimersByTime(299);
    expect(settingsWrites()).toEqual([]);
    vi.advanceTimersByTime(1);
    // Queued behind the save, so it answers once the save has landed.
    const stored = await workspaceApi.getMetadata(SETTINGS_KEY);
    expect(settingsWrites()).toEqual([stored]);
    expect(stored).toBe(JSON.stringify({ ...DEFAULT_SETTINGS, editorFontSize: 21 }));
  });

  it('writes a pending change into the workspace it was made in, not the one opened next', async () => {
    const first = await workspaceWith('{"editorFontSize":14}');
    const second = await workspaceWith('{"editorFontSize":16}');
    await workspaceApi.openWorkspace(first);
    await loadSettings();
    settingsStore.editorFontSize = 30;
    scheduleSettingsSave();
    await workspaceApi.openWorkspace(second);
    await loadSettings();
    vi.advanceTimersByTime(1000);
    expect(settingsStore.editorFontSize).toBe(16);
    expect(await workspaceApi.getMetadata(SETTINGS_KEY)).toBe('{"editorFontSize":16}');
    await workspaceApi.openWorkspace(first);
    expect(JSON.parse((await workspaceApi.getMetadata(SETTINGS_KEY)) ?? 'null').editorFontSize).toBe(30);
  });

  it('logs a save that the host refuses and keeps the changed values', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    // The host closes its connection before it fails to open the new path.
    await openDatabase(newWorkspacePath('missing') + '/inside-a-file.quor').catch(() => {});
    settingsStore.animatedCaret = false;
    await saveSettings();
    expect(errors).toHaveBeenCalledWith('[settings] save failed:', 'no database open');
    expect(settingsStore.animatedCaret).toBe(false);
  });
});
