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
