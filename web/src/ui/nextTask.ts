// A turn of the main thread: what waits for it runs in a task of its own, after whatever input
// and frames came in meanwhile (a timer would be held back by the engine's minimum delay).

/** Settles in a new task. */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}
