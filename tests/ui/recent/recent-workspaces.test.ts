import { renameSync } from 'node:fs';
import { describe, expect, it, vi } from 'vitest';
import { invokeCommand } from '../../../ui/data/commands';
import { workspaceApi } from '../../../ui/data/workspace';
import { AUTOMATION_ANSWER_DIALOG, FS_READ_FILE, RECENT_OPEN } from '../../../ui/host/commands';
import { invokeRaw } from '../../../ui/host/core';
import { launchWorkspace, RecentWorkspaces } from '../../../ui/recent/recent-workspaces.svelte';
import { WorkspacePageState } from '../../../ui/window/workspace-state.svelte';
import { newWorkspacePath, useHost } from '../data/support';

useHost();

/** A page whose New handler made the workspace at `path`, picked in the save dialog. */
async function pageWithNew(path: string): Promise<WorkspacePageState> {
  const page = new WorkspacePageState();
  page.mount();
  await invokeCommand(AUTOMATION_ANSWER_DIALOG, { answer: path });
  expect(await page.file.handleNewWorkspace()).toBe(true);
  return page;
}

const readBack = (path: string) =>
  invokeRaw(FS_READ_FILE, { path: encodeURIComponent(path) }).then(
    () => 'read',
    (error: unknown) => String(error)
  );

describe('the recent workspaces', () => {
  it('lists the workspaces opened from a pick newest first, and opens one by its id', async () => {
    const novel = newWorkspacePath('Novel');
    const saga = newWorkspacePath('Saga');
    const page = await pageWithNew(novel);
    await pageWithNew(saga);
    // Opened without a pick (db_open takes any path), a file never joins the list.
    await workspaceApi.newWorkspace(newWorkspacePath('typed'), 'typed');
    const recent = new RecentWorkspaces(page.file.openChosen);
    await recent.refresh();
    expect(recent.entries.map(({ name, found }) => ({ name, found }))).toEqual([
      { name: expect.stringMatching(/^Saga-\d+$/u), found: true },
      { name: expect.stringMatching(/^Novel-\d+$/u), found: true }
    ]);
    expect(JSON.stringify(recent.entries)).not.toContain(novel);

    expect(await recent.choose(recent.entries[1])).toBe(true);
    expect(page.workspacePath).toBe(novel);
    expect(page.tree.name).toMatch(/^Novel-\d+$/u);
    await recent.refresh();
    expect(recent.entries[0].name).toMatch(/^Novel-\d+$/u);
  });

  it('refuses an id the host did not give, and reaches no path through one', async () => {
    await pageWithNew(newWorkspacePath('Listed'));
    const other = newWorkspacePath('Unlisted');
    await workspaceApi.newWorkspace(other, 'Unlisted');
    await expect(invokeCommand(RECENT_OPEN, { id: other })).rejects.toBe('this workspace is not on the recent list');
    expect(await readBack(other)).toBe(`forbidden path: ${other}`);
  });

  it('says a workspace moved away is not found, opens nothing, and takes it off the list on request', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const kept = newWorkspacePath('Kept');
    const moved = newWorkspacePath('Moved');
    await pageWithNew(moved);
    const page = await pageWithNew(kept);
    const recent = new RecentWorkspaces(page.file.openChosen);
    await recent.refresh();
    const entry = recent.entries.find((listed) => listed.name.startsWith('Moved-'));
    if (!entry) throw new Error('the moved workspace is not listed');
    renameSync(moved, `${moved}.away`);

    // Listed as found a moment ago: the host tells it is gone when it is chosen.
    expect(await recent.choose(entry)).toBe(false);
    expect(recent.notFound?.id).toBe(entry.id);
    expect(page.workspacePath).toBe(kept);
    await recent.refresh();
    expect(recent.entries.find((listed) => listed.id === entry.id)?.found).toBe(false);

    await recent.removeNotFound();
    expect(recent.notFound).toBeNull();
    expect(recent.entries.map((listed) => listed.id)).not.toContain(entry.id);
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });

  it('has no command-line workspace in the test host', async () => {
    expect(await launchWorkspace()).toBeNull();
  });
});
