// A stand-in for the native side in unit tests: records every call, answers through a handler,
// and lets the test push messages into the channels the page created.
import { setHostForTests, type HostChannel } from "../bridge/client";

export interface FakeHost {
  calls: { cmd: string; args: Record<string, unknown> }[];
  channels: FakeChannel[];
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
  const fake: FakeHost = { calls: [], channels: [], remove: () => setHostForTests(undefined) };
  setHostForTests({
    invoke: async (cmd, args = {}) => {
      fake.calls.push({ cmd, args });
      return answer(cmd, args);
    },
    Channel: class extends FakeChannel {
      constructor(onmessage?: (message: unknown) => void) {
        super(onmessage ?? null);
        fake.channels.push(this);
      }
    },
    listen: async () => async () => {},
    unlisten: async () => null,
    emit: async () => null,
  });
  return fake;
}
