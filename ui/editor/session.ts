/**
 * One chapter editor's life: the framework editor, which chapter it holds, loading, autosave
 * and the commands the window drives. The component around it only supplies elements and props.
 */
import { createEmptyHistoryState, registerHistory, type HistoryState } from '@lexical/history';
import { HeadingNode, registerRichText } from '@lexical/rich-text';
import { mergeRegister } from '@lexical/utils';
import {
  $createParagraphNode,
  $getRoot,
  $getSelection,
  $isRangeSelection,
  $setSelection,
  createEditor,
  FORMAT_ELEMENT_COMMAND,
  FORMAT_TEXT_COMMAND,
  HISTORIC_TAG,
  type EditorState,
  type ElementFormatType,
  type LexicalEditor,
  type SerializedEditorState
} from 'lexical';
import { contentEpoch } from '../data/epoch';
import type { ChapterContent } from '../data/types';
import { unsavedChapterContent } from '../data/unsaved-work.svelte';
import { workspaceApi } from '../data/workspace';
import {
  $clearChapter,
  $fillParagraphs,
  INSERT_HEADING_COMMAND,
  INSERT_SCENE_BREAK_COMMAND,
  registerChapterCommands,
  splitLoremText
} from './commands';
import { ChapterWordCounter, SceneBreakMarks } from './words';

/** What the window can ask of the editor. Every member does nothing while no editor exists. */
export interface ChapterEditorApi {
  saveCurrentState(): Promise<void>;
  clear(): void;
  reload(): void;
  fillLorem(): Promise<void>;
  toggleBold(): void;
  toggleItalic(): void;
  alignLeft(): void;
  alignCenter(): void;
  alignRight(): void;
  alignJustify(): void;
  insertSceneBreak(): void;
  insertHeading(): void;
  /** Puts the caret into the text, once the chapter being loaded is shown. */
  focus(): void;
  /**
   * The held chapter's text where it may differ from what is stored (the user edited it since it
   * was loaded); null otherwise.
   */
  editedChapter(): { key: string; content: ChapterContent } | null;
}

/** What the session reads from its surroundings each time it needs it. */
export interface SessionHost {
  /** The chapter the window shows now. */
  chapterKey(): string;
  /** Milliseconds of quiet before an autosave; 0 or less turns it off. */
  autoSaveInterval(): number;
  onWordCount(count: number): void;
  onFormatChange(bold: boolean, italic: boolean): void;
}

/** Marks the state changes that a load makes: they start no autosave. */
export const LOAD_TAG = 'chapter-load';

/** Theme classes of the blocks; other heading levels get none and look like body text. */
const EDITOR_THEME = { paragraph: 'editor-paragraph', heading: { h2: 'editor-heading-h2' } };

/** Undo steps of one kind that follow each other within this time are merged. */
const UNDO_MERGE_MS = 300;

/** The three slugs of a chapter key; a missing part is the empty text. */
export function parseChapterKey(key: string): [seriesSlug: string, bookSlug: string, chapterSlug: string] {
  const [series = '', book = '', chapter = ''] = key.split('/');
  return [series, book, chapter];
}

/** A key whose chapter slug is empty: the window's selection holds no chapter. */
export function namesNoChapter(key: string): boolean {
  return key !== '' && parseChapterKey(key)[2] === '';
}

/** Inside an open dialog or menu, which keeps the focus it has; one that is closing gives it up. */
function isInOpenOverlay(element: Element | null): boolean {
  const overlay = element?.closest('[role="dialog"], [role="alertdialog"], [role="menu"]');
  return overlay != null && overlay.getAttribute('data-state') !== 'closed';
}

function isLoadableContent(content: unknown): content is ChapterContent {
  return typeof content === 'object' && content !== null && Object.keys(content).length > 0;
}

/** Root, blocks, and the runs inside blocks: content nests no deeper. */
const CONTENT_DEPTH = 3;

/**
 * Throws for content nested deeper than chapters are: the framework reads and draws nodes
 * recursively and would run out of stack on a pathological tree. Walks without recursion.
 */
