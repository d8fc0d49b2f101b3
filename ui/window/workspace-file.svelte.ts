/**
 * The workspace file's life cycle in the window: New, Open, Save As, the EPUB import, a backup's
 * restore and the window's close. While work could not be saved, each of them that would lose it
 * asks first; a close also asks while its own writes take longer than the host waits for them.
 */
import { toast } from 'svelte-sonner';
import { backups } from '../backup/backups.svelte';
import { backupRestore, openRestoredCopy, type RestoreChoice } from '../backup/restore.svelte';
import { folderOf, restoredFileName } from '../backup/texts';
import type { BackupEntry } from '../backup/types';
import { fileNameOf, quoted } from '../data/failure-texts';
import { loadSettings } from '../data/settings.svelte';
import type { WorkspaceTree } from '../data/types';
import {
  forgetUnsavedWork,
  hasUnsavedWork,
  retryUnsavedWork,
  unsavedItems,
  whenNothingUnsaved
} from '../data/unsaved-work.svelte';
import { flushPendingWrites, workspaceApi } from '../data/workspace';
import { loadExportMetadata } from '../export/metadata.svelte';
import { open as openDialog, save as saveDialog } from '../host/dialog';
import { pendingWritesQuestionText, unsavedQuestionText, workspaceNameFromPath, WORKSPACE_FILTERS } from './selection';
import type { WorkspacePageState } from './workspace-state.svelte';

/** The page's functions that the host calls when the window is asked to close. */
const BEFORE_CLOSE = '__quorBeforeClose';
const CONFIRM_CLOSE = '__quorConfirmClose';

/** Told as soon as a workspace that takes no writes is open. */
export const READ_ONLY_NOTICE = 'This workspace is read-only: changes cannot be saved.';

/** What would replace or close the workspace while some of its work is not saved. */
export type LeavingAction = 'close' | 'new' | 'open' | 'import' | 'restore';

/** The question asked before work that could not be saved is given up. */
export interface UnsavedQuestion {
  title: string;
  description: string;
  /** The button that gives the work up. */
  leaveLabel: string;
}

/** Stay (the question's Cancel), keep the work in another file first, or give it up. */
export type QuestionAnswer = 'stay' | 'saveAs' | 'leave';

