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
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256];
const WORKSPACE_TYPE = 'application/x-quor-workspace';
const desktopFile = `usr/share/applications/${APP_ID}.desktop`;
const metainfoFile = `usr/share/metainfo/${APP_ID}.metainfo.xml`;
const mimeFile = `usr/share/mime/packages/${APP_ID}.xml`;
const manualPage = 'usr/share/man/man1/quor-tolvane.1.gz';
const vectorIcon = `usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`;
const iconFile = (size: number) => `usr/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png`;
const packageArtifacts = join(repoRoot, 'out', 'test-artifacts', 'package');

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

/** Premultiplied [r, g, b, a] of a pixel. */
function premultiplied(picture: Picture, x: number, y: number): number[] {
  const [r, g, b, a] = picture.rgba(x, y);
  return [...[r, g, b].map((c) => (c * a) / 255), a];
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
        vectorIcon,
        manualPage,
        metainfoFile,
        mimeFile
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

  it('has a launcher entry that starts the installed binary with one workspace file and names the installed icon', () => {
    expect(entry.Name).toBe('Quor Tolvane');
    expect(entry.GenericName).toBe('Writing Application');
    expect(entry.Comment).toMatch(/^[^\n]+$/);
    expect(entry.Keywords.split(';')).toEqual(['writing', 'novel', 'book', 'manuscript', 'EPUB', 'DOCX', '']);
    expect(entry.Categories.split(';')).toEqual(expect.arrayContaining(['Office', 'WordProcessor']));
    // One local file a start (%f): a second file starts a second window.
    const [program, ...args] = entry.Exec.split(' ');
    expect(args).toEqual(['%f']);
    expect(entry.MimeType).toBe(`${WORKSPACE_TYPE};`);
    const binary = join(root, 'usr/bin', program);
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

  it('draws each size from the vector drawing, not from a smaller picture scaled up', () => {
    const large = decodePng(readFileSync(join(root, iconFile(256))));
    const small = decodePng(readFileSync(join(root, iconFile(32))));
    // The 32-pixel icon enlarged eight times has hard 8-pixel blocks; the drawing's own 256
    // pixels have smooth edges, which differ from those blocks all along the letters.
    let differing = 0;
    const edgeLevels = new Set<number>();
    for (let y = 0; y < 256; y += 1) {
      for (let x = 0; x < 256; x += 1) {
        const ours = premultiplied(large, x, y);
        const blocky = premultiplied(small, x >> 3, y >> 3);
        if (Math.max(...ours.map((value, i) => Math.abs(value - blocky[i]))) > 48) differing += 1;
        // Grey levels between the navy and the white of the letters, on the square's inside.
        if (x > 40 && x < 200 && y > 70 && y < 180) edgeLevels.add(Math.round(ours[0] / 8));
      }
    }
    expect(differing).toBeGreaterThan(2000);
    expect(edgeLevels.size).toBeGreaterThan(20);
    // Every size shows the same picture: the navy square's middle left of the letters, white letters.
    for (const size of ICON_SIZES) {
      const icon = decodePng(readFileSync(join(root, iconFile(size))));
      expect(icon.rgba(0, 0)[3], `${size}: a transparent corner`).toBe(0);
      const [r, g, b, a] = icon.rgba(Math.round(size * 0.2), Math.round(size * 0.2));
      expect(a, `${size}: the square`).toBe(255);
      expect(b > r + 20 && b > g && r < 60, `${size}: navy, not (${r}, ${g}, ${b})`).toBe(true);
    }
  });

  it('ships the drawing itself as a self-contained SVG', () => {
    const svg = readFileSync(join(root, vectorIcon), 'utf8');
    expect(run('xmllint', ['--noout', join(root, vectorIcon)]).status).toBe(0);
    expect(svg).toMatch(/<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg"[^>]* viewBox="0 0 256 256"/u);
    // Letters as strokes, not text that needs a font; nothing fetched from elsewhere.
    expect(svg).not.toMatch(/<text|<image|<use|href=|@import|url\((?!#)/u);
  });

  it('keeps pictures of each icon size beside other programs\u2019 icons', () => {
    mkdirSync(packageArtifacts, { recursive: true });
    const found = output('/usr/bin/python3', [
      join(import.meta.dirname, 'icon_sheet.py'),
      root,
      APP_ID,
      packageArtifacts,
      ...ICON_SIZES.map(String)
    ]).trim();
    console.log(`icon pictures beside ${found || 'no other icons'} in ${packageArtifacts}`);
    for (const name of ['icon-sizes.png', 'icon-small-sizes-x4.png']) {
      expect(decodePng(readFileSync(join(packageArtifacts, name))).width).toBeGreaterThan(0);
    }
  });

  it('documents the command and its options in a manual page', () => {
    const page = output('man', ['-l', join(root, manualPage)]);
    expect(page).toMatch(/NAME\s+quor-tolvane - writing application for authors/u);
    for (const option of ['--help', '--version']) expect(page).toContain(option);
    expect(page).toContain(`Quor Tolvane ${version}`);
  });
});

describe('the workspace file type, installed', () => {
  let env: NodeJS.ProcessEnv = {};
  let folder = '';

  beforeAll(() => {
    // The package's data as the desktop's caches see it once dpkg's triggers have run.
    const share = join(tempFolder('quor-package-share-'), 'share');
    output('cp', ['-r', join(root, 'usr/share'), share]);
    output('update-mime-database', [join(share, 'mime')]);
    output('update-desktop-database', [join(share, 'applications')]);
    const home = tempFolder('quor-package-xdg-');
    env = {
      PATH: '/usr/bin:/bin',
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_DATA_DIRS: `${share}:/usr/share`,
      // xdg-mime asks the desktop's own tools only inside a desktop session.
      XDG_CURRENT_DESKTOP: 'GNOME'
    };
    folder = tempFolder('quor-package-files-');
    const sqliteHeader = Buffer.from('SQLite format 3\0', 'latin1');
    writeFileSync(join(folder, 'Novel.quor'), sqliteHeader);
    writeFileSync(join(folder, 'Novel.db'), sqliteHeader);
  });

  function xdgMime(...args: string[]): string {
    const result = spawnSync('xdg-mime', args, { env, encoding: 'utf8' });
    if (result.status !== 0) throw new Error(`xdg-mime ${args.join(' ')}: ${result.stdout}${result.stderr}`);
    return result.stdout.trim();
  }

  it('names a .quor file a workspace, and the launcher entry its program', () => {
    expect(xdgMime('query', 'filetype', join(folder, 'Novel.quor'))).toBe(WORKSPACE_TYPE);
    expect(xdgMime('query', 'default', WORKSPACE_TYPE)).toBe(`${APP_ID}.desktop`);
  });

  it('takes SQLite\u2019s header alone for a database, not for a workspace', () => {
    expect(xdgMime('query', 'filetype', join(folder, 'Novel.db'))).toBe('application/vnd.sqlite3');
  });

  it('describes the type as a workspace with the program\u2019s icon', () => {
    const definition = readFileSync(join(root, mimeFile), 'utf8');
    expect(definition).toContain(`<mime-type type="${WORKSPACE_TYPE}">`);
    expect(definition).toContain('<comment>Quor Tolvane workspace</comment>');
    expect(definition).toContain(`<generic-icon name="${APP_ID}"/>`);
    expect(definition).toContain('<glob pattern="*.quor"');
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
