/**
 * The workspace window's state and every action it offers: the page draws this, the sidebar,
 * status bar, action bar and shortcuts call its handlers. The workspace file's own life cycle is
 * `file`'s.
 */
import { tick } from 'svelte';
import { toast } from 'svelte-sonner';
import { backups } from '../backup/backups.svelte';
import { beforeDeleting } from '../backup/texts';
import { scheduleSettingsSave, settingsStore } from '../data/settings.svelte';
import { errorText, isMovedFileError, movedFileText } from '../data/failure-texts';
import type { WorkspaceTree } from '../data/types';
import {
  onSaveFailureRun,
  retryUnsavedWork,
  saveChapterSnapshot,
  unsavedItems,
  type SaveArea
} from '../data/unsaved-work.svelte';
import { workspaceApi } from '../data/workspace';
import type { ChapterEditorApi } from '../editor/session';
import {
  bookMetadataKey,
  exportMetadataStore,
  resolveExportMetadata,
  seriesMetadataKey,
  type ExportMetadata
} from '../export/metadata.svelte';
import { SCOPED_METADATA_FIELDS, type InheritedValue } from '../export/scoped-metadata';
import {
  BREADCRUMB_SEPARATOR,
  booksOf,
  chaptersOf,
  missingChapterHint,
  nameIn,
  pageShortcut,
  saveFailureText,
  shareUnchanged,
  successorAfterDelete,
  unsavedSummary,
  type DeleteTarget,
  type MetadataTarget,
  type RenameTarget
} from './selection';
import { WorkspaceFile } from './workspace-file.svelte';

/** One toast per area: a failure shown again replaces the one still up. */
function saveFailureToastId(area: SaveArea): string {
  return `save-failed-${area}`;
}

/** The style of the "Saved" toast. */
const SAVED_TOAST_STYLE =
  'background: var(--color-background); color: var(--color-popover-foreground); border-color: var(--color-border);';

export class WorkspacePageState {
  // Always replaced whole, never changed in place: no deep proxy over thousands of chapters.
  #tree: WorkspaceTree = $state.raw({ name: '', series: [] });
  workspacePath = $state('');
  coreVersion = $state('');
  workspaceOpen = $state(false);
  welcomeOpen = $state(false);
  selectedSeriesSlug = $state('series-1');
  selectedBookSlug = $state('book-1');
  selectedChapterSlug = $state('chapter-1');
  currentWordCount = $state(0);
  isBold = $state(false);
  isItalic = $state(false);
  viewportWidth = $state(0);
  sidebarOpen = $state(true);
  settingsOpen = $state(false);
  actionBarOpen = $state(false);
  historyOpen = $state(false);
  renameTarget: RenameTarget | null = $state(null);
  deleteTarget: DeleteTarget | null = $state(null);
  metadataTarget: MetadataTarget | null = $state(null);
  editorApi: ChapterEditorApi | undefined = $state.raw();
  /**
   * Resolves once the workspace view, drawn from the first open workspace on, has come up with
   * its editor. The page that loads the view's parts on their first showing supplies its own.
   */
  viewShown: () => Promise<void> = tick;

