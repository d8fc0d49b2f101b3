/**
 * The editor's writing commands beyond what rich text brings: scene breaks, headings, tabs,
 * clearing and the placeholder fill, with the keys that reach them.
 */
import { $createHeadingNode } from '@lexical/rich-text';
import { mergeRegister } from '@lexical/utils';
import {
  $createParagraphNode,
  $createTextNode,
  $getRoot,
  $getSelection,
  $insertNodes,
  $isRangeSelection,
  $setSelection,
  COMMAND_PRIORITY_EDITOR,
  COMMAND_PRIORITY_HIGH,
  createCommand,
  INSERT_TAB_COMMAND,
  KEY_ENTER_COMMAND,
  KEY_TAB_COMMAND,
  type LexicalCommand,
  type LexicalEditor
} from 'lexical';
import { SCENE_BREAK_TEXT } from './words';

export const INSERT_SCENE_BREAK_COMMAND: LexicalCommand<void> = createCommand('INSERT_SCENE_BREAK_COMMAND');
export const INSERT_HEADING_COMMAND: LexicalCommand<void> = createCommand('INSERT_HEADING_COMMAND');

/**
 * Splits the block holding the selection's anchor as Enter does, unless that block is empty,
 * so that what is inserted next stands between the two halves. False without a range selection.
 */
function $splitAtSelection(): boolean {
  const selection = $getSelection();
  if (!$isRangeSelection(selection)) return false;
  const block = selection.anchor.getNode().getTopLevelElement();
  if (block !== null && block.getTextContent().trim() !== '') selection.insertParagraph();
  return true;
}

/** Inserts a centred "* * *" paragraph and an empty paragraph at the selection. */
export function $insertSceneBreak(): boolean {
  if (!$splitAtSelection()) return false;
  const sceneBreak = $createParagraphNode().setFormat('center');
  sceneBreak.append($createTextNode(SCENE_BREAK_TEXT));
  $insertNodes([sceneBreak, $createParagraphNode()]);
  return true;
}

/** Inserts an empty level-2 heading and an empty paragraph at the selection; the caret goes into the heading. */
export function $insertHeading(): boolean {
  if (!$splitAtSelection()) return false;
  const heading = $createHeadingNode('h2');
  $insertNodes([heading, $createParagraphNode()]);
  heading.selectStart();
  return true;
}

/** Empties the chapter to one paragraph. With `keepSelection` false no caret is placed. */
export function $clearChapter(keepSelection = true): void {
  const paragraph = $createParagraphNode();
  $getRoot().clear().append(paragraph);
  if (keepSelection) paragraph.selectStart();
  else $setSelection(null);
}

/**
 * The placeholder text's paragraphs: blocks between blank lines (LF or CR LF line ends),
 * without the ones that are empty after trimming.
 */
export function splitLoremText(text: string): string[] {
  return text.split(/(?:\r?\n){2}/u).filter((block) => block.trim() !== '');
}

/** Replaces the chapter by one paragraph per block, each a single run beginning with a tab character. */
export function $fillParagraphs(blocks: readonly string[]): void {
  const root = $getRoot().clear();
  for (const block of blocks) root.append($createParagraphNode().append($createTextNode(`\t${block}`)));
}

/** True for Ctrl or Meta with Shift and `key` (letters compared without regard to case). */
function isShiftShortcut(event: KeyboardEvent, key: string): boolean {
  return (event.ctrlKey || event.metaKey) && event.shiftKey && event.key.toLowerCase() === key.toLowerCase();
}

/**
 * Registers the scene-break and heading commands with their keys (Ctrl/Meta+Shift+Enter,
 * Ctrl/Meta+Shift+H) and Tab/Shift+Tab inserting a tab. Returns the cleanup that removes them.
 */
export function registerChapterCommands(editor: LexicalEditor): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (!editor.isEditable() || editor.isComposing()) return;
    if (isShiftShortcut(event, 'h')) {
      event.preventDefault();
      editor.dispatchCommand(INSERT_HEADING_COMMAND, undefined);
    } else if (event.key !== 'Tab' && event.code === 'Tab') {
      // WebKitGTK reports Shift+Tab (GDK's ISO_Left_Tab) as an "Unidentified" key on the Tab
      // position, which the framework does not take for Tab.
      insertTab(editor, event);
    }
  };
  return mergeRegister(
    editor.registerCommand(INSERT_SCENE_BREAK_COMMAND, $insertSceneBreak, COMMAND_PRIORITY_EDITOR),
    editor.registerCommand(INSERT_HEADING_COMMAND, $insertHeading, COMMAND_PRIORITY_EDITOR),
    // Ahead of rich text, whose Enter handling would add a line break for Shift.
    editor.registerCommand(
      KEY_ENTER_COMMAND,
      (event) => {
        if (event === null || !isShiftShortcut(event, 'Enter')) return false;
        event.preventDefault();
        editor.dispatchCommand(INSERT_SCENE_BREAK_COMMAND, undefined);
        return true;
      },
      COMMAND_PRIORITY_HIGH
    ),
    // A plain listener rather than a key-down command: each priority that holds a key-down
    // command costs the editor an update of its own on every key, a copy of all its nodes.
    editor.registerRootListener((root, previous) => {
      previous?.removeEventListener('keydown', onKeyDown, { capture: true });
      root?.addEventListener('keydown', onKeyDown, { capture: true });
    }),
    editor.registerCommand(KEY_TAB_COMMAND, (event) => insertTab(editor, event), COMMAND_PRIORITY_EDITOR)
  );
}

/** Tab and Shift+Tab write a tab instead of moving the focus; with Ctrl, Alt or Meta they do nothing here. */
function insertTab(editor: LexicalEditor, event: KeyboardEvent): boolean {
  if (event.ctrlKey || event.altKey || event.metaKey) return false;
  event.preventDefault();
  return editor.dispatchCommand(INSERT_TAB_COMMAND, undefined);
}