function checkNesting(content: ChapterContent): void {
  const pending: [node: unknown, depth: number][] = [[content.root, 1]];
  while (pending.length > 0) {
    const [node, depth] = pending.pop()!;
    const children = typeof node === 'object' && node !== null ? (node as { children?: unknown }).children : undefined;
    if (!Array.isArray(children) || children.length === 0) continue;
    if (depth >= CONTENT_DEPTH) throw new Error(`content nested deeper than ${CONTENT_DEPTH} levels`);
    for (const child of children) pending.push([child, depth + 1]);
  }
}

export class ChapterEditorSession {
  readonly editor: LexicalEditor;
  readonly #host: SessionHost;
  readonly #history: HistoryState = createEmptyHistoryState();
  readonly #words = new ChapterWordCounter();
  readonly #sceneBreaks = new SceneBreakMarks();
  readonly #cleanup: () => void;
  /** The chapter whose text the editor holds and where its saves go; empty until a load ends. */
  #heldKey = '';
  /** The reading of the workspace the held text came from (see `contentEpoch`). */
  #heldEpoch = 0;
  /**
   * The held chapter's stored text stays as it is until the user edits: it could not be read,
   * or the editor would not write it back the same (content it cannot hold whole).
   */
  #keepStored = false;
  /**
   * Content just loaded and not edited since, with the state made from it: whether the editor
   * holds it whole is only asked when it would be written back, as serialising a long chapter
   * twice would hold up its opening.
   */
  #unchecked: { content: ChapterContent; state: EditorState } | null = null;
  /** The chapter of the newest load, or the held one when none runs. */
  #wantedKey = '';
  #generation = 0;
  #loading = false;
  /** The caret goes into the text when the running load ends. */
  #focusAfterLoad = false;
  #autoSave: ReturnType<typeof setTimeout> | undefined;

