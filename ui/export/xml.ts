// Characters outside XML 1.0's Char production (C0 controls other than tab, line
// feed and carriage return, U+FFFE, U+FFFF and unpaired surrogates). One of them
// makes the whole document unreadable for every conforming parser, so they are dropped.
const XML_FORBIDDEN = /[^\u0009\u000A\u000D\u0020-\uD7FF\uE000-\uFFFD\u{10000}-\u{10FFFF}]/gu;

/** The text without the characters that XML 1.0 does not allow anywhere in a document. */
export function stripXmlForbidden(text: string): string {
  return text.replace(XML_FORBIDDEN, '');
}

/** The text with the five XML special characters written as entities, ready for element content and attribute values. */
export function escapeXml(text: string): string {
  return stripXmlForbidden(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&apos;');
}

const utf8 = new TextEncoder();

/**
 * One growing buffer of UTF-8 XML, for parts too large to build as one string first. Markup
 * used again and again is encoded once with `XmlBytes.of` and copied in; only text is encoded
 * as it comes.
 */
export class XmlBytes {
  private buffer = new Uint8Array(1 << 16);
  private size = 0;

  /** A constant piece of markup, encoded once for any number of `append` calls. */
  static of(markup: string): Uint8Array {
    return utf8.encode(markup);
  }

  append(piece: Uint8Array): void {
    this.reserve(piece.length);
    this.buffer.set(piece, this.size);
    this.size += piece.length;
  }

  /** Appends text escaped for element content and attribute values (`escapeXml`). */
  appendText(text: string): void {
    const escaped = escapeXml(text);
    // No UTF-16 code unit takes more than three bytes in UTF-8.
    this.reserve(escaped.length * 3);
    this.size += utf8.encodeInto(escaped, this.buffer.subarray(this.size)).written;
  }

  /** The bytes written so far: a view that later appends may replace. */
  bytes(): Uint8Array {
    return this.buffer.subarray(0, this.size);
  }

  private reserve(extra: number): void {
    if (this.size + extra <= this.buffer.length) return;
    const grown = new Uint8Array(Math.max(this.buffer.length * 2, this.size + extra));
    grown.set(this.bytes());
    this.buffer = grown;
  }
}