  readonly seriesList = $derived(this.tree.series);
  readonly bookList = $derived(booksOf(this.tree, this.selectedSeriesSlug));
  readonly chapterList = $derived(chaptersOf(this.tree, this.selectedSeriesSlug, this.selectedBookSlug));
  readonly seriesName = $derived(nameIn(this.seriesList, this.selectedSeriesSlug));
  readonly bookName = $derived(nameIn(this.bookList, this.selectedBookSlug));
  readonly chapterName = $derived(nameIn(this.chapterList, this.selectedChapterSlug));
  readonly breadcrumb = $derived([this.seriesName, this.bookName, this.chapterName].join(BREADCRUMB_SEPARATOR));
  readonly chapterKey = $derived(`${this.selectedSeriesSlug}/${this.selectedBookSlug}/${this.selectedChapterSlug}`);
  readonly formatToggleValue = $derived([...(this.isBold ? ['bold'] : []), ...(this.isItalic ? ['italic'] : [])]);
  /** While the selection holds no chapter: the paper's hint and the add entry that ends it. */
  readonly missingChapter = $derived(
    missingChapterHint(this.selectedSeriesSlug, this.selectedBookSlug, this.selectedChapterSlug)
  );
  /** New, Open, Save As, the import and the close. */
  readonly file: WorkspaceFile = new WorkspaceFile(this);
  /**
   * How many modal surfaces of the workspace view are up: dialogs, sheets, the action bar, the
   * prompt, the question. The welcome dialog is not one of them: what a shortcut opens before a
   * workspace is open shows with the workspace view.
   */
  readonly modalSurfaces = $derived(
    [
      this.renameTarget !== null,
      this.deleteTarget !== null,
      this.settingsOpen,
      this.actionBarOpen,
      this.historyOpen,
      this.metadataTarget !== null,
      this.file.question !== null
    ].filter(Boolean).length
  );
  /** What could not be saved yet, how much and why; empty while everything is saved. */
  readonly unsavedText = $derived(unsavedSummary(unsavedItems(), this.tree, this.workspacePath));
  readonly scopeLabel = $derived(
    this.metadataTarget ? `${this.metadataTarget.type === 'series' ? 'Series' : 'Book'}: ${this.metadataTarget.name}` : ''
  );
  readonly scopeKey = $derived.by(() => {
    const target = this.metadataTarget;
    if (!target) return '';
    return target.type === 'series' ? seriesMetadataKey(target.slug) : bookMetadataKey(target.seriesSlug, target.bookSlug);
  });
  readonly metadataSeriesKey = $derived(
    this.metadataTarget?.type === 'book' ? seriesMetadataKey(this.metadataTarget.seriesSlug) : ''
  );
  readonly inherited: Record<string, InheritedValue> = $derived(
    Object.fromEntries(
      SCOPED_METADATA_FIELDS.map(({ key }) => [key, { value: exportMetadataStore[key] ?? '', source: 'workspace' }])
    )
  );

  /** The page's copy of the open workspace's tree; a new one keeps the parts that did not change. */
  get tree(): WorkspaceTree {
    return this.#tree;
  }

  set tree(next: WorkspaceTree) {
    this.#tree = shareUnchanged(this.#tree, next);
  }

  /**
   * Sets up the page when it mounts: no workspace is open yet, so the welcome dialog shows, unless
   * `launch` names a workspace to open first (`WorkspaceFile.openAtStart`).
   * Answers the cleanup that stops announcing failed saves.
   */
  mount(launch?: Promise<string | null>): () => void {
    this.coreVersion = workspaceApi.appVersion();
    if (launch) void this.file.openAtStart(launch);
    else this.welcomeOpen = true;
    return onSaveFailureRun((area, error) => this.showSaveFailure(area, error));
  }

  // Selection.

  selectSeries = (slug: string): void => {
    this.selectedSeriesSlug = slug;
    const book = booksOf(this.tree, slug)[0];
    this.selectedBookSlug = book?.slug ?? '';
    this.selectedChapterSlug = book?.chapters[0]?.slug ?? '';
  };

  selectBook = (slug: string): void => {
    this.selectedBookSlug = slug;
    this.selectedChapterSlug = chaptersOf(this.tree, this.selectedSeriesSlug, slug)[0]?.slug ?? '';
  };

  selectChapter = (slug: string): void => {
    this.selectedChapterSlug = slug;
  };

  // Adding.

  handleAddSeries = (): Promise<void> =>
    this.attempt('addSeries', async () => {
      this.tree = await workspaceApi.addSeries(`Series ${this.seriesList.length + 1}`);
      const last = this.tree.series.at(-1);
      if (last) this.selectSeries(last.slug);
    });

  handleAddBook = (): Promise<void> =>
    this.attempt('addBook', async () => {
      const seriesSlug = this.selectedSeriesSlug;
      this.tree = await workspaceApi.addBook(seriesSlug, `Book ${this.bookList.length + 1}`);
      const last = this.bookList.at(-1);
      if (last) this.selectBook(last.slug);
    });

  /** The add action of the paper's hint: the level the selection lacks. */
  addMissing = (): Promise<void> => {
    const level = this.missingChapter?.level;
    if (level === 'series') return this.handleAddSeries();
    if (level === 'book') return this.handleAddBook();
    return this.handleAddChapter();
  };