  constructor(root: HTMLElement, host: SessionHost) {
    this.#host = host;
    this.editor = createEditor({
      namespace: 'QuorTolvane',
      nodes: [HeadingNode],
      theme: EDITOR_THEME,
      onError: (error) => console.error(error)
    });
    this.editor.setRootElement(root);
    this.#cleanup = mergeRegister(
      registerRichText(this.editor),
      registerHistory(this.editor, this.#history, UNDO_MERGE_MS),
      this.editor.registerUpdateListener((update) => this.#handleUpdate(update)),
      // The framework leaves the attribute to its host; without it the page would still take typing.
      this.editor.registerEditableListener((editable) => {
        root.contentEditable = editable ? 'true' : 'false';
      }),
      registerChapterCommands(this.editor)
    );
  }

  /** The chapter whose text the editor holds and where its saves go; empty while it holds none. */
  get heldKey(): string {
    return this.#heldKey;
  }

  /** See `ChapterEditorApi.editedChapter`. */
  editedChapter(): { key: string; content: ChapterContent } | null {
    if (this.#heldKey === '' || this.#loading || this.#keepStored || this.#unchecked) return null;
    return { key: this.#heldKey, content: this.editor.getEditorState().toJSON() as unknown as ChapterContent };
  }

  /** Removes every listener and detaches the editor; a pending autosave is dropped. */
  destroy(): void {
    this.#cancelAutoSave();
    this.#generation += 1;
    this.#cleanup();
    this.editor.setRootElement(null);
  }

  /**
   * Moves to the chapter `key`: the held chapter is saved, then `key` is loaded. A key without a
   * chapter shows nothing and takes no text; a chapter that follows it gets the caret.
   */
  show(key: string): void {
    if (key === '' || key === this.#wantedKey) return;
    this.saveCurrentState().catch((error: unknown) => console.error('[editor] save failed:', error));
    this.#cancelAutoSave();
    if (namesNoChapter(this.#wantedKey)) this.#focusAfterLoad = true;
    this.#showKey(key);
  }

  /** Shows `chapterKey` as stored now, writing nothing the editor held before. */
  reload(): void {
    const key = this.#host.chapterKey();
    if (key === '') return;
    this.#cancelAutoSave();
    this.#heldKey = '';
    this.#showKey(key);
  }

  /**
   * Gives the text the focus, with the editor's selection or else the caret at its start: now,
   * or when the running load ends. Not while no chapter is shown, nor into an open dialog's way.
   */
  focus(): void {
    if (this.#loading) this.#focusAfterLoad = true;
    else this.#focusText();
  }

  /**
   * Writes the editor's current state into the held chapter; a pending autosave is folded into
   * it. Writes nothing without a held chapter, nor over stored text the editor could not hold
   * whole while the user has not edited it. Rejects with the data layer's error.
   */
  async saveCurrentState(): Promise<void> {
    if (this.#heldKey === '') return;
    if (this.#unchecked) {
      const { content, state } = this.#unchecked;
      this.#unchecked = null;
      // Content the editor cannot hold whole would be shortened by writing it back unedited.
      this.#keepStored = JSON.stringify(state.toJSON()) !== JSON.stringify(content);
    }
    if (this.#keepStored) return;
    this.#cancelAutoSave();
    await this.#write(this.#heldKey, this.editor.getEditorState());
  }

  clear(): void {
    if (!this.editor.isEditable()) return;
    this.editor.update(() => $clearChapter($getSelection() !== null));
  }

  async fillLorem(): Promise<void> {
    if (!this.editor.isEditable()) return;
    const answer = await fetch('/lorem.txt');
    if (!answer.ok) throw new Error(`/lorem.txt: ${answer.status} ${answer.statusText}`);
    const blocks = splitLoremText(await answer.text());
    this.editor.update(() => {
      const hadSelection = $getSelection() !== null;
      $fillParagraphs(blocks);
      if (hadSelection) $getRoot().selectStart();
    });
  }

  // The commands change nothing while no chapter is shown: there is nowhere to keep the change.

  toggleFormat(format: 'bold' | 'italic'): void {
    if (this.editor.isEditable()) this.editor.dispatchCommand(FORMAT_TEXT_COMMAND, format);
  }

  align(format: ElementFormatType): void {
    if (this.editor.isEditable()) this.editor.dispatchCommand(FORMAT_ELEMENT_COMMAND, format);
  }

  insertSceneBreak(): void {
    if (this.editor.isEditable()) this.editor.dispatchCommand(INSERT_SCENE_BREAK_COMMAND, undefined);
  }

  insertHeading(): void {
    if (this.editor.isEditable()) this.editor.dispatchCommand(INSERT_HEADING_COMMAND, undefined);
  }

  #showKey(key: string): void {
    if (namesNoChapter(key)) this.#showNoChapter(key);
    else void this.#load(key);
  }

  /** Holds nothing and takes no text: what is typed would be kept nowhere. */
  #showNoChapter(key: string): void {
    this.#generation += 1;
    this.#wantedKey = key;
    this.#loading = false;
    this.#focusAfterLoad = false;
    this.#hold('', contentEpoch(), false);
    this.editor.update(
      () => {
        $getRoot().clear();
        $setSelection(null);
      },
      { tag: [LOAD_TAG, HISTORIC_TAG], discrete: true }
    );
    this.#forgetHistory();
  }

  async #load(key: string): Promise<void> {
    this.#generation += 1;
    const generation = this.#generation;
    this.#wantedKey = key;
    this.#loading = true;
    this.#cancelAutoSave();
    const epoch = contentEpoch();
    try {
      const chapter = await workspaceApi.loadChapter(...parseChapterKey(key));
      if (generation !== this.#generation) return;
      this.#hold(key, epoch, false);
      // Text whose save failed is what the user wrote last: it is shown, and written on leaving.
      const content = unsavedChapterContent(...parseChapterKey(key)) ?? chapter.content;
      if (isLoadableContent(content)) this.#install(content);
      else this.#clearForLoad();
    } catch (error) {
      console.error('[editor] loadState failed:', key, error);
      if (generation !== this.#generation) return;
      this.#hold(key, epoch, true);
      this.#clearForLoad();
    } finally {
      if (generation === this.#generation) {
        this.#loading = false;
        if (this.#focusAfterLoad) this.#focusText();
      }
    }
  }

  #hold(key: string, epoch: number, keepStored: boolean): void {
    this.#heldKey = key;
    this.#heldEpoch = epoch;
    this.#keepStored = keepStored;
    this.#unchecked = null;
    this.editor.setEditable(key !== '');
  }

  /** The caret at the start of the text, unless the user is in a dialog or a menu meanwhile. */
  #focusText(): void {
    this.#focusAfterLoad = false;
    if (this.#heldKey === '' || isInOpenOverlay(document.activeElement)) return;
    this.editor.focus(undefined, { defaultSelection: 'rootStart' });
  }

  /** Makes `content` the editor's state; throws what the framework throws for content it cannot read. */
  #install(content: ChapterContent): void {
    checkNesting(content);
    // Parsed already: the framework takes the object as it would take its text.
    const state = this.editor.parseEditorState(content as unknown as SerializedEditorState);
    try {
      this.editor.setEditorState(state, { tag: LOAD_TAG });
    } catch (error) {
      // A drawing that failed half-way leaves the page out of step with the editor: draw anew.
      const root = this.editor.getRootElement();
      this.editor.setRootElement(null);
      this.editor.setRootElement(root);
      throw error;
    }
    this.#unchecked = { content, state };
    // A root without blocks would leave nowhere to put the caret.
    if (state.read(() => $getRoot().isEmpty())) this.#clearForLoad();
    else this.#forgetHistory();
  }

  #clearForLoad(): void {
    this.editor.update(() => $clearChapter(false), { tag: [LOAD_TAG, HISTORIC_TAG], discrete: true });
    this.#forgetHistory();
  }

  /** Undo starts over at the state just loaded, so it can never bring back another chapter's text. */
  #forgetHistory(): void {
    this.#history.undoStack = [];
    this.#history.redoStack = [];
    this.#history.current = { editor: this.editor, editorState: this.editor.getEditorState() };
  }

  #handleUpdate({
    editorState,
    dirtyElements,
    dirtyLeaves,
    tags
  }: {
    editorState: EditorState;
    dirtyElements: Map<string, boolean>;
    dirtyLeaves: Set<string>;
    tags: Set<string>;
  }): void {
    const replaced = tags.has(LOAD_TAG) || tags.has(HISTORIC_TAG);
    editorState.read(() => {
      this.#host.onWordCount(this.#words.count($getRoot(), dirtyElements, replaced));
      this.#sceneBreaks.update(this.editor, $getRoot(), dirtyElements, replaced);
      const selection = $getSelection();
      if ($isRangeSelection(selection)) {
        this.#host.onFormatChange(selection.hasFormat('bold'), selection.hasFormat('italic'));
      }
    });
    const changedNodes = dirtyElements.size > 0 || dirtyLeaves.size > 0;
    if (!changedNodes || tags.has(LOAD_TAG)) return;
    this.#keepStored = false;
    this.#unchecked = null;
    const interval = this.#host.autoSaveInterval();
    if (this.#loading || this.#heldKey === '' || !(interval > 0)) return;
    this.#cancelAutoSave();
    this.#autoSave = setTimeout(() => {
      this.#autoSave = undefined;
      this.#write(this.#heldKey, editorState).catch((error: unknown) =>
        console.error('[editor] auto-save failed:', error)
      );
    }, interval);
  }

  /** Rejects with the data layer's error; text that could not be written is kept until it can. */
  #write(key: string, state: EditorState): Promise<void> {
    const content = state.toJSON() as unknown as ChapterContent;
    return workspaceApi.saveChapterContent(...parseChapterKey(key), content, this.#heldEpoch);
  }

  #cancelAutoSave(): void {
    clearTimeout(this.#autoSave);
    this.#autoSave = undefined;
  }
}

/** The window's handle on a session that may not exist yet (or any more). */
export function createEditorApi(session: () => ChapterEditorSession | undefined): ChapterEditorApi {
  return {
    saveCurrentState: async () => session()?.saveCurrentState(),
    clear: () => session()?.clear(),
    reload: () => session()?.reload(),
    fillLorem: async () => session()?.fillLorem(),
    toggleBold: () => session()?.toggleFormat('bold'),
    toggleItalic: () => session()?.toggleFormat('italic'),
    alignLeft: () => session()?.align('left'),
    alignCenter: () => session()?.align('center'),
    alignRight: () => session()?.align('right'),
    alignJustify: () => session()?.align('justify'),
    insertSceneBreak: () => session()?.insertSceneBreak(),
    insertHeading: () => session()?.insertHeading(),
    focus: () => session()?.focus(),
    editedChapter: () => session()?.editedChapter() ?? null
  };
}
