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
