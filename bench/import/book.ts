/**
 * EPUB books for the import benchmarks, written the way common producers write them: each
 * chapter a section holding its heading and paragraphs with some emphasis, a navigation
 * document, and the package document in a folder of its own.
 */
import JSZip from 'jszip';

const VOCABULARY = 'the of and a to in he was that it his her with as had for she at on but by from they which were said old light river house night'.split(' ');
const PARAGRAPH_WORDS = 100;

function words(next: () => number, n: number): string {
  return Array.from({ length: n }, () => VOCABULARY[next() % VOCABULARY.length]).join(' ');
}

function chapterDocument(title: string, body: string[]): string {
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<!DOCTYPE html>',
    '<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">',
    `<head><title>${title}</title></head>`,
    '<body>',
    `<section epub:type="chapter"><h1>${title}</h1>`,
    ...body,
    '</section>',
    '</body>',
    '</html>'
  ].join('\n');
}

/** An EPUB 3 of `chapters` chapters of `chapterWords` words each, in paragraphs of 100 words. */
export async function benchEpub(chapters: number, chapterWords: number, title = 'Benchmark Book'): Promise<Uint8Array> {
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const zip = new JSZip();
  zip.file('mimetype', 'application/epub+zip', { compression: 'STORE' });
  zip.file(
    'META-INF/container.xml',
    '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>'
  );
  const items: string[] = ['<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>'];
  const refs: string[] = [];
  const links: string[] = [];
  for (let c = 1; c <= chapters; c += 1) {
    const id = `ch${String(c).padStart(5, '0')}`;
    const body: string[] = [];
    for (let written = 0; written < chapterWords; written += PARAGRAPH_WORDS) {
      const n = Math.min(PARAGRAPH_WORDS, chapterWords - written);
      const [a, b, rest] = [words(next, Math.ceil(n / 2)), words(next, Math.min(5, n)), words(next, Math.max(0, n - Math.ceil(n / 2) - 5))];
      body.push(`<p>${a} <em>${b}</em> ${rest}</p>`);
    }
    zip.file(`OEBPS/text/${id}.xhtml`, chapterDocument(`Chapter ${c}`, body));
    items.push(`<item id="${id}" href="text/${id}.xhtml" media-type="application/xhtml+xml"/>`);
    refs.push(`<itemref idref="${id}"/>`);
    links.push(`<li><a href="text/${id}.xhtml">Chapter ${c}</a></li>`);
  }
  zip.file(
    'OEBPS/nav.xhtml',
    `<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><head><title>Contents</title></head><body><nav epub:type="toc"><ol>${links.join('')}</ol></nav></body></html>`
  );
  zip.file(
    'OEBPS/content.opf',
    [
      '<?xml version="1.0" encoding="UTF-8"?>',
      '<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">',
      '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">urn:uuid:00000000-0000-4000-8000-000000000000</dc:identifier>',
      `<dc:title>${title}</dc:title><dc:creator>Bench Writer</dc:creator><dc:language>en</dc:language>`,
      '<meta property="dcterms:modified">2025-01-01T00:00:00Z</meta></metadata>',
      `<manifest>${items.join('')}</manifest>`,
      `<spine>${refs.join('')}</spine>`,
      '</package>'
    ].join('\n')
  );
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE', mimeType: 'application/epub+zip' });
}
