/**
 * Round trips through the window's own command channel (`__QUOR_IPC__`, below the data layer's
 * wrappers), for the page only: in node the channel is a test pipe and its times mean nothing.
 */

interface Channel {
  invoke(command: string, argsJson: string): Promise<string>;
}

const channel = () => (window as unknown as { __QUOR_IPC__: Channel }).__QUOR_IPC__;

/** Sends `command` `calls` times, each after the previous answer, and answers the mean milliseconds per call. */
export async function roundTrips(command: string, argsJson: string, calls: number): Promise<number> {
  const ipc = channel();
  // An answer that rejects is still a full round trip.
  const settle = () => undefined;
  const start = performance.now();
  for (let i = 0; i < calls; i += 1) await ipc.invoke(command, argsJson).catch(settle);
  return (performance.now() - start) / calls;
}

/** One db_export as the page receives it: milliseconds to the answer's text and to the bytes, and their sizes. */
export async function exportDatabaseOnce(): Promise<{ channel: number; bytes: number; length: number; text: number }> {
  const start = performance.now();
  const text = await channel().invoke('db_export', '{}');
  const answered = performance.now();
  const bytes = Uint8Array.from(JSON.parse(text) as number[]);
  return { channel: answered - start, bytes: performance.now() - start, length: bytes.length, text: text.length };
}