  handleAddChapter = (): Promise<void> =>
    this.attempt('addChapter', async () => {
      const name = `Chapter ${this.chapterList.length + 1}`;
      this.tree = await workspaceApi.addChapter(this.selectedSeriesSlug, this.selectedBookSlug, name);
      const last = this.chapterList.at(-1);
      if (last) this.selectChapter(last.slug);
    });

  // Renaming.

  handleRenameWorkspace = (): void => {
    this.renameTarget = { type: 'workspace', currentName: this.tree.name };
  };

  /** `name` comes trimmed and non-empty from the prompt. */
  handleRenameConfirm = async (name: string): Promise<void> => {
    const target = this.renameTarget;
    this.renameTarget = null;
    if (!target || name === target.currentName) return;
    await this.attempt('rename', async () => {
      switch (target.type) {
        case 'workspace':
          this.tree = await workspaceApi.renameWorkspace(name);
          break;
        case 'series':
          this.tree = await workspaceApi.renameSeries(target.slug ?? '', name);
          break;
        case 'book':
          this.tree = await workspaceApi.renameBook(target.seriesSlug ?? '', target.slug ?? '', name);
          break;
        case 'chapter':
          this.tree = await workspaceApi.renameChapter(target.seriesSlug ?? '', target.bookSlug ?? '', target.slug ?? '', name);
          break;
      }
    });
  };

  // Deleting.

  handleDeleteConfirm = async (): Promise<void> => {
    const target = this.deleteTarget;
    this.deleteTarget = null;
    if (!target) return;
    await this.attempt('delete', async () => {
      if (target.type === 'series') await this.#removeSeries(target);
      else if (target.type === 'book') await this.#removeBook(target);
      else await this.#removeChapter(target);
    });
  };

