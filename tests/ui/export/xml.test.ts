import { describe, expect, it } from 'vitest';
import { escapeXml, XmlBytes } from '../../../ui/export/xml';

describe('XmlBytes', () => {
  it('keeps every byte in order while it grows far past its first buffer, with text of one to four bytes a character', () => {
    const pieces = ['a & b', '\u00e9t\u00e9', '\u05e9\u05dc\u05d5\u05dd \u20ac', '\u{1f600}', 'x'.repeat(70_000), '\u20ac'.repeat(30_000), '<end \ud800>'];
    const out = new XmlBytes();
    const tag = XmlBytes.of('<w:t>');
    let expected = '';
    for (let round = 0; round < 20; round += 1) {
      for (const piece of pieces) {
        out.append(tag);
        out.appendText(piece);
        expected += '<w:t>' + escapeXml(piece);
      }
    }
    // The premise: far more than the 64 KiB it starts with.
    expect(out.bytes().length).toBeGreaterThan(1_000_000);
    // A strict decoder refuses broken UTF-8, so equal text means equal bytes.
    expect(new TextDecoder('utf-8', { fatal: true }).decode(out.bytes()) === expected).toBe(true);
  });

  it('writes text escaped, without the characters XML forbids', () => {
    const out = new XmlBytes();
    out.appendText(`<"Tom" & 'Jerry'>\u0001\uffff`);
    expect(new TextDecoder().decode(out.bytes())).toBe('&lt;&quot;Tom&quot; &amp; &apos;Jerry&apos;&gt;');
  });
});
