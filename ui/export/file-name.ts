/** The proposed file name of an export: every run of white space becomes one "-", then lower case, then the extension. */
export function proposedFileName(name: string, extension: string): string {
  return name.replace(/\s+/gu, '-').toLowerCase() + extension;
}
