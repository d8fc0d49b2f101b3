import { naming } from '../data/failure-texts';
import { open, save } from '../host/dialog';
import { readFile, writeFile } from '../host/fs';

/**
 * Asks where to save, proposing the name, and writes the blob there in one piece; does nothing
 * when cancelled. A failed write rejects with a FileFailure naming the file.
 */
export async function saveBlobWithDialog(blob: Blob, proposedName: string): Promise<void> {
  const path = await save({ defaultPath: proposedName });
  if (path === null) return;
  const bytes = new Uint8Array(await blob.arrayBuffer());
  await naming('written', path, () => writeFile(path, bytes));
}

/** Lets the user pick one file of the accepted extensions (".epub" or ".a, .b"); answers its path, or null when cancelled. */
export function pickFile(accept: string): Promise<string | null> {
  const extensions = accept
    .split(',')
    .map((piece) => piece.trim().replace('.', ''))
    .filter((piece) => piece !== '');
  return open({ filters: [{ name: 'Files', extensions }] });
}

/** Lets the user pick one file of the accepted extensions and answers its bytes, or null when cancelled. */
export async function pickAndReadFile(accept: string): Promise<Uint8Array | null> {
  const path = await pickFile(accept);
  if (path === null) return null;
  return naming('read', path, () => readFile(path));
}
