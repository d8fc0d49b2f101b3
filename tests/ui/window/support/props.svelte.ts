/**
 * Properties for a mounted component that the test can change afterwards, and that the
 * component can write back (as a parent's `bind:` would), both through accessors over one state.
 */
export function boundProps<T extends Record<string, unknown>>(initial: T): T {
  const state = $state(initial);
  const props = {} as T;
  for (const key of Object.keys(initial) as (keyof T)[]) {
    Object.defineProperty(props, key, {
      enumerable: true,
      get: () => state[key],
      set: (value: T[keyof T]) => {
        state[key] = value;
      }
    });
  }
  return props;
}
