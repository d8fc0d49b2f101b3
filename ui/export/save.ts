import { open, save } from '../host/dialog';
import { readFile, writeFile } from '../host/fs';

/** Asks where to save, proposing the name, and writes the blob there in one piece; does nothing when cancelled. */
export async function saveBlobWithDialog(blob: Blob, proposedName: string): Promise<void> {
  const path = await save({ defaultPath: proposedName });
  if (path === null) return;
  await writeFile(path, new Uint8Array(await blob.arrayBuffer()));
}

/** Lets the user pick one file of the accepted extensions (".epub" or ".a, .b") and answers its bytes, or null when cancelled. */
export async function pickAndReadFile(accept: string): Promise<Uint8Array | null> {
  const extensions = accept
    .split(',')
    .map((piece) => piece.trim().replace('.', ''))
    .filter((piece) => piece !== '');
  const path = await open({ filters: [{ name: 'Files', extensions }] });
  if (path === null) return null;
  return readFile(path);
}
