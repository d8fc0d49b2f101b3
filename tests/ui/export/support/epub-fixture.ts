import JSZip from 'jszip';

/** A chapter document in XHTML with the given body markup. */
export const xhtml = (body: string, title = '') =>
  `<?xml version="1.0" encoding="UTF-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml"><head><title>${title}</title></head><body>${body}</body></html>`;

export const containerXml = (fullPath: string) =>
  `<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="${fullPath}" media-type="application/oebps-package+xml"/></rootfiles></container>`;

export interface OpfItem {
  id: string;
  href: string;
  type?: string;
  properties?: string;
}

/** A spine entry: an idref, or an idref with its `linear` attribute. */
export type SpineRef = string | { idref: string; linear: string };

export const opfXml = (metadata: string, items: OpfItem[], spine: SpineRef[]) =>
  `<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">${metadata}</metadata><manifest>${items
    .map((i) => `<item id="${i.id}" href="${i.href}" media-type="${i.type ?? 'application/xhtml+xml'}"${i.properties ? ` properties="${i.properties}"` : ''}/>`)
    .join('')}</manifest><spine>${spine
    .map((ref) => (typeof ref === 'string' ? `<itemref idref="${ref}"/>` : `<itemref idref="${ref.idref}" linear="${ref.linear}"/>`))
    .join('')}</spine></package>`;

/** A page as a documentation generator writes it: a navigation bar with an h3 before and after the content. */
export const documentationPage = (heading: string, text: string) =>
  xhtml(
    '<div class="related" role="navigation" aria-label="related navigation"><h3>Navigation</h3><ul>' +
      '<li class="right"><a href="next.html">next</a> |</li><li><a href="index.html">Packaging Guide</a> &#187;</li></ul></div>' +
      `<div class="document"><div class="body" role="main"><section><h1>${heading}</h1><p>${text}</p></section></div></div>` +
      '<div class="related" role="navigation"><h3>Navigation</h3><ul><li><a href="prev.html">previous</a></li></ul></div>' +
      '<div class="footer" role="contentinfo">Copyright 2024.</div>',
    `${heading} \u2014 Packaging Guide`
  );

/** A converted documentation book: a cover page holding only a picture, then two pages with navigation bars. */
export function documentationBook(): Promise<Uint8Array> {
  return zipBytes({
    mimetype: 'application/epub+zip',
    'META-INF/container.xml': containerXml('OEBPS/content.opf'),
    'OEBPS/content.opf': opfXml(
      '<dc:title>Packaging Guide</dc:title><dc:creator>Docs Team</dc:creator>',
      [
        { id: 'cover', href: 'cover.xhtml' },
        { id: 'cover-image', href: 'cover.png', type: 'image/png' },
        { id: 'start', href: 'start.xhtml' },
        { id: 'build', href: 'build.xhtml' }
      ],
      ['cover', 'start', 'build']
    ),
    'OEBPS/cover.xhtml': xhtml('<div><img src="cover.png" alt="Packaging Guide"/></div>', 'Cover'),
    'OEBPS/cover.png': new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    'OEBPS/start.xhtml': documentationPage('Getting Started', 'Welcome to packaging.'),
    'OEBPS/build.xhtml': documentationPage('Building', 'Run the build.')
  });
}

/** The bytes of a ZIP holding the given entries, in order. */
export async function zipBytes(entries: Record<string, string | Uint8Array>): Promise<Uint8Array> {
  const zip = new JSZip();
  for (const [name, body] of Object.entries(entries)) zip.file(name, body);
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
}

/** Rewrites the declared uncompressed size of every entry named `name`, in local and central headers. */
export function declareSize(bytes: Uint8Array, name: string, size: number): Uint8Array {
  const out = bytes.slice();
  const view = new DataView(out.buffer);
  const encoded = new TextEncoder().encode(name);
  const matches = (at: number) => encoded.every((b, i) => out[at + i] === b);
  for (let i = 0; i + 46 < out.length; i += 1) {
    const sig = view.getUint32(i, true);
    if (sig === 0x04034b50 && view.getUint16(i + 26, true) === encoded.length && matches(i + 30)) view.setUint32(i + 22, size, true);
    if (sig === 0x02014b50 && view.getUint16(i + 28, true) === encoded.length && matches(i + 46)) view.setUint32(i + 24, size, true);
  }
  return out;
}

/** Overwrites the start of the compressed data of the entry named `name` with bytes no inflater accepts. */
export function damageData(bytes: Uint8Array, name: string): Uint8Array {
  const out = bytes.slice();
  const view = new DataView(out.buffer);
  const encoded = new TextEncoder().encode(name);
  for (let i = 0; i + 30 < out.length; i += 1) {
    if (view.getUint32(i, true) !== 0x04034b50 || view.getUint16(i + 26, true) !== encoded.length) continue;
    if (!encoded.every((b, k) => out[i + 30 + k] === b)) continue;
    const data = i + 30 + encoded.length + view.getUint16(i + 28, true);
    out.fill(0xff, data, data + Math.min(8, view.getUint32(i + 18, true)));
  }
  return out;
}