  async #removeSeries(target: DeleteTarget): Promise<void> {
    const index = this.seriesList.findIndex((series) => series.slug === target.slug);
    await backups.backUpBefore(beforeDeleting('series', target.name));
    this.tree = await workspaceApi.deleteSeries(target.slug);
    if (target.slug !== this.selectedSeriesSlug) return;
    const next = successorAfterDelete(this.tree.series, index);
    if (next) {
      this.selectSeries(next.slug);
    } else {
      this.selectedSeriesSlug = '';
      this.selectedBookSlug = '';
      this.selectedChapterSlug = '';
    }
  }

  async #removeBook(target: DeleteTarget): Promise<void> {
    const index = this.bookList.findIndex((book) => book.slug === target.slug);
    await backups.backUpBefore(beforeDeleting('book', target.name));
    this.tree = await workspaceApi.deleteBook(target.seriesSlug ?? '', target.slug);
    if (target.slug !== this.selectedBookSlug) return;
    const next = successorAfterDelete(this.bookList, index);
    if (next) {
      this.selectBook(next.slug);
    } else {
      this.selectedBookSlug = '';
      this.selectedChapterSlug = '';
    }
  }

  async #removeChapter(target: DeleteTarget): Promise<void> {
    const index = this.chapterList.findIndex((chapter) => chapter.slug === target.slug);
    this.tree = await workspaceApi.deleteChapter(target.seriesSlug ?? '', target.bookSlug ?? '', target.slug);
    if (target.slug !== this.selectedChapterSlug) return;
    this.selectedChapterSlug = successorAfterDelete(this.chapterList, index)?.slug ?? '';
  }

  // Moving.

  handleMoveSeries = (slug: string, delta: number): Promise<void> =>
    this.attempt('moveSeries', async () => {
      this.tree = await workspaceApi.moveSeries(slug, delta);
    });

  handleMoveBook = (slug: string, delta: number): Promise<void> =>
    this.attempt('moveBook', async () => {
      this.tree = await workspaceApi.moveBook(this.selectedSeriesSlug, slug, delta);
    });

  handleMoveChapter = (slug: string, delta: number): Promise<void> =>
    this.attempt('moveChapter', async () => {
      this.tree = await workspaceApi.moveChapter(this.selectedSeriesSlug, this.selectedBookSlug, slug, delta);
    });

  /**
   * The explicit save: the editor's text, then a snapshot, then "Saved". Without a selected
   * chapter there is nothing to save. Rejects on failure; a snapshot that could not be stored is
   * kept with the text saved, as the text is.
   */
  handleSave = async (): Promise<void> => {
    if (this.selectedChapterSlug === '') return;
    const textSaved = await this.editorApi?.saveCurrentState().then(
      () => null,
      (error: unknown) => ({ error })
    );
    await saveChapterSnapshot(this.selectedSeriesSlug, this.selectedBookSlug, this.selectedChapterSlug);
    if (textSaved) throw textSaved.error;
    toast.success('Saved', { style: SAVED_TOAST_STYLE });
  };

  /**
   * Runs `handleSave` for a control or a key, and tries again what could not be saved before. A
   * failure is logged and shown, also within a run of failures: the user asked for this save.
   */
  saveFromControl = (): void => {
    void retryUnsavedWork();
    this.handleSave().catch((error: unknown) => {
      console.error('[workspace] save failed:', error);
      this.showSaveFailure('text', error);
    });
  };

  handleExportWorkspace = (): Promise<void> =>
    this.attempt('export', async () => {
      this.saveEditorInBackground();
      // The export and import code loads on first use (the loader keeps it): the first screen needs none of it.
      await (await import('../export/zip')).exportWorkspaceZip();
    });

  handleExportBook = (kind: 'epub' | 'docx', seriesSlug: string, bookSlug: string): Promise<void> =>
    this.attempt(`export ${kind}`, async () => {
      this.saveEditorInBackground();
      const title = nameIn(booksOf(this.tree, seriesSlug), bookSlug) || 'book';
      const resolved = await resolveExportMetadata(seriesSlug, bookSlug);
      const metadata: ExportMetadata = {
        ...resolved,
        author: resolved.author ?? 'Unknown',
        language: resolved.language ?? 'en'
      };
      if (kind === 'epub') await (await import('../export/epub')).exportBookEpub(seriesSlug, bookSlug, metadata, title);
      else await (await import('../export/docx')).exportBookDocx(seriesSlug, bookSlug, metadata, title);
    });

  // The status bar, the action bar and the keys.

  /** The format toggles' new value: switches what differs from the editor's last report. */
  handleFormatToggle = (value: string[]): void => {
    if (value.includes('bold') !== this.isBold) this.editorApi?.toggleBold();
    if (value.includes('italic') !== this.isItalic) this.editorApi?.toggleItalic();
  };

  toggleTypewriter = (): void => {
    settingsStore.typewriterMode = !settingsStore.typewriterMode;
    scheduleSettingsSave();
  };

  /**
   * The page's shortcuts. One that opens a surface does nothing while another modal surface is
   * up (its own surface it may close): two would fight over the focus.
   */
  handleKeydown = (event: KeyboardEvent): void => {
    const shortcut = pageShortcut(event);
    if (shortcut === null) return;
    event.preventDefault();
    const othersUp = (own: boolean) => this.modalSurfaces > (own ? 1 : 0);
    if (shortcut === 'settings') {
      if (!othersUp(this.settingsOpen)) this.settingsOpen = !this.settingsOpen;
    } else if (shortcut === 'actionBar') {
      if (!othersUp(this.actionBarOpen)) this.actionBarOpen = !this.actionBarOpen;
    } else if (shortcut === 'saveAs') {
      if (!othersUp(false)) void this.file.handleSaveAs();
    } else {
      this.saveFromControl();
    }
  };

  /** Writes the editor's text; never rejects, a failure is logged (and its text kept). */
  async saveEditor(): Promise<void> {
    await this.editorApi?.saveCurrentState().catch((error: unknown) => console.error('[editor] save failed:', error));
  }

  /** Started, not awaited: its write leaves before whatever the caller does next. */
  saveEditorInBackground(): void {
    void this.saveEditor();
  }

  /** Runs a handler's steps; a failure keeps the state as it was, is logged and shown. */
  async attempt(action: string, steps: () => Promise<void>): Promise<void> {
    try {
      await steps();
    } catch (error) {
      this.report(action, error);
    }
  }

  /** Tells that a save of `area` failed. */
  showSaveFailure(area: SaveArea, error: unknown): void {
    toast.error(saveFailureText(area, error, this.workspacePath), { id: saveFailureToastId(area) });
  }

  /** Logs the failure of `action` with its console text, and shows it. */
  report(action: string, error: unknown): void {
    console.error(`[workspace] ${action} failed:`, error);
    toast.error(isMovedFileError(error) ? movedFileText(this.workspacePath) : errorText(error));
  }
}
