/**
 * Save-as of a 20 MB workspace in the real window (the test build driven by WebKitWebDriver),
 * against `cat` of the same file, in the same run and alternating with it: the page sends the
 * commands saveWorkspaceAs sends (tree read, save dialog answered by script, the host's copy,
 * the open of the copy with its version read), timed in the page. Also the web process's and the
 * host's peak memory during one save-as above their resting size, and, for comparison, the same
 * file brought into the page raw (db_export) and written back (fs:write_file). Then the same
 * save-as through the data layer's own saveWorkspaceAs against the test bridge in node.
 * Prints figures and ratios; asserts nothing. Runs with the window benchmarks (make bench).
 */
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { type App, launchApp } from '../../tests/e2e/support/app';
import { appPid } from '../../tests/e2e/support/workspace';
import { startBridge } from '../../tests/ui/support/bridge';
import { invokeCommand } from '../../ui/data/commands';
import { MIGRATIONS } from '../../ui/data/schema';
import { WORKSPACE_TREE_QUERY } from '../../ui/data/tree';
import { workspaceApi } from '../../ui/data/workspace';
import {
  AUTOMATION_ANSWER_DIALOG,
  DB_COPY_TO,
  DB_EXPORT,
  DB_OPEN,
  DB_QUERY,
  DB_RUN,
  DB_RUN_BATCH,
  DIALOG_SAVE,
  FS_WRITE_FILE
} from '../../ui/host/commands';
import { processMemory, resetPeak, webProcessOf } from '../support/process-tree';
import { median } from './fixtures';

const TARGET_BYTES = 20 * 1024 * 1024;
const CHAPTER_HEX_CHARS = 50_000;
const RUNS = 7;

let folder = '';
let app: App;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quor-bench-save-as-'));
  app = await launchApp();
  await app.setTimeout({ script: 600_000 });
});

afterAll(async () => {
  await app?.deleteSession();
  rmSync(folder, { recursive: true, force: true });
});

function report(line: string): void {
  process.stdout.write(`[bench save-as] ${line}\n`);
}

/** One command sent from the page; rejects with the host's text. */
async function send(name: string, args: object = {}): Promise<unknown> {
  const answer = await app.executeAsync(
    (name: string, argsJson: string, done: (r: { ok?: string; err?: string }) => void) => {
      const ipc = (window as unknown as { __QUOR_IPC__: { invoke(c: string, a: string): Promise<string> } })
        .__QUOR_IPC__;
      ipc.invoke(name, argsJson).then(
        (text) => done({ ok: text }),
        (e: unknown) => done({ err: e instanceof Error ? e.message : String(e) })
      );
    },
    name,
    JSON.stringify(args)
  );
  if (answer.err !== undefined) throw new Error(`${name}: ${answer.err}`);
  return JSON.parse(answer.ok!);
}

/** The time of `command` in ms as the shell measures it, so starting the shell is left out. */
function timeShell(command: string): number {
  const seconds = execFileSync('bash', ['-c', `TIMEFORMAT=%3R; { time { ${command}; } ; } 2>&1`], { encoding: 'utf8' });
  return Number(seconds.trim()) * 1000;
}

/** The commands of saveWorkspaceAs, sent from the page; answers the time in the page in ms. */
async function saveAsInPage(target: string): Promise<number> {
  await send(AUTOMATION_ANSWER_DIALOG.name, { answer: target });
  const run = await app.executeAsync(
    (names: string[], tree: string, target: string, done: (r: { ms?: number; err?: string }) => void) => {
      const ipc = (window as unknown as { __QUOR_IPC__: { invoke(c: string, a: string): Promise<string> } })
        .__QUOR_IPC__;
      const [query, save, copy, open] = names;
      (async () => {
        const began = performance.now();
        await ipc.invoke(query, JSON.stringify({ sql: tree, params: [] }));
        const path = JSON.parse(await ipc.invoke(save, JSON.stringify({ options: { defaultPath: 'bench.quor' } })));
        await ipc.invoke(copy, JSON.stringify({ path }));
        await ipc.invoke(open, JSON.stringify({ path }));
        await ipc.invoke(query, JSON.stringify({ sql: 'PRAGMA user_version', params: [] }));
        done({ ms: performance.now() - began });
      })().catch((e: unknown) => done({ err: e instanceof Error ? e.message : String(e) }));
    },
    [DB_QUERY.name, DIALOG_SAVE.name, DB_COPY_TO.name, DB_OPEN.name],
    WORKSPACE_TREE_QUERY,
    target
  );
  if (run.err !== undefined) throw new Error(`save-as: ${run.err}`);
  return run.ms!;
}

