import { spawnSync, type SpawnSyncReturns } from 'node:child_process';
import { existsSync } from 'node:fs';

/** Runs a program to its end and answers its status and output as text. */
export function run(command: string, args: string[], options: { cwd?: string; timeout?: number } = {}): SpawnSyncReturns<string> {
  return spawnSync(command, args, { encoding: 'utf8', timeout: options.timeout ?? 120_000, cwd: options.cwd, maxBuffer: 64 * 1024 * 1024 });
}

function works(command: string, args: string[]): boolean {
  const result = run(command, args, { timeout: 60_000 });
  return !result.error && result.status === 0;
}

const EPUBCHECK_JAR = '/usr/share/java/epubcheck.jar';

/** How to start each outside reader, or null when it is not installed. */
export const tools = {
  // Debian's epubcheck wrapper relies on binfmt for jars, which containers often lack.
  epubcheck: existsSync(EPUBCHECK_JAR) && works('java', ['-version']) ? ['java', '-jar', EPUBCHECK_JAR] : null,
  xmllint: works('xmllint', ['--version']) ? ['xmllint'] : null,
  // Debian's python3-docx lives in the system interpreter, not in any other on the path.
  pythonDocx: works('/usr/bin/python3', ['-c', 'import docx']) ? ['/usr/bin/python3'] : null,
  soffice: works('soffice', ['--version']) ? ['soffice'] : null,
  pdfinfo: works('pdfinfo', ['-v']) ? ['pdfinfo'] : null,
  unzip: works('unzip', ['-v']) ? ['unzip'] : null,
  pandoc: works('pandoc', ['--version']) ? ['pandoc'] : null
};

/** Says loudly which check is skipped for want of a tool; answers true when the tool is there. */
export function have(...names: (keyof typeof tools)[]): boolean {
  const missing = names.filter((n) => tools[n] === null);
  if (missing.length > 0) console.warn(`SKIPPED: ${missing.join(', ')} not installed (tools/setup.sh installs them)`);
  return missing.length === 0;
}
