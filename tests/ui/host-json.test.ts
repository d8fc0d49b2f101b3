import { describe, expect, it } from 'vitest';
import { parseJsonExact, stringifyJsonExact } from '../../ui/host/json';

describe('parseJsonExact', () => {
  it.each([
    ['safe integers stay numbers', '[[9007199254740991,-9007199254740991,0]]', [[9007199254740991, -9007199254740991, 0]]],
    ['unsafe integers become BigInt', '[[9007199254740993,-9223372036854775808]]', [[9007199254740993n, -9223372036854775808n]]],
    ['digits inside texts stay text', '["12345678901234567890","a\\"9007199254740993"]', ['12345678901234567890', 'a"9007199254740993']],
    ['long reals stay reals', '[1.2345678901234567,1e300,9007199254740993.5]', [1.2345678901234567, 1e300, 9007199254740993.5]],
    ['a lone unsafe integer', '9223372036854775807', 9223372036854775807n],
    ['nothing unsafe', '[null,"x",1.5,true]', [null, 'x', 1.5, true]]
  ])('%s', (_label, text, expected) => {
    expect(parseJsonExact(text)).toEqual(expected);
  });
});

describe('stringifyJsonExact', () => {
  it('writes BigInt as an exact integer literal and leaves the rest as JSON.stringify does', () => {
    const args = { sql: 'SELECT ?', params: [9007199254740993n, 'big-x:1', 1.5, null] };
    expect(stringifyJsonExact(args)).toBe('{"sql":"SELECT ?","params":[9007199254740993,"big-x:1",1.5,null]}');
    expect(stringifyJsonExact({ a: [1, 'two'] })).toBe(JSON.stringify({ a: [1, 'two'] }));
  });

  it('round-trips through parseJsonExact', () => {
    const value = [[-9223372036854775808n, 9223372036854775807n, 42, 'text']];
    expect(parseJsonExact(stringifyJsonExact(value))).toEqual(value);
  });
});