/** The workspace's bytes brought into the page raw and written back raw, as save-as did before. */
async function bytesThroughThePage(target: string): Promise<number> {
  await send(AUTOMATION_ANSWER_DIALOG.name, { answer: target });
  await send(DIALOG_SAVE.name, { options: {} });
  const run = await app.executeAsync(
    (exportName: string, writeName: string, target: string, done: (r: { ms?: number; err?: string }) => void) => {
      const ipc = (
        window as unknown as {
          __QUOR_IPC__: { invokeRaw(c: string, h: Record<string, string>, b?: Uint8Array): Promise<ArrayBuffer> };
        }
      ).__QUOR_IPC__;
      (async () => {
        const began = performance.now();
        const bytes = new Uint8Array(await ipc.invokeRaw(exportName, {}));
        await ipc.invokeRaw(writeName, { path: encodeURIComponent(target) }, bytes);
        done({ ms: performance.now() - began });
      })().catch((e: unknown) => done({ err: e instanceof Error ? e.message : String(e) }));
    },
    DB_EXPORT.name,
    FS_WRITE_FILE.name,
    target
  );
  if (run.err !== undefined) throw new Error(`bytes through the page: ${run.err}`);
  return run.ms!;
}

/** A workspace of about 20 MB: the schema, one series and book, chapters of random text. */
async function makeWorkspace(path: string): Promise<void> {
  await send(DB_OPEN.name, { path });
  for (const migration of MIGRATIONS) {
    await send(DB_RUN_BATCH.name, { statements: migration.statements });
    await send(DB_RUN.name, { sql: `PRAGMA user_version = ${migration.version}`, params: [] });
  }
  const chapters = Math.ceil(TARGET_BYTES / CHAPTER_HEX_CHARS);
  await send(DB_RUN_BATCH.name, {
    statements: [
      "INSERT INTO workspace (id, name) VALUES (1, 'Bench Workspace')",
      "INSERT INTO series (id, name, slug, position) VALUES (1, 'Series 1', 'series-1', 0)",
      "INSERT INTO books (id, series_id, name, slug, position) VALUES (1, 1, 'Book 1', 'book-1', 0)",
      'WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ' +
        (chapters - 1) +
        ") INSERT INTO chapters (book_id, name, slug, position, content) SELECT 1, 'Chapter ' || i, 'chapter-' || i, i, " +
        `'{"root":{"text":"' || hex(randomblob(${CHAPTER_HEX_CHARS / 2})) || '"}}' FROM n`
    ]
  });
}

