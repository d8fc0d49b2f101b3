import { twMerge } from 'tailwind-merge';

export type ClassValue = string | number | bigint | boolean | null | undefined | ClassDictionary | ClassValue[];
export type ClassDictionary = Record<string, unknown>;

function collect(value: ClassValue, into: string[]): void {
  if (!value) return;
  if (typeof value === 'string' || typeof value === 'number' || typeof value === 'bigint') {
    into.push(String(value));
  } else if (Array.isArray(value)) {
    for (const item of value) collect(item, into);
  } else if (typeof value === 'object') {
    for (const [name, wanted] of Object.entries(value)) if (wanted) into.push(name);
  }
}

/**
 * Joins class values into one string and lets later Tailwind classes replace
 * earlier ones of the same group, so a caller's class always wins.
 */
export function mergeClasses(...values: ClassValue[]): string {
  const tokens: string[] = [];
  collect(values, tokens);
  return twMerge(tokens.join(' '));
}

export type { WithElementRef, WithoutChild, WithoutChildren, WithoutChildrenOrChild } from 'bits-ui';
