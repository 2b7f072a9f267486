import { afterEach, expect, test } from "vitest";
import { register, waitAll } from "./pendingSaves";

const taken: (() => void)[] = [];
afterEach(() => taken.splice(0).forEach((take) => take()));

test("waits for every registered save, and a save taken back is not waited for", async () => {
  const order: string[] = [];
  let finishSlow: () => void = () => {};
  taken.push(register(() => new Promise<void>((resolve) => (finishSlow = () => (order.push("slow"), resolve())))));
  taken.push(register(async () => void order.push("quick")));
  const takeBack = register(async () => void order.push("gone"));
  takeBack();
  let done = false;
  const waiting = waitAll().then(() => (done = true));
  await Promise.resolve();
  expect(done).toBe(false);
  finishSlow();
  await waiting;
  expect(order).toEqual(["quick", "slow"]);
});

test("a failed save fails the wait with its text, after the others have finished", async () => {
  let other = false;
  taken.push(register(() => Promise.reject(new Error("io: disk full"))));
  taken.push(register(async () => void (other = true)));
  await expect(waitAll()).rejects.toThrow("a document could not be saved: io: disk full");
  expect(other).toBe(true);
});