it('saves a 20 MB workspace as a copy in the real window, against cat of the same file', async () => {
  const pid = appPid();
  const webProcess = webProcessOf(pid);

  const original = join(folder, 'workspace.quor');
  await makeWorkspace(original);
  const size = statSync(original).size;
  report(`save-as of a ${(size / 1048576).toFixed(1)} MiB workspace in the real window, median of ${RUNS} runs`);

  // Each round: cat three ways, then save-as onto a new path; the workspace is the same file each time.
  let n = 0;
  const next = () => join(folder, `copy-${(n += 1)}.quor`);
  const runs = { catNull: [] as number[], catFile: [] as number[], catSync: [] as number[], saveAs: [] as number[] };
  await saveAsInPage(next()); // warms the caches and the page's code
  for (let i = 0; i < RUNS; i += 1) {
    await send(DB_OPEN.name, { path: original });
    runs.catNull.push(timeShell(`cat '${original}' > /dev/null`));
    runs.catFile.push(timeShell(`cat '${original}' > '${next()}'`));
    const synced = next();
    runs.catSync.push(timeShell(`cat '${original}' > '${synced}' && sync '${synced}'`));
    const target = next();
    runs.saveAs.push(await saveAsInPage(target));
    if (!readFileSync(target).equals(readFileSync(original))) throw new Error('the copy differs from the workspace');
  }
  for (const file of readdirSync(folder)) if (file.startsWith('copy-')) rmSync(join(folder, file));

  const saveAs = median(runs.saveAs);
  const line = (label: string, ms: number) =>
    report(`${label.padEnd(44)} ${ms.toFixed(1).padStart(7)} ms   save-as / this ${(saveAs / ms).toFixed(2)}`);
  report(`${'save-as (5 commands, copy flushed to disk)'.padEnd(44)} ${saveAs.toFixed(1).padStart(7)} ms`);
  line('cat file > /dev/null', median(runs.catNull));
  line('cat file > new file', median(runs.catFile));
  line('cat file > new file, then sync of that file', median(runs.catSync));

  // Memory: resting size, then the peak during one save-as, for the web process and the host.
  await send(DB_OPEN.name, { path: original });
  await new Promise((r) => setTimeout(r, 1000));
  const measure = async (work: () => Promise<number>) => {
    const rest = { web: processMemory(webProcess).rss, host: processMemory(pid).rss };
    resetPeak(webProcess);
    resetPeak(pid);
    const ms = await work();
    return { ms, web: processMemory(webProcess).hwm - rest.web, host: processMemory(pid).hwm - rest.host, rest };
  };
  const copy = await measure(() => saveAsInPage(next()));
  report(
    `memory during one save-as: web process ${copy.web.toFixed(1)} MiB above its resting ${copy.rest.web.toFixed(0)} MiB, ` +
      `host ${copy.host.toFixed(1)} MiB above its resting ${copy.rest.host.toFixed(0)} MiB`
  );
  await send(DB_OPEN.name, { path: original });
  await new Promise((r) => setTimeout(r, 1000));
  const through = await measure(() => bytesThroughThePage(next()));
  report(
    `for comparison, the bytes through the page (raw export, raw write): ${through.ms.toFixed(0)} ms, ` +
      `web process ${through.web.toFixed(1)} MiB and host ${through.host.toFixed(1)} MiB above resting`
  );
});

it('saves the same workspace through the data layer against the test bridge in node', async () => {
  const bridge = await startBridge({ logDir: join(folder, 'bridge-logs') });
  try {
    // A copy: the window still holds the workspace it has open against other instances.
    const original = join(folder, 'workspace-for-node.quor');
    copyFileSync(join(folder, 'workspace.quor'), original);
    await workspaceApi.openWorkspace(original);
    const times: number[] = [];
    for (let i = 0; i < RUNS; i += 1) {
      const target = join(folder, `node-copy-${i}.quor`);
      await invokeCommand(AUTOMATION_ANSWER_DIALOG, { answer: target });
      const began = performance.now();
      await workspaceApi.saveWorkspaceAs();
      times.push(performance.now() - began);
      await workspaceApi.openWorkspace(original);
      rmSync(target);
    }
    const cat = median(Array.from({ length: RUNS }, () => timeShell(`cat '${original}' > /dev/null`)));
    report(
      `saveWorkspaceAs through the bridge in node: ${median(times).toFixed(1)} ms; cat > /dev/null ${cat.toFixed(1)} ms; ` +
        `ratio ${(median(times) / cat).toFixed(2)}`
    );
  } finally {
    await bridge.stop();
  }
});
