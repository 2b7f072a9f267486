// A stand-in for the native side in unit tests: records every call, answers through a handler
// (an Error answer is a refusal, which the host gives as its text), keeps the page's event
// listeners so a test can send events, and lets the test push messages into the channels the
// page created.
import { setHostForTests, type HostChannel } from "../bridge/client";

type Listener = (event: { event: string; id: number; payload: unknown }) => void;

export interface FakeHost {
  calls: { cmd: string; args: Record<string, unknown> }[];
  channels: FakeChannel[];
  listeners: Map<string, Listener>;
  /** Sends an event to the page's listener of that name; false when none listens. */
  send(event: string, payload: unknown): boolean;
  remove(): void;
}

export class FakeChannel implements HostChannel {
  static next = 1;
  readonly id = FakeChannel.next++;
  closed = false;
  constructor(public onmessage: ((message: unknown) => void) | null) {}
  close(): void {
    this.closed = true;
  }
}

export function installFakeHost(answer: (cmd: string, args: Record<string, unknown>) => unknown): FakeHost {
  let sent = 0;
  const fake: FakeHost = {
    calls: [],
    channels: [],
    listeners: new Map(),
    send: (event, payload) => {
      const listener = fake.listeners.get(event);
      listener?.({ event, id: ++sent, payload });
      return listener !== undefined;
    },
    remove: () => setHostForTests(undefined),
  };
  setHostForTests({
    invoke: async (cmd, args = {}) => {
      fake.calls.push({ cmd, args });
      const answered = await answer(cmd, args);
      if (answered instanceof Error) throw answered.message;
      return answered;
    },
    Channel: class extends FakeChannel {
      constructor(onmessage?: (message: unknown) => void) {
        super(onmessage ?? null);
        fake.channels.push(this);
      }
    },
    listen: async (event, listener) => {
      fake.listeners.set(event, listener);
      return async () => fake.listeners.delete(event);
    },
    unlisten: async () => null,
    emit: async () => null,
  });
  return fake;
}
