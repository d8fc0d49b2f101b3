// Database commands through the real WebKitGTK command channel of the test build:
//  (a) 10,000 round trips of a small cached db_query against the channel's floor (a call the
//      host answers without any work: an unknown command name) and db_last_insert_rowid;
//  (b) db_export of a ~20 MB workspace file against `cat file > /dev/null`, with the host
//      process's peak memory while it answers. Prints figures; asserts nothing. Needs a display.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { remote } from 'webdriverio';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const CALLS = Number(process.env.CALLS ?? 10000);
const folder = mkdtempSync(join(tmpdir(), 'quor-bench-db-'));

const freePort = () =>
  new Promise((ok) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });

const port = await freePort();
const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
  env: { ...process.env, XDG_DATA_HOME: folder, NO_AT_BRIDGE: '1' },
  stdio: 'ignore'
});
for (let i = 0; i < 200; i++) {
  try {
    if ((await fetch(`http://127.0.0.1:${port}/status`)).ok) break;
  } catch {
    await new Promise((r) => setTimeout(r, 100));
  }
}

const hostBinary = join(root, 'out', 'quor-tolvane-automation');
const app = await remote({
  hostname: '127.0.0.1',
  port,
  path: '/',
  logLevel: 'error',
  capabilities: { 'webkitgtk:browserOptions': { binary: hostBinary, args: [] } }
});

function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (field) => Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(status)[1]);
  return { rss: kb('VmRSS') / 1024, hwm: kb('VmHWM') / 1024 };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

try {
  await app.setTimeout({ script: 600_000 });
  await app.waitUntil(async () => (await app.execute(() => document.readyState)) === 'complete');
  const pid = Number(execFileSync('pgrep', ['-n', '-f', hostBinary], { encoding: 'utf8' }).trim());
  const file = join(folder, 'bench.quor');

  // Page-side helpers: sequential calls, timed with performance.now().
  const inPage = (body, ...args) => app.executeAsync(body, ...args);
  const call = (command, args) =>
    inPage(
      (command, argsJson, done) =>
        window.__QUOR_IPC__.invoke(command, argsJson).then(
          (text) => done({ ok: text.length > 200 ? text.slice(0, 200) : text }),
          (e) => done({ err: String(e?.message ?? e) })
        ),
      command,
      JSON.stringify(args)
    );

  const opened = await call('db_open', { path: file });
  if (opened.err) throw new Error(opened.err);
  await call('db_run_batch', {
    statements: [
      'CREATE TABLE small (id INTEGER PRIMARY KEY, name TEXT)',
      "INSERT INTO small (name) VALUES ('one'), ('two'), ('three')",
      'CREATE TABLE chapters (id INTEGER PRIMARY KEY, content TEXT)',
      'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) ' +
        'INSERT INTO chapters (content) SELECT hex(randomblob(2000)) FROM n'
    ]
  });

  const loop = (command, argsJson, calls) =>
    inPage(
      (command, argsJson, calls, done) => {
        const ipc = window.__QUOR_IPC__;
        const settle = () => undefined;
        (async () => {
          for (let i = 0; i < 200; i++) await ipc.invoke(command, argsJson).catch(settle);
          const began = performance.now();
          for (let i = 0; i < calls; i++) await ipc.invoke(command, argsJson).catch(settle);
          done((performance.now() - began) / calls);
        })();
      },
      command,
      argsJson,
      calls
    );

  const floor = await loop('bench_nothing', '{}', CALLS);
  const rowid = await loop('db_last_insert_rowid', '{}', CALLS);
  const query = await loop('db_query', JSON.stringify({ sql: 'SELECT name FROM small WHERE id = ?', params: [2] }), CALLS);
  console.log(
    `round trip over ${CALLS} calls through the WebKitGTK channel: cached db_query ${(query * 1000).toFixed(1)} us, ` +
      `floor (unknown command, answered without work) ${(floor * 1000).toFixed(1)} us, ratio ${(query / floor).toFixed(2)}; ` +
      `db_last_insert_rowid ${(rowid * 1000).toFixed(1)} us`
  );

  const size = statSync(file).size;
  const catRuns = [];
  for (let i = 0; i < 5; i++) {
    const began = process.hrtime.bigint();
    execFileSync('sh', ['-c', `cat '${file}' > /dev/null`]);
    catRuns.push(Number(process.hrtime.bigint() - began) / 1e6);
  }
  const cat = median(catRuns);

  const before = memory(pid);
  const exportRuns = [];
  for (let i = 0; i < 3; i++) {
    exportRuns.push(
      await inPage((done) => {
        const began = performance.now();
        window.__QUOR_IPC__.invoke('db_export', '{}').then((text) => {
          const answered = performance.now();
          const bytes = Uint8Array.from(JSON.parse(text));
          done({ channel: answered - began, bytes: performance.now() - began, length: bytes.length, text: text.length });
        });
      })
    );
  }
  const after = memory(pid);
  const exp = exportRuns.sort((a, b) => a.channel - b.channel)[1];
  if (exp.length !== size) throw new Error(`export answered ${exp.length} bytes of ${size}`);
  console.log(
    `db_export of a ${(size / 1048576).toFixed(1)} MiB file (answer ${(exp.text / 1048576).toFixed(1)} MiB of JSON text): ` +
      `${exp.channel.toFixed(0)} ms to the answer text, ${exp.bytes.toFixed(0)} ms to bytes in the page; ` +
      `cat > /dev/null ${cat.toFixed(1)} ms; ratio ${(exp.channel / cat).toFixed(0)} (to bytes ${(exp.bytes / cat).toFixed(0)})`
  );
  console.log(
    `host process memory: ${before.rss.toFixed(0)} MiB resident before, peak ${after.hwm.toFixed(0)} MiB ` +
      `while answering (peak before ${before.hwm.toFixed(0)} MiB), ${(after.hwm - before.rss).toFixed(0)} MiB above the resting size`
  );
} finally {
  await app.deleteSession().catch(() => undefined);
  driver.kill('SIGTERM');
  rmSync(folder, { recursive: true, force: true });
}
