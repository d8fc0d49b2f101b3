/**
 * Script side of the host's native dialogs. A path that the user picks here may then be read
 * and written through ./fs for the rest of the run; nothing else may.
 */
import { DIALOG_ASK, DIALOG_CONFIRM, DIALOG_MESSAGE, DIALOG_OPEN, DIALOG_SAVE } from './commands';
import { invoke } from './core';

/** One file-type choice: a display name and extensions without the dot. */
export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  /** The proposed file name; always taken as one name, never as a folder. */
  defaultPath?: string;
  /** The folder the dialog starts in. */
  folder?: string;
}

export interface MessageOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  okLabel?: string;
  cancelLabel?: string;
}

/** Shows the open dialog; resolves with the picked file's path, or null when the user cancels. */
export function open(options: OpenDialogOptions = {}): Promise<string | null> {
  return invoke(DIALOG_OPEN, { options });
}

/** Shows the save dialog; resolves with the chosen path (it may not exist yet), or null. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke(DIALOG_SAVE, { options });
}

/** Shows a message box; resolves once it is closed. */
export async function message(text: string, options: MessageOptions = {}): Promise<void> {
  await invoke(DIALOG_MESSAGE, { message: text, ...options });
}

/** Asks a yes-or-no question; resolves with true for Yes. */
export function ask(text: string, options: MessageOptions = {}): Promise<boolean> {
  return invoke(DIALOG_ASK, { message: text, ...options });
}

/** Asks for confirmation; resolves with true for OK. */
export function confirm(text: string, options: MessageOptions = {}): Promise<boolean> {
  return invoke(DIALOG_CONFIRM, { message: text, ...options });
}
