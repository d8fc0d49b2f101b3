import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { hostCommand } from '../../ui/host/commands';
import { type App, invokeFromPage, keepScreenshot, launchApp, repoRoot } from './support/app';

/** The top-level X window titled `title`, as xwininfo sees it. */
function xWindow(title: string) {
  const info = execFileSync('xwininfo', ['-name', title], { encoding: 'utf8' });
  const field = (name: string) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)?.[1]);
  return {
    x: field('Absolute upper-left X'),
    y: field('Absolute upper-left Y'),
    width: field('Width'),
    height: field('Height')
  };
}

describe('the application window', () => {
  let app: App;

  beforeAll(async () => {
    app = await launchApp();
  });

  afterAll(async () => {
    await app?.deleteSession();
  });

  it('is titled "Quor Tolvane" and sized 5:3 and centred from a 1920 x 1080 screen', async () => {
    await app.waitUntil(async () => xWindow('Quor Tolvane').width === 1350, { timeout: 10_000 });
    expect(xWindow('Quor Tolvane')).toEqual({ x: 285, y: 135, width: 1350, height: 810 });
    expect(await app.getWindowRect()).toMatchObject({ width: 1350, height: 810 });
  });

  it('carries the 32 x 32 window icon and an 800 x 480 minimum size', () => {
    const icon = execFileSync('xprop', ['-name', 'Quor Tolvane', '-f', '_NET_WM_ICON', '32c', '=$0+\n', '_NET_WM_ICON'], {
      encoding: 'utf8'
    });
    const values = icon.slice(icon.indexOf('=') + 1).split(',').map((v) => Number(v.trim()));
    expect(values.slice(0, 2)).toEqual([32, 32]);
    expect(values.length).toBe(2 + 32 * 32);
    // ARGB: the corners are transparent, the centre is opaque.
    expect(values[2] >>> 24).toBe(0);
    expect(values[2 + 16 * 32 + 16] >>> 24).toBe(255);
    const hints = execFileSync('xprop', ['-name', 'Quor Tolvane', 'WM_NORMAL_HINTS'], { encoding: 'utf8' });
    expect(hints).toContain('program specified minimum size: 800 by 480');
  });

  it('draws its page without GPU compositing', async () => {
    // WebKit answers this media feature from whether the page may be composited.
    expect(await app.execute(() => matchMedia('(-webkit-transform-3d)').matches)).toBe(false);
  });

  it('shows the boot page from the embedded assets with an empty document title', async () => {
    expect(await app.getUrl()).toBe('quor://localhost/');
    expect(await app.getTitle()).toBe('');
    const page = await app.executeAsync((done: (r: { version: string; csp: string | null; type: string | null }) => void) => {
      Promise.all([fetch('/_app/version.json'), fetch('/')]).then(async ([version, root]) =>
        done({
          version: await version.text(),
          csp: root.headers.get('content-security-policy'),
          type: root.headers.get('content-type')
        })
      );
    });
    // The version file is written by each build of the interface, so only the embedded copy matches it.
    expect(page.version).toBe(readFileSync(join(repoRoot, 'build', '_app', 'version.json'), 'utf8'));
    expect(page.csp).toBeNull();
    expect(page.type).toBe('text/html');
  });

  it('answers the boot page for a missing asset', async () => {
    const answer = await app.executeAsync((done: (r: { status: number; body: string }) => void) => {
      fetch('/no/such/file.js').then(async (r) => done({ status: r.status, body: await r.text() }));
    });
    expect(answer.status).toBe(200);
    expect(answer.body.startsWith('<!doctype html>')).toBe(true);
  });

  it('rejects an unknown command with a text naming it', async () => {
    expect(await invokeFromPage(app, hostCommand('no_such_command'))).toEqual({ err: 'command no_such_command not found' });
  });

  it('rejects malformed messages and keeps answering', async () => {
    const answers = await app.executeAsync((done: (r: string[]) => void) => {
      const handler = (window as unknown as { webkit: { messageHandlers: { quor: { postMessage(m: unknown): Promise<unknown> } } } })
        .webkit.messageHandlers.quor;
      const texts = (p: Promise<unknown>) => p.then(() => 'resolved', (e: unknown) => (e instanceof Error ? e.message : String(e)));
      Promise.all([
        texts(handler.postMessage('{not json')),
        texts(handler.postMessage('[1]')),
        texts(handler.postMessage({ cmd: 'x' })),
        texts(handler.postMessage('{"args":{}}')),
        texts(handler.postMessage('{"cmd":"db_open","args":{"path":":memory:"}}'))
      ]).then(done);
    });
    expect(answers).toEqual([
      'malformed command message: not JSON',
      'malformed command message: not a JSON object',
      'malformed command message: expected JSON text',
      'malformed command message: missing command name',
      "command refused: not sent by the application's main frame"
    ]);
    expect(await invokeFromPage(app, hostCommand('still_there'))).toEqual({ err: 'command still_there not found' });
  });

  it('gives frames other than the top one no way to send commands', async () => {
    const inFrame = await app.executeAsync((done: (r: { ipc: boolean }) => void) => {
      const frame = document.createElement('iframe');
      frame.src = '/robots.txt';
      frame.onload = () => {
        const child = frame.contentWindow as unknown as { __QUOR_IPC__?: unknown };
        done({ ipc: child.__QUOR_IPC__ !== undefined });
        frame.remove();
      };
      document.body.append(frame);
    });
    expect(inFrame.ipc).toBe(false);
  });

  it('keeps a screenshot of the window', async () => {
    const file = await keepScreenshot(app, 'main-window');
    expect(existsSync(file) && statSync(file).size > 0).toBe(true);
  });
});