export class WorkspaceFile {
  readonly #page: WorkspacePageState;
  /** What the question on screen is asked for, if one is. */
  #asking: LeavingAction | null = $state(null);
  /** The open workspace takes no writes. */
  readOnly = $state(false);
  #answer: ((answer: QuestionAnswer) => void) | undefined;
  /** The writes a close started, while they run. */
  #closeWrites: Promise<void> | null = null;
  /** The question on screen, if any, kept current with what is still unsaved; its dialog calls `answerQuestion`. */
  readonly question: UnsavedQuestion | null = $derived.by(() => {
    if (this.#asking === null) return null;
    const closing = this.#asking === 'close';
    const items = unsavedItems();
    return {
      title: 'Some changes could not be saved',
      description:
        items.length === 0
          ? pendingWritesQuestionText(this.#page.workspacePath)
          : unsavedQuestionText(items, this.#page.workspacePath, closing),
      leaveLabel: closing ? 'Close Anyway' : 'Continue Anyway'
    };
  });

  constructor(page: WorkspacePageState) {
    this.#page = page;
  }

  /**
   * Shows `tree`, now the open workspace at `path`, with the series `seriesSlug` (the first by
   * default) selected; reads its settings and metadata, says so when the file takes no writes,
   * and puts the caret into the text.
   */
  applyOpenedWorkspace = async (tree: WorkspaceTree, path: string, seriesSlug = tree.series[0]?.slug ?? ''): Promise<void> => {
    const page = this.#page;
    page.tree = tree;
    page.workspacePath = path;
    page.workspaceOpen = true;
    page.welcomeOpen = false;
    // Slugs of the file before name nothing here: with no series, nothing is selected.
    page.selectSeries(seriesSlug);
    // What the file before could not take was given up when the user chose to go on.
    forgetUnsavedWork();
    if (page.editorApi) {
      // Whatever the editor held belongs to the file before, even where the slugs are the same.
      page.editorApi.reload();
    } else {
      // The first workspace: the editor comes up now and loads the selection itself.
      await page.viewShown();
    }
    page.editorApi?.focus();
    await loadSettings();
    await loadExportMetadata();
    // Before anything typed in this session: the first backup holds the file as it was opened.
    await backups.attach(path);
    this.readOnly = await this.#isReadOnly();
    if (this.readOnly) toast.warning(READ_ONLY_NOTICE);
  };

  /** Answers whether a workspace was created and opened. */
  handleNewWorkspace = (): Promise<boolean> =>
    this.#replaceWorkspace(
      'new',
      () => saveDialog({ defaultPath: 'New Workspace.quor', filters: WORKSPACE_FILTERS }),
      (path) => workspaceApi.newWorkspace(path, workspaceNameFromPath(path))
    );

  /** Answers whether a workspace was opened. */
  handleOpenWorkspace = (): Promise<boolean> => this.openChosen(() => openDialog({ filters: WORKSPACE_FILTERS }));

  /** Opens the workspace at the path `pick` answers, as Open does with a picked file; answers whether it did. */
  openChosen = (pick: () => Promise<string | null>): Promise<boolean> =>
    this.#replaceWorkspace('open', pick, workspaceApi.openWorkspace);

  /**
   * The first screen: the workspace `launch` names (the command line's), else, or when it cannot be
   * opened, the welcome dialog.
   */
  openAtStart = async (launch: Promise<string | null>): Promise<void> => {
    const path = await launch;
    if (path === null || !(await this.openChosen(async () => path))) this.#page.welcomeOpen = true;
  };

  handleWelcomeNew = async (): Promise<void> => {
    this.#page.welcomeOpen = false;
    if (!(await this.handleNewWorkspace())) this.#page.welcomeOpen = true;
  };

  handleWelcomeOpen = async (): Promise<void> => {
    this.#page.welcomeOpen = false;
    if (!(await this.handleOpenWorkspace())) this.#page.welcomeOpen = true;
  };

  /**
   * Continues in a copy the user names; what could not be saved in the file before goes into it.
   * Answers whether the copy became the open workspace.
   */
  handleSaveAs = async (): Promise<boolean> => {
    let copied = false;
    await this.#page.attempt('saveAs', async () => {
      this.#page.saveEditorInBackground();
      if (!(await workspaceApi.saveWorkspaceAs())) return;
      copied = true;
      this.#page.workspacePath = workspaceApi.currentWorkspacePath();
      await backups.attach(this.#page.workspacePath);
      this.readOnly = await this.#isReadOnly();
      await retryUnsavedWork();
    });
    return copied;
  };

  /**
   * Saves the backup `entry` of `choice` as a new workspace file, proposed beside the workspace it
   * was made of, and opens it. Answers whether it was opened.
   */
  handleRestoreBackup = async (choice: RestoreChoice, entry: BackupEntry): Promise<boolean> => {
    const pick = () =>
      saveDialog({ defaultPath: restoredFileName(choice.path, entry), folder: folderOf(choice.path), filters: WORKSPACE_FILTERS });
    const opened = await this.#replaceWorkspace('restore', pick, (path) => openRestoredCopy(choice.folder, entry.file, path));
    if (opened) toast.success(`The backup was restored as ${quoted(fileNameOf(this.#page.workspacePath))}.`);
    return opened;
  };

  handleImportEpub = (): Promise<void> =>
    this.#page.attempt('import epub', async () => {
      if (!(await this.#mayLeave('import'))) return;
      this.#page.saveEditorInBackground();
      // The export and import code loads on first use (the loader keeps it): the first screen needs none of it.
      const tree = await (await import('../export/import-epub')).importEpub();
      if (!tree) return;
      // The import appends the book's series after any the file held.
      await this.applyOpenedWorkspace(tree, workspaceApi.currentWorkspacePath(), tree.series.at(-1)?.slug);
      toast.success('EPUB imported');
    });

  /**
   * Answers whether something could not be saved, so that the window asks before it closes: at
   * once while work is kept unsaved already (a flush would only wait on what failed it), else once
   * what is held back for the open workspace (the editor's text, the delayed saves) was written
   * and what could not be saved was tried again.
   */
  flushBeforeClose = async (): Promise<boolean> => {
    if (hasUnsavedWork()) return true;
    const writes = this.#flush();
    this.#closeWrites = writes;
    try {
      await writes;
    } finally {
      if (this.#closeWrites === writes) this.#closeWrites = null;
    }
    return hasUnsavedWork();
  };

  /**
   * Asks whether to close while work could not be saved, or while the close's writes still run;
   * answers true to close.
   */
  confirmClose = (): Promise<boolean> => this.#settle('close');

  /** The question's dialog reports the user's choice; the dialog closes. */
  answerQuestion = (answer: QuestionAnswer): void => {
    const answered = this.#answer;
    this.#answer = undefined;
    this.#asking = null;
    answered?.(answer);
  };

  /**
   * Lets the host have the page finish its writes, and ask when some could not be made, when the
   * window is asked to close; answers the cleanup that withdraws it.
   */
  registerCloseHooks(): () => void {
    const scope = window as unknown as Record<string, unknown>;
    scope[BEFORE_CLOSE] = this.flushBeforeClose;
    scope[CONFIRM_CLOSE] = this.confirmClose;
    return () => {
      if (scope[BEFORE_CLOSE] === this.flushBeforeClose) delete scope[BEFORE_CLOSE];
      if (scope[CONFIRM_CLOSE] === this.confirmClose) delete scope[CONFIRM_CLOSE];
    };
  }

  /**
   * New and Open: once the user may leave the open workspace, `pick` asks for a path and `open`
   * makes the workspace there the open one. Answers whether it did; a failure is shown.
   */
  async #replaceWorkspace(
    action: 'new' | 'open' | 'restore',
    pick: () => Promise<string | null>,
    open: (path: string) => Promise<WorkspaceTree>
  ): Promise<boolean> {
    let path: string | null = null;
    try {
      if (!(await this.#mayLeave(action))) return false;
      path = await pick();
      if (path === null) return false;
      this.#page.saveEditorInBackground();
      await this.applyOpenedWorkspace(await open(path), path);
      return true;
    } catch (error) {
      // A file that cannot be opened is offered its backups, in the message that says so.
      if (action === 'open' && path !== null && (await backupRestore.offerFor(path, error))) {
        console.error(`[workspace] ${action} failed:`, error);
      } else {
        this.#page.report(action, error);
      }
      return false;
    }
  }

  /** The editor's text and the delayed saves are written, and kept work is tried again. */
  async #flush(): Promise<void> {
    await this.#page.saveEditor();
    await flushPendingWrites();
    await retryUnsavedWork();
  }

  /**
   * Whether `action` may replace the open workspace: once what it holds was written and what
   * failed before was tried again, at once when all of it is stored, else when the user chose
   * to give up what still failed. Text typed just before fails here, not unseen after the switch.
   */
  async #mayLeave(action: LeavingAction): Promise<boolean> {
    await this.#flush();
    return !hasUnsavedWork() || this.#settle(action);
  }

  /**
   * Asks until the user decides whether `action` goes on: true to give up what is unsaved, false
   * to stay. After a Save As that leaves nothing unsaved it goes on; a Save As that did not,
   * asks again.
   */
  async #settle(action: LeavingAction): Promise<boolean> {
    for (;;) {
      const answer = await this.#ask(action);
      if (answer !== 'saveAs') return answer === 'leave';
      if ((await this.handleSaveAs()) && !hasUnsavedWork()) return true;
    }
  }

  #ask(action: LeavingAction): Promise<QuestionAnswer> {
    // A question still up (a second close request) is answered as the first.
    this.#answer?.('stay');
    this.#asking = action;
    const answered = new Promise<QuestionAnswer>((resolve) => (this.#answer = resolve));
    void this.#goOnOnceSaved(this.#answer);
    return answered;
  }

  /**
   * Once a close's writes are done and nothing is left unsaved, the text held last written too,
   * there is nothing to give up: the question `answer` belongs to answers itself, and what the
   * user started goes on.
   */
  async #goOnOnceSaved(answer: ((answer: QuestionAnswer) => void) | undefined): Promise<void> {
    await this.#closeWrites;
    while (this.#answer === answer) {
      await whenNothingUnsaved();
      if (this.#answer !== answer) return;
      await this.#flush();
      if (!hasUnsavedWork()) break;
    }
    if (this.#answer === answer) this.answerQuestion('leave');
  }

  /** A probe that fails tells nothing: the file is then taken as writable. */
  async #isReadOnly(): Promise<boolean> {
    try {
      return await workspaceApi.isReadOnly();
    } catch (error) {
      console.error('[workspace] read-only probe failed:', error);
      return false;
    }
  }
}
