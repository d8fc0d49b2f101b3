import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS, settingsStore } from '../../../ui/data/settings.svelte';
import { workspaceApi } from '../../../ui/data/workspace';
import { exportMetadataStore, loadExportMetadata } from '../../../ui/export/metadata.svelte';
import SettingsDialog from '../../../ui/window/settings-dialog.svelte';
import { newWorkspacePath, pause, useHost } from '../data/support';
import { cleanup, render, settle } from '../kit/mount';
import { buttonsByText, click, typeInto } from './support/dom';
import { boundProps } from './support/props.svelte';

const log = useHost();

function openDialog(about: { workspacePath?: string; coreVersion?: string } = {}) {
  const props = boundProps({ open: true, workspacePath: '', coreVersion: '', ...about });
  render(SettingsDialog, props);
  return props;
}

function showPage(label: string): void {
  click(buttonsByText(label).find((button) => button.dataset.slot === 'sidebar-menu-button')!);
}

function pageBody(): HTMLElement {
  return document.querySelector<HTMLElement>('[data-settings-page]')!;
}

/** The setting whose label reads `label`: its label's parent holds the controls. */
function settingRow(label: string): HTMLElement {
  const found = [...pageBody().querySelectorAll('div')].find((div) => div.textContent === label);
  return found!.parentElement!;
}

function metadataWrites(key: string): string[] {
  return log.sent
    .filter(({ command, args }) => command === 'db_run' && (args.params as unknown[])?.[0] === key)
    .map(({ args }) => (args.params as string[])[1]);
}

beforeEach(async () => {
  Object.assign(settingsStore, DEFAULT_SETTINGS);
  await workspaceApi.newWorkspace(newWorkspacePath('settings-dialog'), 'S');
  await loadExportMetadata();
  log.clear();
});

afterEach(cleanup);

describe('SettingsDialog', () => {
  it('steps the font size within 12 and 32, disabling the button at each end', async () => {
    openDialog();
    await settle();
    const row = settingRow('Font Size');
    const [minus, plus] = [buttonsByText('−', row)[0], buttonsByText('+', row)[0]];
    settingsStore.editorFontSize = 13;
    flushSync();
    click(minus);
    expect(settingsStore.editorFontSize).toBe(12);
    expect(row.textContent).toContain('12px');
    expect(minus.disabled).toBe(true);
    settingsStore.editorFontSize = 31;
    flushSync();
    click(plus);
    expect(settingsStore.editorFontSize).toBe(32);
    expect(plus.disabled).toBe(true);
    expect(minus.disabled).toBe(false);
  });

  it('steps the indent down to "Off" and shows the 1.5x (1.5em) form on the way', async () => {
    openDialog();
    await settle();
    const row = settingRow('First Line Indent');
    const minus = buttonsByText('−', row)[0];
    const shown: string[] = [];
    while (!minus.disabled) {
      click(minus);
      shown.push(row.querySelector('span')!.textContent!.replace(/\s+/g, ' ').trim());
    }
    expect(shown).toEqual(['1.5x (1.5em)', '1x (1em)', '0.5x (0.5em)', 'Off']);
    expect(settingsStore.editorIndentSize).toBe(0);
  });

  it('flips the toggles and picks an auto-save choice, and writes the settings once after the changes', async () => {
    openDialog();
    await settle();
    const caret = buttonsByText('On', settingRow('Animated Caret'))[0];
    click(caret);
    expect(caret.textContent?.trim()).toBe('Off');
    expect(caret.getAttribute('aria-pressed')).toBe('false');
    click(buttonsByText('Off', settingRow('Typewriter Mode'))[0]);
    showPage('General');
    click(buttonsByText('Off', settingRow('Auto-save Interval'))[0]);
    click(buttonsByText('Off', settingRow('Spell Check'))[0]);
    const options = [...settingRow('Auto-save Interval').querySelectorAll('button')];
    expect(options.map((button) => button.textContent?.trim())).toEqual(['0.5s', '1s', '10s', '30s', '1m', '5m', 'Off']);
    expect(options.map((button) => button.getAttribute('aria-pressed'))).toEqual([
      'false', 'false', 'false', 'false', 'false', 'false', 'true'
    ]);
    expect(metadataWrites('settings')).toEqual([]);
    await pause(650);
    expect(metadataWrites('settings')).toHaveLength(1);
    expect(JSON.parse((await workspaceApi.getMetadata('settings'))!)).toEqual({
      ...DEFAULT_SETTINGS,
      animatedCaret: false,
      typewriterMode: true,
      autoSaveInterval: 0,
      spellCheck: true
    });
  });

  it('marks no auto-save choice for a stored interval it does not offer', async () => {
    settingsStore.autoSaveInterval = 750;
    openDialog();
    await settle();
    showPage('General');
    const options = [...settingRow('Auto-save Interval').querySelectorAll('button')];
    expect(options.filter((button) => button.getAttribute('aria-pressed') === 'true')).toHaveLength(0);
  });

  it('edits the workspace metadata in the store and writes it half a second after the last keystroke', async () => {
    openDialog();
    await settle();
    showPage('Metadata');
    const ids = [...pageBody().querySelectorAll('input')].map((input) => [input.id, input.placeholder]);
    expect(ids).toEqual([
      ['ws-author', 'Author name'],
      ['ws-publisher', 'Publisher name'],
      ['ws-language', 'en'],
      ['ws-description', 'Book description'],
      ['ws-subject', 'Genre or subject'],
      ['ws-rights', 'Copyright notice']
    ]);
    expect((document.getElementById('ws-language') as HTMLInputElement).value).toBe('en');
    const author = document.getElementById('ws-author') as HTMLInputElement;
    for (const text of ['A', 'An', 'Ann']) {
      typeInto(author, text);
      await pause(100);
    }
    expect(exportMetadataStore.author).toBe('Ann');
    expect(metadataWrites('export-metadata')).toEqual([]);
    await pause(550);
    expect(metadataWrites('export-metadata')).toEqual(['{"language":"en","author":"Ann"}']);
  });

  it.each([
    [{ coreVersion: '0.1.0', workspacePath: '/home/me/Notes.quor' }, ['Version', '0.1.0', 'Workspace File', '/home/me/Notes.quor']],
    [{ coreVersion: '0.1.0' }, ['Version', '0.1.0']],
    [{ workspacePath: '/home/me/Notes.quor' }, ['Workspace File', '/home/me/Notes.quor']],
    [{}, []]
  ])('shows on the About page only the facts that are there: %o', async (about, facts) => {
    openDialog(about);
    await settle();
    showPage('About');
    expect(pageBody().querySelector('h3')?.textContent).toBe('Quor Tolvane');
    const shown = [...pageBody().querySelectorAll('.space-y-3 span, .space-y-3 div > div')].map((element) =>
      element.textContent?.trim()
    );
    expect(shown).toEqual(facts);
  });

  it('shows again the page that was shown when it was closed', async () => {
    const props = openDialog();
    await settle();
    expect(document.querySelector('h2')?.textContent).toBe('editor');
    showPage('About');
    props.open = false;
    flushSync();
    await settle();
    props.open = true;
    flushSync();
    await settle();
    expect(document.querySelector('h2')?.textContent).toBe('about');
    const active = [...document.querySelectorAll('[data-slot="sidebar-menu-button"][data-active="true"]')];
    expect(active.map((button) => button.textContent?.trim())).toEqual(['About']);
  });
});
