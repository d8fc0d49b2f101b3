import { execFile, spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { gunzipSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { repoRoot } from '../e2e/support/app';
import { removeFolder } from '../e2e/support/folders';
import { decodePng, type Picture } from '../e2e/support/png';

const { name: packageName, version } = JSON.parse(readFileSync(join(repoRoot, 'package.json'), 'utf8')) as {
  name: string;
  version: string;
};
const deb = join(repoRoot, 'out', `${packageName}_${version}_amd64.deb`);
const APP_ID = 'com.kajru.quor-tolvane';
const ICON_SIZES = [32, 128, 256];
const desktopFile = `usr/share/applications/${APP_ID}.desktop`;
const metainfoFile = `usr/share/metainfo/${APP_ID}.metainfo.xml`;
const iconFile = (size: number) => `usr/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png`;

const execFileAsync = promisify(execFile);
const folders: string[] = [];

function tempFolder(prefix: string): string {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  folders.push(dir);
  return dir;
}

/** Runs a command to its end; answers its status and both outputs. */
function run(command: string, args: string[]): { status: number | null; out: string } {
  const result = spawnSync(command, args, { encoding: 'utf8' });
  if (result.error) throw result.error;
  return { status: result.status, out: result.stdout + result.stderr };
}

function output(command: string, args: string[]): string {
  const { status, out } = run(command, args);
  if (status !== 0) throw new Error(`${command} ${args.join(' ')} ended with ${status}:\n${out}`);
  return out;
}

/** Every path below `dir`, relative to it, sorted. */
function tree(dir: string): string[] {
  return (readdirSync(dir, { recursive: true }) as string[]).sort();
}

/** The package's paths as dpkg-deb lists them, without the leading "./"; folders end with "/". */
function packagePaths(): string[] {
  return output('dpkg-deb', ['-c', deb])
    .trim()
    .split('\n')
    .map((line) => line.split(/\s+/).slice(5).join(' ').replace(/^\.\//, ''))
    .filter((path) => path !== '')
    .sort();
}

/** The [Desktop Entry] group of a desktop entry file. */
function desktopEntry(text: string): Record<string, string> {
  const entry: Record<string, string> = {};
  let inGroup = false;
  for (const line of text.split('\n')) {
    if (line.startsWith('[')) inGroup = line.trim() === '[Desktop Entry]';
    else if (inGroup && line.includes('=')) entry[line.slice(0, line.indexOf('='))] = line.slice(line.indexOf('=') + 1);
  }
  return entry;
}

/** Premultiplied [r, g, b, a] of a pixel, or of the average of a square of pixels. */
function premultiplied(picture: Picture, x: number, y: number, side = 1): number[] {
  const sum = [0, 0, 0, 0];
  for (let dy = 0; dy < side; dy += 1) {
    for (let dx = 0; dx < side; dx += 1) {
      const [r, g, b, a] = picture.rgba(x + dx, y + dy);
      [r, g, b].forEach((c, i) => (sum[i] += (c * a) / 255));
      sum[3] += a;
    }
  }
  return sum.map((value) => value / (side * side));
}

let root = '';
let entry: Record<string, string> = {};
let metainfo = '';

beforeAll(() => {
  if (!existsSync(deb)) throw new Error(`${deb} is missing: make package builds it`);
  root = tempFolder('quor-package-root-');
  output('dpkg-deb', ['-x', deb, root]);
  entry = desktopEntry(readFileSync(join(root, desktopFile), 'utf8'));
  metainfo = readFileSync(join(root, metainfoFile), 'utf8');
});

afterAll(async () => {
  for (const dir of folders.splice(0)) await removeFolder(dir);
});

describe('the Debian package', () => {
  it("holds the product's binary, launcher entry, icons, AppStream data and Debian's documents, nothing else", () => {
    const files = packagePaths().filter((path) => !path.endsWith('/'));
    expect(files).toEqual(
      [
        'usr/bin/quor-tolvane',
        desktopFile,
        `usr/share/doc/${packageName}/changelog.gz`,
        `usr/share/doc/${packageName}/copyright`,
        ...ICON_SIZES.map(iconFile),
        metainfoFile
      ].sort()
    );
  });

  it.each([
    ['the package', () => output('dpkg-deb', ['-f', deb, 'Version']).trim()],
    ['the newest AppStream release', () => /<release\s+version="([^"]+)"/.exec(metainfo)?.[1]],
    [
      "the newest entry of Debian's changelog",
      () =>
        /^\S+ \(([^)]+)\)/.exec(
          gunzipSync(readFileSync(join(root, `usr/share/doc/${packageName}/changelog.gz`))).toString('utf8')
        )?.[1]
    ]
  ])("gives package.json's version as the version of %s", (_, versionOf) => {
    expect(versionOf()).toBe(version);
  });

  it('installs the product build, not the build that lets a driver script its window', () => {
    // The automation build alone turns on automation in the web context; the control shows the
    // check can tell the two apart.
    const imports = (binary: string) => output('objdump', ['-T', binary]);
    expect(imports(join(root, 'usr/bin/quor-tolvane'))).not.toContain('webkit_web_context_set_automation_allowed');
    expect(imports(join(repoRoot, 'out', 'quor-tolvane-automation'))).toContain(
      'webkit_web_context_set_automation_allowed'
    );
  });

  it('depends on the package of each library the binary links, and on the fallback spelling dictionary', () => {
    const depends = output('dpkg-deb', ['-f', deb, 'Depends'])
      .split(',')
      .flatMap((item) => item.split('|').map((alternative) => alternative.trim().split(/[\s(]/)[0]));
    expect(depends).toContain('hunspell-en-us');
    const headers = output('objdump', ['-p', join(root, 'usr/bin/quor-tolvane')]);
    const needed = [...headers.matchAll(/^\s+NEEDED\s+(\S+)$/gm)].map((match) => match[1]);
    expect(needed).toContain('libwebkit2gtk-4.1.so.0');
    // dpkg -S answers "package[:arch][, package...]: path" for each file of each name.
    const owners = new Map<string, string[]>();
    for (const line of output('dpkg', ['-S', ...needed.map((library) => `*/${library}`)]).split('\n')) {
      if (!line.includes(': /') || line.startsWith('diversion')) continue;
      const library = line.slice(line.lastIndexOf('/') + 1);
      const packages = line.slice(0, line.indexOf(': /')).split(', ').map((owner) => owner.split(':')[0]);
      owners.set(library, [...(owners.get(library) ?? []), ...packages]);
    }
    for (const library of needed) {
      const from = owners.get(library) ?? [];
      expect(from.some((owner) => depends.includes(owner)), `${library} (from ${from.join(', ')})`).toBe(true);
    }
  });

  it('has no error from lintian', () => {
    const { status, out } = run('lintian', ['--fail-on', 'error', deb]);
    const tags = out.split('\n').filter((line) => /^[EWIPX]: /.test(line));
    // The warnings left are reported in the run's output.
    if (tags.length > 0) console.log(`lintian on ${deb}:\n${tags.join('\n')}`);
    expect(tags.filter((line) => line.startsWith('E: '))).toEqual([]);
    expect(status, out).toBe(0);
  });

  it.each([
    ['desktop-file-validate', () => join(root, desktopFile)],
    ['appstreamcli validate --no-net', () => join(root, metainfoFile)],
    // The tree's check also finds the launcher entry that the metadata names.
    ['appstreamcli validate-tree --no-net', () => root]
  ])('passes %s on the installed files', (commandLine, path) => {
    const [command, ...args] = commandLine.split(' ');
    const { status, out } = run(command, [...args, path()]);
    expect(status, out).toBe(0);
  });

  it('has a launcher entry that starts the installed binary without arguments and names the installed icon', () => {
    expect(entry.Name).toBe('Quor Tolvane');
    expect(entry.Comment).toMatch(/^[^\n]+$/);
    expect(entry.Categories.split(';')).toEqual(expect.arrayContaining(['Office', 'WordProcessor']));
    // The host takes no arguments: no %f, %u or other field code.
    expect(entry.Exec).not.toContain('%');
    const binary = join(root, 'usr/bin', entry.Exec);
    expect(statSync(binary).mode & 0o111).toBe(0o111);
    expect(entry.Icon).toBe(APP_ID);
    for (const size of ICON_SIZES) expect(existsSync(join(root, iconFile(size))), iconFile(size)).toBe(true);
    expect(/<launchable type="desktop-id">([^<]+)<\/launchable>/.exec(metainfo)?.[1]).toBe(`${APP_ID}.desktop`);
    expect(/<id>([^<]+)<\/id>/.exec(metainfo)?.[1]).toBe(APP_ID);
  });

  it.each(ICON_SIZES)('installs a %i-pixel icon in the folder of its size', (size) => {
    const icon = decodePng(readFileSync(join(root, iconFile(size))));
    expect([icon.width, icon.height]).toEqual([size, size]);
  });

  it.each(ICON_SIZES.filter((size) => size > 32))('draws the %i-pixel icon as the 32-pixel one scaled up', (size) => {
    const icon = decodePng(readFileSync(join(root, iconFile(size))));
    const small = decodePng(readFileSync(join(root, iconFile(32))));
    const scale = size / 32;
    // Each cell of the larger icon, averaged, against the small icon's pixel: only the anti-aliased
    // corners of the rounded square differ, by less than 10 %.
    let total = 0;
    for (let y = 0; y < 32; y += 1) {
      for (let x = 0; x < 32; x += 1) {
        const scaled = premultiplied(icon, x * scale, y * scale, scale);
        const pixel = premultiplied(small, x, y);
        const difference = Math.max(...scaled.map((value, i) => Math.abs(value - pixel[i])));
        expect(difference, `pixel (${x}, ${y})`).toBeLessThan(25);
        total += difference;
      }
    }
    expect(total / (32 * 32)).toBeLessThan(1);
  });
});

describe('the binary installed into a scratch root, started on the virtual screen', () => {
  interface WindowFacts {
    window: {
      wmClass: string[];
      title: string;
      mapped: boolean;
      icon: { width: number; height: number; argb: number[] };
    };
    dialog: { name: string; description: string; buttons: string[] };
  }
  let facts: WindowFacts;
  let home = '';
  let status: number | null = null;

  beforeAll(async () => {
    home = tempFolder('quor-package-home-');
    // A user's session: the standard folders below a home of its own, a runtime folder as a desktop
    // session has (else GLib makes one in the home), and assistive technology on, through which the
    // page's dialog is read.
    const env: NodeJS.ProcessEnv = { ...process.env, HOME: home, XDG_RUNTIME_DIR: tempFolder('quor-package-runtime-') };
    for (const name of ['NO_AT_BRIDGE', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME', 'XDG_STATE_HOME']) {
      delete env[name];
    }
    const app: ChildProcess = spawn(join(root, 'usr/bin/quor-tolvane'), [], { env, stdio: 'ignore' });
    const exited = new Promise<number | null>((resolve) => app.once('exit', (code) => resolve(code)));
    try {
      const probe = join(import.meta.dirname, 'window_facts.py');
      const { stdout } = await execFileAsync('/usr/bin/python3', [probe, String(app.pid), '45']);
      facts = JSON.parse(stdout) as WindowFacts;
    } catch (error) {
      app.kill('SIGTERM');
      throw new Error(`the window did not show its welcome dialog: ${(error as { stdout?: string }).stdout ?? error}`);
    }
    // Closed as a window manager's close button does, so that the process ends by itself.
    const close = join(repoRoot, 'tests/e2e/support/wm_close.py');
    await execFileAsync('/usr/bin/python3', [close, String(app.pid), 'Quor Tolvane']);
    status = await exited;
  });

  it('shows the welcome dialog', () => {
    expect(facts.window.mapped).toBe(true);
    expect(facts.dialog.description).toBe('Create a new workspace or open an existing one.');
    expect(facts.dialog.buttons).toEqual(expect.arrayContaining(['New Workspace', 'Open Existing']));
  });

  it("has the launcher entry's StartupWMClass as both parts of its WM_CLASS, and the entry's name as its title", () => {
    expect(entry.StartupWMClass).toBeTruthy();
    expect(facts.window.wmClass).toEqual([entry.StartupWMClass, entry.StartupWMClass]);
    expect(facts.window.title).toBe(entry.Name);
  });

  it('shows the installed 32-pixel icon as its window icon', () => {
    const icon = decodePng(readFileSync(join(root, iconFile(32))));
    const argb: number[] = [];
    for (let y = 0; y < 32; y += 1) {
      for (let x = 0; x < 32; x += 1) {
        const [r, g, b, a] = icon.rgba(x, y);
        argb.push(((a << 24) | (r << 16) | (g << 8) | b) >>> 0);
      }
    }
    expect([facts.window.icon.width, facts.window.icon.height]).toEqual([32, 32]);
    expect(facts.window.icon.argb).toEqual(argb);
  });

  it('ends when closed and leaves in the home only the log folder, named after the launcher entry', () => {
    expect(status).toBe(0);
    const logs = `.local/share/${APP_ID}/logs`;
    expect(tree(home)).toEqual(['.local', '.local/share', `.local/share/${APP_ID}`, logs, `${logs}/Quor Tolvane.log`]);
  });
});

describe('installing with dpkg into an empty root, then purging', () => {
  it('installs exactly the listed files, runs no maintainer script, and leaves nothing but dpkg records', () => {
    const target = tempFolder('quor-package-dpkg-');
    const admin = join(target, 'var/lib/dpkg');
    for (const dir of ['info', 'updates', 'triggers']) mkdirSync(join(admin, dir), { recursive: true });
    writeFileSync(join(admin, 'status'), '');
    writeFileSync(join(admin, 'available'), '');
    const outsideDpkg = () => tree(target).filter((path) => !path.startsWith('var/lib/dpkg/'));
    const before = outsideDpkg();
    // fakeroot lets dpkg set owners without root; the scratch root has none of the dependencies.
    const dpkg = (...args: string[]) =>
      output('fakeroot', ['dpkg', '--force-not-root', `--root=${target}`, '--log=/dev/null', ...args]);

    const control = tempFolder('quor-package-control-');
    output('dpkg-deb', ['-e', deb, control]);
    // Only data: no preinst, postinst, prerm, postrm or conffiles that could act outside the file list.
    expect(tree(control)).toEqual(['control', 'md5sums']);

    dpkg('--force-depends', '--install', deb);
    const installed = outsideDpkg().filter((path) => !before.includes(path));
    expect(installed).toEqual(
      packagePaths()
        .map((path) => path.replace(/\/$/, ''))
        .filter((path) => !before.includes(path))
    );
    expect(readFileSync(join(admin, 'status'), 'utf8')).toContain(`Package: ${packageName}\n`);

    dpkg('--purge', packageName);
    expect(outsideDpkg()).toEqual(before);
    expect(readFileSync(join(admin, 'status'), 'utf8')).not.toContain(`Package: ${packageName}`);
    expect(tree(join(admin, 'info')).filter((path) => path.startsWith(`${packageName}.`))).toEqual([]);
  });
});
