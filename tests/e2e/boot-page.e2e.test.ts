import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, keepScreenshot, launchApp } from './support/app';

/**
 * Computed style values of a probe element carrying `classes`, added to the body for the question
 * inside a floating-sidebar-like group (only classes the interface uses exist in the style sheet).
 */
async function probe(app: App, classes: string, properties: string[], rootStyle = ''): Promise<string[]> {
  return app.execute(
    (classes: string, properties: string[], rootStyle: string) => {
      const root = document.documentElement;
      const before = root.getAttribute('style');
      if (rootStyle) root.setAttribute('style', rootStyle);
      const group = document.createElement('div');
      group.className = 'group';
      group.dataset.variant = 'floating';
      const element = document.createElement('div');
      element.className = classes;
      group.append(element);
      document.body.append(group);
      const style = getComputedStyle(element);
      const values = properties.map((p) => style.getPropertyValue(p));
      group.remove();
      if (before === null) root.removeAttribute('style');
      else root.setAttribute('style', before);
      return values;
    },
    classes,
    properties,
    rootStyle
  );
}

describe('the boot page in the dark theme', () => {
  let app: App;

  beforeAll(async () => {
    app = await launchApp();
    await app.waitUntil(async () => (await app.$('section[aria-label^="Notifications"]').isExisting()), {
      timeout: 20_000
    });
  });

  afterAll(async () => {
    await app?.deleteSession();
  });

  it('paints the body very dark blue with ivory text, and never scrolls the page', async () => {
    const page = await app.execute(() => {
      const body = getComputedStyle(document.body);
      const html = getComputedStyle(document.documentElement);
      const tall = document.createElement('div');
      tall.style.height = '5000px';
      document.body.append(tall);
      window.scrollTo(0, 4000);
      const scrolled = document.scrollingElement?.scrollTop ?? -1;
      tall.remove();
      return {
        background: body.backgroundColor,
        color: body.color,
        overflow: [html.overflow, body.overflow],
        margin: body.margin,
        bodyHeight: document.body.getBoundingClientRect().height,
        windowHeight: window.innerHeight,
        scrolled
      };
    });
    expect(page).toEqual({
      background: 'rgb(15, 17, 33)',
      color: 'rgb(255, 255, 240)',
      overflow: ['hidden', 'hidden'],
      margin: '0px',
      bodyHeight: page.windowHeight,
      windowHeight: page.windowHeight,
      scrolled: 0
    });
  });

  it('exposes the colours the toasts read, and the toast area is mounted after the page', async () => {
    const found = await app.execute(() => {
      const root = getComputedStyle(document.documentElement);
      const names = ['--color-popover', '--color-popover-foreground', '--color-border', '--color-background'];
      const section = document.querySelector('section[aria-label^="Notifications"]');
      return {
        values: names.map((n) => root.getPropertyValue(n).trim()),
        // The page renders first into the application's wrapper, the toast area after it: only
        // the router's own announcer follows it there.
        toastAreaAfterMain:
          !!section &&
          section.parentElement?.matches('body > div[style*="contents"]') === true &&
          [...section.parentElement.children]
            .slice([...section.parentElement.children].indexOf(section) + 1)
            .every((element) => element.id === 'svelte-announcer')
      };
    });
    // WebKit resolves var() in custom properties, so each reads as the palette colour it names.
    expect(found.values.map((v) => v.toLowerCase())).toEqual(['#1e1e2e', '#fffc', '#ffffff26', '#0f1121']);
    expect(found.toastAreaAfterMain).toBe(true);
  });

  it('paints every colour of the dark palette, and the utilities the interface uses paint with them', async () => {
    const names = [
      '--background', '--foreground', '--muted', '--muted-foreground', '--popover', '--popover-foreground', '--card',
      '--card-foreground', '--border', '--input', '--primary', '--primary-foreground', '--secondary',
      '--secondary-foreground', '--accent', '--accent-foreground', '--destructive', '--destructive-foreground',
      '--ring', '--sidebar', '--sidebar-foreground', '--sidebar-primary', '--sidebar-primary-foreground',
      '--sidebar-accent', '--sidebar-accent-foreground', '--sidebar-border', '--sidebar-ring', '--color-bg',
      '--color-ivory', '--color-rule'
    ];
    const painted = await app.execute((names: string[]) => {
      const swatch = document.createElement('div');
      document.body.append(swatch);
      const colours = names.map((name) => {
        swatch.style.color = `var(${name})`;
        return [name, getComputedStyle(swatch).color];
      });
      swatch.remove();
      return Object.fromEntries(colours) as Record<string, string>;
    }, names);
    const navy = 'rgb(15, 17, 33)';
    const ivory = 'rgb(255, 255, 240)';
    const cyan = 'rgb(34, 211, 238)';
    const panel = 'rgb(30, 30, 46)';
    const red = 'rgb(220, 40, 40)';
    const clear = 'rgba(0, 0, 0, 0)';
    const white = (alpha: number) => `rgba(255, 255, 255, ${alpha})`;
    expect(painted).toEqual({
      '--background': navy,
      '--foreground': ivory,
      '--muted': white(0.08),
      '--muted-foreground': white(0.5),
      '--popover': panel,
      '--popover-foreground': white(0.8),
      '--card': panel,
      '--card-foreground': white(0.9),
      '--border': white(0.15),
      '--input': white(0.08),
      '--primary': cyan,
      '--primary-foreground': navy,
      '--secondary': clear,
      '--secondary-foreground': white(0.6),
      '--accent': white(0.08),
      '--accent-foreground': white(0.8),
      '--destructive': red,
      '--destructive-foreground': white(0.9),
      '--ring': cyan,
      '--sidebar': clear,
      '--sidebar-foreground': white(0.8),
      '--sidebar-primary': white(0.9),
      '--sidebar-primary-foreground': white(0.9),
      '--sidebar-accent': white(0.08),
      '--sidebar-accent-foreground': white(0.9),
      '--sidebar-border': white(0.12),
      '--sidebar-ring': cyan,
      '--color-bg': navy,
      '--color-ivory': ivory,
      '--color-rule': 'rgb(192, 192, 176)'
    });
    // Utilities of the kit read the palette through their colour tokens.
    expect(await probe(app, 'bg-primary text-primary-foreground', ['background-color', 'color'])).toEqual([cyan, navy]);
    expect(await probe(app, 'bg-destructive text-muted-foreground', ['background-color', 'color'])).toEqual([
      red,
      white(0.5)
    ]);
    expect(await probe(app, 'bg-sidebar-border text-sidebar-foreground', ['background-color', 'color'])).toEqual([
      white(0.12),
      white(0.8)
    ]);
    expect(await probe(app, 'border border-input', ['border-top-color'])).toEqual([white(0.08)]);
  });

  it('draws a plain border white at 15 % and derives the radii from --radius', async () => {
    expect(await probe(app, 'border', ['border-top-color', 'border-top-width'])).toEqual(['rgba(255, 255, 255, 0.15)', '1px']);
    expect(await probe(app, 'rounded-md', ['border-top-left-radius'])).toEqual(['6px']);
    const xl = 'group-data-[variant=floating]:rounded-xl';
    expect(await probe(app, xl, ['border-top-left-radius'])).toEqual(['12px']);
    expect(await probe(app, 'rounded-md', ['border-top-left-radius'], '--radius: 1rem')).toEqual(['14px']);
    expect(await probe(app, xl, ['border-top-left-radius'], '--radius: 1rem')).toEqual(['20px']);
  });

  it('mixes a palette colour with transparent for an opacity suffix', async () => {
    const [overlay] = await probe(app, 'bg-black/50', ['background-color']);
    expect(overlay).toMatch(/0\.5\)$/);
  });

  it('serves the page icon, 250 x 250, and the two sidebar icons', async () => {
    const sizes = await app.executeAsync((done: (r: number[][]) => void) => {
      const icon = document.querySelector<HTMLLinkElement>('link[rel="icon"]')!;
      const load = (src: string) =>
        new Promise<number[]>((resolve) => {
          const image = new Image();
          image.onload = () => resolve([image.naturalWidth, image.naturalHeight]);
          image.onerror = () => resolve([0, 0]);
          image.src = src;
        });
      Promise.all([load(icon.getAttribute('href')!), load('/gear.svg'), load('/sidebar.leading.svg')]).then(done);
    });
    expect(sizes[0]).toEqual([250, 250]);
    expect(sizes[1][0]).toBeGreaterThan(0);
    expect(sizes[2][0]).toBeGreaterThan(0);
  });

  it('serves a filler text of 100 paragraphs with CR LF line ends', async () => {
    const text = await app.executeAsync((done: (t: string) => void) => {
      fetch('/lorem.txt').then((r) => r.text()).then(done);
    });
    expect(text.startsWith('Lorem ipsum dolor sit amet, consectetur adipiscing elit.')).toBe(true);
    const paragraphs = text.split('\r\n\r\n');
    expect(paragraphs).toHaveLength(100);
    expect(paragraphs.every((p) => p.trim() === p && p.length > 0)).toBe(true);
    expect(text.replace(/\r\n/g, '')).not.toMatch(/[\r\n]/);
  });

  it('keeps screenshots of the boot page and of the icons drawn on it', async () => {
    await keepScreenshot(app, 'boot-page');
    await app.execute(() => {
      const strip = document.createElement('div');
      strip.id = 'icon-strip';
      strip.style.cssText = 'position:fixed;left:40px;top:40px;display:flex;gap:24px;align-items:center';
      for (const [src, size] of [['/gear.svg', 18], ['/sidebar.leading.svg', 18], ['/gear.svg', 120], ['/sidebar.leading.svg', 120], ['/favicon.png', 250]] as const) {
        const image = document.createElement('img');
        image.src = src;
        image.style.width = image.style.height = `${size}px`;
        strip.append(image);
      }
      document.body.append(strip);
    });
    await app.pause(300);
    await keepScreenshot(app, 'static-icons');
    await app.execute(() => document.getElementById('icon-strip')?.remove());
  });

  it('shows the error page with the path for an unknown address', async () => {
    await app.url('quor://localhost/no/such/page');
    await app.waitUntil(async () => (await app.$('h1').isExisting()), { timeout: 10_000 });
    expect(await app.$('h1').getText()).toBe('404');
    expect(await app.$('p').getText()).toBe('Not found: /no/such/page');
    await keepScreenshot(app, 'error-page');
  });
});
